#include "json_writer.h"

#include "text.h"

namespace tmu {

QByteArray json_number(const Num &n)
{
    if (n.is_int)
        return QByteArray::number(n.i);
    return py_float_repr(n.d).toLatin1();
}

void JsonWriter::newline_indent()
{
    if (style_.indent < 0)
        return;
    out_ += style_.newline;
    out_ += QByteArray(qsizetype(stack_.size()) * style_.indent, ' ');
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

void JsonWriter::end_object() { close('}'); }
void JsonWriter::end_array() { close(']'); }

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
    out_ += QByteArray::number(i);
}

void JsonWriter::value(double d)
{
    before_value();
    out_ += py_float_repr(d).toLatin1();
}

void JsonWriter::value(const Num &n)
{
    before_value();
    out_ += json_number(n);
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
    const char16_t *p = reinterpret_cast<const char16_t *>(s.utf16());
    const qsizetype n = s.size();
    qsizetype run = 0; // start of a stretch that needs no escaping
    auto flush = [&](qsizetype upto) {
        if (upto > run)
            out_ += QStringView(s).mid(run, upto - run).toUtf8();
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        const char *esc = nullptr;
        switch (c) {
        case u'"': esc = "\\\""; break;
        case u'\\': esc = "\\\\"; break;
        case u'\b': esc = "\\b"; break;
        case u'\f': esc = "\\f"; break;
        case u'\n': esc = "\\n"; break;
        case u'\r': esc = "\\r"; break;
        case u'\t': esc = "\\t"; break;
        default: break;
        }
        const bool ctrl = c < 0x20;
        const bool non_ascii = style_.ascii_only && c >= 0x80;
        if (!esc && !ctrl && !non_ascii)
            continue;
        flush(i);
        run = i + 1;
        if (esc) {
            out_ += esc;
        } else {
            char u[7] = { '\\', 'u', hex[(c >> 12) & 15], hex[(c >> 8) & 15], hex[(c >> 4) & 15], hex[c & 15], 0 };
            out_ += u;
        }
    }
    flush(n);
    out_ += '"';
}

} // namespace tmu
