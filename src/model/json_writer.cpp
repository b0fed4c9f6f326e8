/*
 * Builds JSON text in one growing byte buffer, keeping the open objects and arrays on a stack.
 * Keys, values and opening brackets pass through before_value, which derives the comma and line
 * break from the innermost level's item count, so callers supply only content, in document order.
 * A key sets a flag that lets its value follow on the same line. Long lists can be split among
 * several writers, each starting from a copy of the open levels, and the pieces joined afterwards.
 */
#include "json_writer.h"

#include "parallel.h"
#include "text.h"

#include <algorithm>
#include <charconv>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tmu {

QByteArray json_number(const Num &n)
{
    if (n.is_int)
        return QByteArray::number(n.i);
    char buf[40];
    return QByteArray(buf, py_float_repr_buf(n.d, buf));
}

// With 4096 bytes held, 4000 used and 200 wanted, the buffer becomes 8192. Resizing may move it,
// so a pointer into it holds only until the next growth.
void JsonWriter::grow(qsizetype n)
{
    // Doubling; the new bytes are left uninitialised, they are written before they count.
    out_.resize(std::max(used_ + n, std::max<qsizetype>(4096, out_.size() * 2)));
}

JsonWriter JsonWriter::continuation(qsizetype items_before) const
{
    Q_ASSERT(!stack_.empty() && !after_key_);
    JsonWriter w(style_);
    w.stack_ = stack_;
    // A count above zero makes the continuation's first item start with a comma, as if the earlier
    // items were in its own text.
    w.stack_.back().count = items_before;
    w.indent_ = indent_;
    return w;
}

// Bounds {0, 100, 250} give two texts, items 0 to 99 and 100 to 249. The first range starts at
// count 0 and so without a comma: w's innermost level must still be empty.
void write_ranges_in_parallel(JsonWriter &w, const std::vector<qsizetype> &bounds, int threads,
    const std::function<void(JsonWriter &, qsizetype, qsizetype)> &write_range, QByteArrayList &out)
{
    Q_ASSERT(bounds.size() >= 2 && bounds.front() == 0);
    const std::size_t ranges = bounds.size() - 1;
    std::vector<QByteArray> texts(ranges);
    run_in_parallel(ranges, threads, [&](std::size_t k) {
        JsonWriter c = w.continuation(bounds[k]);
        write_range(c, bounds[k], bounds[k + 1]);
        texts[k] = c.take_bytes();
    });
    out.reserve(out.size() + qsizetype(ranges) + 2);
    out.push_back(w.take_bytes());
    for (auto &t : texts)
        out.push_back(std::move(t));
    // The items went into other buffers; w has to count them, or close would treat the container
    // as empty.
    w.add_items(bounds.back());
}

QByteArray join_pieces(const QByteArrayList &pieces)
{
    if (pieces.size() == 1)
        return pieces.front();
    qsizetype total = 0;
    for (const auto &piece : pieces)
        total += piece.size();
    QByteArray out(total, Qt::Uninitialized);
    // Large texts are copied in parts of equal size on several threads: a fresh buffer of tens
    // of megabytes costs more in page faults than in copying, and those go in parallel too.
    constexpr qsizetype kPerThread = qsizetype(4) << 20;
    // 10 MiB gives 2 parts; anything below 8 MiB, even nothing, gives one.
    const auto parts = std::size_t(std::clamp<qsizetype>(total / kPerThread, 1, 8));
    // Taken once before the threads start, so none of them calls the detaching data() on the
    // shared array.
    char *const dst = out.data();
    run_in_parallel(parts, int(parts), [&](std::size_t k) {
        // Bytes [from, to) of the joined text.
        const qsizetype from = total * qsizetype(k) / qsizetype(parts);
        const qsizetype to = total * qsizetype(k + 1) / qsizetype(parts);
        qsizetype at = 0;
        for (const auto &piece : pieces) {
            // The overlap of this part with this piece, in positions of the joined text; a piece
            // crossing a part border is copied by both threads, each its own share.
            const qsizetype lo = std::max(from, at), hi = std::min(to, at + piece.size());
            if (lo < hi)
                std::memcpy(dst + lo, piece.constData() + (lo - at), std::size_t(hi - lo));
            at += piece.size();
        }
    });
    return out;
}

void JsonWriter::newline_indent()
{
    if (style_.indent < 0)
        return;
    const qsizetype nl = style_.newline.size();
    // With a one-byte line end, indent 2 and three open levels this is 7 bytes. Any shorter line
    // is a prefix of the kept one, so it is rebuilt only for deeper nesting.
    const qsizetype n = nl + qsizetype(stack_.size()) * style_.indent;
    // One copy from the line end and blanks kept ready (most lines are indented a dozen blanks).
    if (indent_.size() < n) {
        indent_ = style_.newline;
        indent_.append(std::max<qsizetype>(n, 64) - nl, ' ');
    }
    std::memcpy(room(n), indent_.constData(), std::size_t(n));
    used_ += n;
}

void JsonWriter::before_value()
{
    // The key already wrote the separator and counted the member, so its value adds neither.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (stack_.empty())
        return;
    Level &lv = stack_.back();
    if (lv.count > 0)
        put(style_.indent < 0 ? ", " : ",");
    ++lv.count;
    newline_indent();
}

void JsonWriter::begin_object()
{
    // Must precede the push: the separator and the count belong to the enclosing level.
    before_value();
    put('{');
    stack_.push_back({ true, 0 });
}

void JsonWriter::begin_array()
{
    before_value();
    put('[');
    stack_.push_back({ false, 0 });
}

void JsonWriter::close(char bracket)
{
    const bool had_items = stack_.back().count > 0;
    // Popped before the line break, so the bracket lines up with the line that opened it. An empty
    // container closes at once, as {} or [].
    stack_.pop_back();
    if (had_items)
        newline_indent();
    put(bracket);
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
    put(": ", 2);
    after_key_ = true;
}

void JsonWriter::key(const char *k)
{
    const std::size_t n = std::strlen(k);
    const bool plain = std::all_of(k, k + n, [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u < 0x80 && c != '"' && c != '\\';
    });
    // The QString overload calls before_value itself, so this branch must leave before the call
    // below.
    if (!plain) {
        key(QString::fromUtf8(k, qsizetype(n)));
        return;
    }
    before_value();
    // Four bytes beyond the key: two quotes, the colon and a blank.
    char *o = room(qsizetype(n) + 4);
    o[0] = '"';
    std::memcpy(o + 1, k, n);
    std::memcpy(o + 1 + n, "\": ", 3);
    used_ += qsizetype(n) + 4;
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
    put(b ? "true" : "false");
}

void JsonWriter::value(qint64 i)
{
    before_value();
    // The longest qint64 takes 20 characters with its sign, so the conversion cannot run out of
    // room.
    char *p = room(24);
    used_ += std::to_chars(p, p + 24, i).ptr - p;
}

void JsonWriter::value(double d)
{
    before_value();
    used_ += py_float_repr_buf(d, room(40));
}

void JsonWriter::value(const Num &n)
{
    // The chosen overload calls before_value; doing it here as well would count the item twice.
    if (n.is_int)
        value(n.i);
    else
        value(n.d);
}

void JsonWriter::null()
{
    before_value();
    put("null", 4);
}

void JsonWriter::write_string(const QString &s)
{
    static const char hex[] = "0123456789abcdef";
    const char16_t *p = reinterpret_cast<const char16_t *>(s.constData());
    const qsizetype n = s.size();
    // At most 6 bytes per UTF-16 unit (an escape), plus the quotes: room once, then plain stores.
    char *o = room(n * 6 + 2);
    char *const start = o;
    *o++ = '"';
    auto unicode_escape = [&](char16_t c) {
        o[0] = '\\';
        o[1] = 'u';
        o[2] = hex[(c >> 12) & 15];
        o[3] = hex[(c >> 8) & 15];
        o[4] = hex[(c >> 4) & 15];
        o[5] = hex[c & 15];
        o += 6;
    };
#ifdef __SSE2__
    // Plain: 0x20..0x7E except '"' and '\\'; the compares are signed, so units from 0x8000 count
    // as negative and are never plain.
    auto plain8 = [&](qsizetype at, __m128i &v) {
        v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + at));
        const __m128i plain
            = _mm_andnot_si128(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16('"')),
                                                _mm_cmpeq_epi16(v, _mm_set1_epi16('\\'))),
                                   _mm_cmpgt_epi16(v, _mm_set1_epi16(0x7E))),
                _mm_cmpgt_epi16(v, _mm_set1_epi16(0x1F)));
        // Each plain unit sets both of its mask bytes, so the full mask means all eight are plain.
        // The units stay in v for the caller to pack.
        return _mm_movemask_epi8(plain) == 0xFFFF;
    };
#endif
    for (qsizetype i = 0; i < n; ++i) {
#ifdef __SSE2__
        // Eight plain ASCII units at a time (ids, names and keys are nearly all plain).
        __m128i v;
        while (n - i >= 8 && plain8(i, v)) {
            _mm_storel_epi64(reinterpret_cast<__m128i *>(o), _mm_packus_epi16(v, v));
            o += 8;
            i += 8;
        }
        // The last few units of a text plain so far: the eight that end it, some written again.
        if (i < n && n >= 8 && o - start - 1 == i && n - i < 8 && plain8(n - 8, v)) {
            o = start + 1 + (n - 8);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(o), _mm_packus_epi16(v, v));
            o += 8;
            break;
        }
        if (i == n)
            break;
#endif
        const char16_t c = p[i];
        if (c < 0x80) {
            if (c >= 0x20 && c != u'"' && c != u'\\') {
                *o++ = char(c);
                continue;
            }
            *o++ = '\\';
            switch (c) {
            case u'"':
                *o++ = '"';
                break;
            case u'\\':
                *o++ = '\\';
                break;
            case u'\b':
                *o++ = 'b';
                break;
            case u'\f':
                *o++ = 'f';
                break;
            case u'\n':
                *o++ = 'n';
                break;
            case u'\r':
                *o++ = 'r';
                break;
            case u'\t':
                *o++ = 't';
                break;
            default:
                // Steps back over the backslash just stored, since unicode_escape writes its own.
                --o;
                unicode_escape(c);
            }
            continue;
        }
        if (style_.ascii_only) {
            unicode_escape(c);
            continue;
        }
        char32_t cp = c;
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] < 0xE000) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The low half is then skipped, as
            // it has been used up.
            cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(p[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            cp = 0xFFFD; // a lone surrogate has no UTF-8 form
        }
        if (cp < 0x800) {
            *o++ = char(0xC0 | (cp >> 6));
            *o++ = char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            *o++ = char(0xE0 | (cp >> 12));
            *o++ = char(0x80 | ((cp >> 6) & 0x3F));
            *o++ = char(0x80 | (cp & 0x3F));
        } else {
            *o++ = char(0xF0 | (cp >> 18));
            *o++ = char(0x80 | ((cp >> 12) & 0x3F));
            *o++ = char(0x80 | ((cp >> 6) & 0x3F));
            *o++ = char(0x80 | (cp & 0x3F));
        }
    }
    *o++ = '"';
    // Only the bytes really written count; the rest of the worst-case room stays available for
    // later writes.
    used_ += o - start;
}

} // namespace tmu
