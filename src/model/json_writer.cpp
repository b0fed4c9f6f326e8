#include "json_writer.h"

#include "text.h"

namespace tmu {

QByteArray json_number(const Num &n)
{
    if (n.is_int)
        return QByteArray::number(n.i);
    char buf[40];
    return QByteArray(buf, py_float_repr_buf(n.d, buf));
}

static void append_double(std::string &out, double d)
{
    char buf[40];
    out.append(buf, py_float_repr_buf(d, buf));
}

void JsonWriter::newline_indent()
{
    if (style_.indent < 0)
        return;
    out_.append(style_.newline.constData(), std::size_t(style_.newline.size()));
    out_.append(stack_.size() * std::size_t(style_.indent), ' ');
}

void JsonWriter::before_value()
{
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (stack_.empty())
        return;
    Level &lv = stack_.back();
    if (lv.count > 0)
        out_ += style_.indent < 0 ? ", " : ",";
    ++lv.count;
    newline_indent();
}

void JsonWriter::begin_object()
{
    before_value();
    out_ += '{';
    stack_.push_back({ true, 0 });
}

void JsonWriter::begin_array()
{
    before_value();
    out_ += '[';
    stack_.push_back({ false, 0 });
}

void JsonWriter::close(char bracket)
{
    const bool had_items = stack_.back().count > 0;
    stack_.pop_back();
    if (had_items)
        newline_indent();
    out_ += bracket;
}

void JsonWriter::end_object()
{
    close('}');
}
void JsonWriter::end_array()
{
    close(']');
}

void JsonWriter::key(const QString &k)
{
    before_value();
    write_string(k);
    out_ += ": ";
    after_key_ = true;
}

void JsonWriter::value(const QString &s)
{
    before_value();
    write_string(s);
}

void JsonWriter::value(bool b)
{
    before_value();
    out_ += b ? "true" : "false";
}

void JsonWriter::value(qint64 i)
{
    before_value();
    out_ += std::to_string(i);
}

void JsonWriter::value(double d)
{
    before_value();
    append_double(out_, d);
}

void JsonWriter::value(const Num &n)
{
    before_value();
    if (n.is_int)
        out_ += std::to_string(n.i);
    else
        append_double(out_, n.d);
}

void JsonWriter::null()
{
    before_value();
    out_ += "null";
}

void JsonWriter::write_string(const QString &s)
{
    static const char hex[] = "0123456789abcdef";
    out_ += '"';
    const char16_t *p = reinterpret_cast<const char16_t *>(s.constData());
    const qsizetype n = s.size();
    auto unicode_escape = [&](char16_t c) {
        const char u[6]
            = { '\\', 'u', hex[(c >> 12) & 15], hex[(c >> 8) & 15], hex[(c >> 4) & 15], hex[c & 15] };
        out_.append(u, 6);
    };
    // Encoded by hand straight into the output: one allocation-free pass per string.
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (c < 0x80) {
            switch (c) {
            case u'"':
                out_.append("\\\"", 2);
                break;
            case u'\\':
                out_.append("\\\\", 2);
                break;
            case u'\b':
                out_.append("\\b", 2);
                break;
            case u'\f':
                out_.append("\\f", 2);
                break;
            case u'\n':
                out_.append("\\n", 2);
                break;
            case u'\r':
                out_.append("\\r", 2);
                break;
            case u'\t':
                out_.append("\\t", 2);
                break;
            default:
                if (c < 0x20)
                    unicode_escape(c);
                else
                    out_ += char(c);
            }
            continue;
        }
        if (style_.ascii_only) {
            unicode_escape(c);
            continue;
        }
        char32_t cp = c;
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] < 0xE000) {
            cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(p[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            cp = 0xFFFD; // a lone surrogate has no UTF-8 form
        }
        char b[4];
        int len;
        if (cp < 0x800) {
            b[0] = char(0xC0 | (cp >> 6));
            b[1] = char(0x80 | (cp & 0x3F));
            len = 2;
        } else if (cp < 0x10000) {
            b[0] = char(0xE0 | (cp >> 12));
            b[1] = char(0x80 | ((cp >> 6) & 0x3F));
            b[2] = char(0x80 | (cp & 0x3F));
            len = 3;
        } else {
            b[0] = char(0xF0 | (cp >> 18));
            b[1] = char(0x80 | ((cp >> 12) & 0x3F));
            b[2] = char(0x80 | ((cp >> 6) & 0x3F));
            b[3] = char(0x80 | (cp & 0x3F));
            len = 4;
        }
        out_.append(b, len);
    }
    out_ += '"';
}

} // namespace tmu
