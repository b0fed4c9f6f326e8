// The checked path: a scan of the bytes refuses what the event reader would mishandle and settles
// what it would read wrongly, then RapidJSON's event reader decodes the texts in place and hands
// the loader its events. Any text at all may come here, and every fault is worded.
#include "project_reader_impl.h"

#include "errors.h"
#include "text.h"

#include <rapidjson/error/en.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace tmu {

using namespace project_detail;

namespace {

    // Refusals made before reading: input that no project file holds and that
    // the event reader would mishandle or recurse on.
    // Bytes the scan must look at outside texts: 1; bytes of a number: 2.
    struct ScanTable {
        std::uint8_t cls[256] = {};
        ScanTable()
        {
            for (const char *c = "\"-0123456789NI[]{}"; *c; ++c)
                cls[std::uint8_t(*c)] = 1;
            cls[0] = 1;
            for (const char *c = "0123456789-+.eE"; *c; ++c)
                cls[std::uint8_t(*c)] |= 2;
        }
    };

    // What the scan found inside the texts (member names included).
    struct TextBytes {
        bool control = false; // a byte below 0x20
        bool non_ascii = false; // a byte from 0x80
    };

    // From p, the first byte outside a text that is not a blank, a line end, a tab, ':' or ','.
    inline const char *skip_layout(const char *p, const char *e)
    {
#ifdef __SSE2__
        const __m128i blank = _mm_set1_epi8(' ');
        const __m128i lf = _mm_set1_epi8('\n');
        const __m128i cr = _mm_set1_epi8('\r');
        const __m128i tab = _mm_set1_epi8('\t');
        const __m128i colon = _mm_set1_epi8(':');
        const __m128i comma = _mm_set1_epi8(',');
        while (e - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const __m128i layout
                = _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpeq_epi8(v, lf)),
                                   _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, tab))),
                    _mm_or_si128(_mm_cmpeq_epi8(v, colon), _mm_cmpeq_epi8(v, comma)));
            const unsigned other = ~unsigned(_mm_movemask_epi8(layout)) & 0xFFFFu;
            if (other != 0)
                return p + std::countr_zero(other);
            p += 16;
        }
#endif
        for (; p < e; ++p)
            if (*p != ' ' && *p != '\n' && *p != '\r' && *p != '\t' && *p != ':' && *p != ',')
                return p;
        return e;
    }

    // "At line 12, column 5 of the file." for the byte at `offset` of `text`; columns count characters.
    QString line_and_column(const char *text, std::size_t offset)
    {
        const char *end = text + offset;
        const std::size_t lines = std::size_t(std::count(text, end, '\n'));
        const char *line = end;
        while (line > text && line[-1] != '\n')
            --line;
        const std::size_t column = std::size_t(
            std::count_if(line, end, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
        return QStringLiteral("At line %1, column %2 of the file.")
            .arg(grouped(qint64(lines + 1)), grouped(qint64(column + 1)));
    }

    // The texts holding escapes as they were before the event reader decoded them where they
    // stand, so that the bytes before a fault can be put back to tell its line and column. Up to
    // a bound: a file that is mostly such texts is not copied whole.
    struct EscapedTexts {
        static constexpr std::size_t kMaxBytes = std::size_t(16) << 20;
        std::vector<std::pair<std::size_t, std::size_t>> at; // offset and length of each
        std::string bytes;
        std::size_t known_until = std::numeric_limits<std::size_t>::max();
        void add(const char *begin, const char *from, const char *to)
        {
            const auto n = std::size_t(to - from);
            if (known_until != std::numeric_limits<std::size_t>::max())
                return;
            if (bytes.size() + n > kMaxBytes) {
                known_until = std::size_t(from - begin);
                return;
            }
            at.emplace_back(std::size_t(from - begin), n);
            bytes.append(from, n);
        }
        // The first `offset` bytes of the text as they were, from the buffer the reader decoded;
        // false when they are not all known.
        bool restore(const char *buffer, std::size_t offset, std::string &out) const
        {
            if (offset > known_until)
                return false;
            out.assign(buffer, offset);
            // The reader ends each text with a NUL over its closing quote (the file holds no NUL).
            std::replace(out.begin(), out.end(), '\0', '"');
            std::size_t from = 0;
            for (const auto &[where, n] : at) {
                if (where >= offset)
                    break;
                std::memcpy(out.data() + where, bytes.data() + from, std::min(n, offset - where));
                from += n;
            }
            return true;
        }
    };

    // A lone half of a surrogate pair escaped at p ("\uDFFF"): the event reader refuses a lone high
    // half but would take a low one, which has no character. A lone low half is made a high one, so
    // that both are refused alike, where they stand and in turn with the other faults of the text.
    // `pair_at`: where the low half that ends a pair begins.
    void settle_surrogate(char *p, const char *e, const char *&pair_at)
    {
        if (e - p < 6)
            return;
        unsigned cp = 0;
        for (int i = 2; i < 6; ++i) {
            const char h = p[i];
            const int d = (h >= '0' && h <= '9') ? h - '0'
                : (h >= 'a' && h <= 'f')         ? h - 'a' + 10
                : (h >= 'A' && h <= 'F')         ? h - 'A' + 10
                                                 : -1;
            if (d < 0)
                return;
            cp = cp * 16 + unsigned(d);
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            pair_at = p + 6;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            if (p != pair_at)
                p[3] = 'b'; // DCxx..DFxx become DBxx: a high half, and never the start of a pair here
            pair_at = nullptr;
        }
    }

    // A number [p, q) with an exponent that the event reader would read wrongly: a zero with an
    // exponent beyond 308, which it refuses as too big, and a value beyond the range of doubles
    // with an exponent of 308 or less, which it takes (as infinity, which no JSON text holds). The
    // exponent's digits become zeros for the first and nines for the second, so that it reads the
    // zero and refuses the other as too big, where it stands.
    void settle_exponent(char *p, char *q)
    {
        auto digit = [](char c) { return c >= '0' && c <= '9'; };
        char *s = p;
        if (*s == '-')
            ++s;
        if (s == q || !digit(*s))
            return;
        bool zero = true;
        if (*s == '0') {
            ++s;
        } else {
            zero = false;
            while (s < q && digit(*s))
                ++s;
        }
        if (s < q && *s == '.') {
            const char *f = ++s;
            for (; s < q && digit(*s); ++s)
                zero &= *s == '0';
            if (s == f)
                return;
        }
        if (s == q || (*s != 'e' && *s != 'E'))
            return;
        ++s;
        const bool negative = s < q && *s == '-';
        if (s < q && (*s == '+' || *s == '-'))
            ++s;
        char *const exponent = s;
        while (s < q && digit(*s))
            ++s;
        if (s == exponent || s != q)
            return;
        if (zero) {
            std::fill(exponent, q, '0');
            return;
        }
        double v = 0.0;
        if (!negative && std::from_chars(p, q, v).ec == std::errc::result_out_of_range
            && std::isinf(out_of_range_double(p, q)))
            std::fill(exponent, q, '9');
    }

    // Refuses what the event reader would mishandle, settles what it would read wrongly (see
    // above) in place, and notes the texts with escapes in `escaped` when given.
    TextBytes check_bytes(char *begin, std::size_t size, EscapedTexts *escaped)
    {
        TextBytes found;
        static const ScanTable table;
        const std::uint8_t *cls = table.cls;
        if (size >= 3 && std::memcmp(begin, "\xEF\xBB\xBF", 3) == 0)
            throw LoadError(QStringLiteral(
                "The file starts with a byte-order mark, which a project file must not have."));
        // The scan's own refusals, with where they stand: the bytes are still as read.
        auto refuse = [&](const QString &text, const char *at) {
            throw LoadError(text + QLatin1Char('\n') + line_and_column(begin, std::size_t(at - begin)));
        };
        auto nul = [&](const char *at) {
            refuse(QStringLiteral("Invalid value: the file holds a NUL byte at byte %1.")
                       .arg(grouped(at - begin)),
                at);
        };
        int depth = 0;
        char *p = begin;
        char *e = begin + size;
        for (; p < e; ++p) {
            // Indentation and separators are most of a project file outside its texts.
            p = const_cast<char *>(skip_layout(p, e));
            if (p == e)
                break;
            const char c = *p;
            if (!(cls[std::uint8_t(c)] & 1))
                continue;
            if (c == '"') {
                // Inside a text a NUL is refused; control and non-ASCII bytes are noted. Skip to its
                // closing quote.
                char *const text = p + 1;
                bool has_escape = false;
                const char *pair_at = nullptr;
                for (++p;; ++p) {
                    p = const_cast<char *>(next_special_in_text(p, e));
                    if (p == e)
                        break;
                    const auto d = static_cast<unsigned char>(*p);
                    if (d == '"')
                        break;
                    if (d == 0)
                        nul(p);
                    if (d >= 0x80) {
                        found.non_ascii = true;
                        continue;
                    }
                    if (d < 0x20) {
                        found.control = true;
                        continue;
                    }
                    has_escape = true;
                    if (p + 1 < e && p[1] != 0) { // a backslash escapes the next byte
                        if (p[1] == 'u')
                            settle_surrogate(p, e, pair_at);
                        ++p;
                        const auto x = static_cast<unsigned char>(*p);
                        found.control |= x < 0x20;
                        found.non_ascii |= x >= 0x80;
                    }
                }
                if (has_escape && escaped)
                    escaped->add(begin, text, p);
                if (p == e)
                    break;
                continue;
            }
            if (c == 0) // never valid in JSON text, and it would end the parse early
                nul(p);
            if (c == '-' || (c >= '0' && c <= '9')) {
                // No project number comes near this length.
                char *q = p;
                while (q < e && (cls[std::uint8_t(*q)] & 2))
                    ++q;
                if (q - p > kMaxNumberLength)
                    refuse(QStringLiteral("A number at byte %1 is too long.").arg(grouped(p - begin)), p);
                if (q > p + 1) {
                    settle_exponent(p, q);
                    p = q - 1;
                }
            } else if (c == 'N' || c == 'I') {
                // A non-finite token with a fraction or exponent after it ("NaNe5") is refused here.
                const char *token = c == 'N' ? "NaN" : "Infinity";
                const std::size_t len = std::strlen(token);
                char *after = p + len;
                const bool whole = std::size_t(e - p) >= len && std::memcmp(p, token, len) == 0;
                if (!whole
                    || (after < e && (std::isalnum(static_cast<unsigned char>(*after)) || *after == '.')))
                    refuse(QStringLiteral("Invalid value at byte %1.").arg(grouped(p - begin)), p);
                p = after - 1;
            } else if (c == '[' || c == '{') {
                if (++depth > kMaxDepth)
                    refuse(
                        QStringLiteral("The file nests values more than %1 levels deep.").arg(kMaxDepth), p);
            } else if (c == ']' || c == '}') {
                --depth;
            }
        }
        return found;
    }

    // Well-formed UTF-8 (no overlong forms, no surrogates, nothing beyond U+10FFFF).
    bool well_formed_utf8(const char *begin, std::size_t size)
    {
        const auto *p = reinterpret_cast<const unsigned char *>(begin);
        const auto *e = p + size;
        auto cont = [](unsigned char c) { return (c & 0xC0) == 0x80; };
        while (p < e) {
            if (e - p >= 8) {
                std::uint64_t w;
                std::memcpy(&w, p, 8);
                if (!(w & 0x8080808080808080ULL)) {
                    p += 8;
                    continue;
                }
            }
            const unsigned c = *p;
            if (c < 0x80) {
                ++p;
            } else if (c >= 0xC2 && c <= 0xDF) {
                if (e - p < 2 || !cont(p[1]))
                    return false;
                p += 2;
            } else if (c >= 0xE0 && c <= 0xEF) {
                if (e - p < 3 || !cont(p[1]) || !cont(p[2]) || (c == 0xE0 && p[1] < 0xA0)
                    || (c == 0xED && p[1] > 0x9F))
                    return false;
                p += 3;
            } else if (c >= 0xF0 && c <= 0xF4) {
                if (e - p < 4 || !cont(p[1]) || !cont(p[2]) || !cont(p[3]) || (c == 0xF0 && p[1] < 0x90)
                    || (c == 0xF4 && p[1] > 0x8F))
                    return false;
                p += 4;
            } else {
                return false;
            }
        }
        return true;
    }

    // `buffer` holds `size` bytes and kPadding NULs after them; it is decoded in place.
    template <unsigned kFlags> void parse_in_place(char *buffer, const EscapedTexts &escaped, Proyecto &out)
    {
        Loader loader(out.areas, false);
        rapidjson::InsituStringStream stream(buffer);
        rapidjson::Reader reader;
        reader.Parse<kFlags>(stream, loader);
        if (reader.HasParseError()) {
            const std::size_t offset = reader.GetErrorOffset();
            QString text
                = QStringLiteral("%1 (at byte %2)")
                      .arg(QString::fromUtf8(rapidjson::GetParseError_En(reader.GetParseErrorCode())))
                      .arg(grouped(qint64(offset)));
            std::string before;
            if (escaped.restore(buffer, offset, before))
                text += QLatin1Char('\n') + line_and_column(before.data(), before.size());
            throw LoadError(text);
        }
        loader.finish(out);
    }

} // namespace

namespace project_detail {

    void read_in_place(char *buffer, std::size_t size, Proyecto &out)
    {
        EscapedTexts escaped;
        const TextBytes texts = check_bytes(buffer, size, &escaped);
        constexpr unsigned kFlags = rapidjson::kParseNanAndInfFlag | rapidjson::kParseIterativeFlag
            | rapidjson::kParseInsituFlag | rapidjson::kParseNumbersAsStringsFlag;
        // Texts without control bytes, in well-formed UTF-8, cannot fail the reader's own encoding
        // check: they are read without it and with the 16-byte text scan. Anything else is read
        // with the check, which finds the fault and words it.
        if (!texts.control && (!texts.non_ascii || well_formed_utf8(buffer, size)))
            parse_in_place<kFlags>(buffer, escaped, out);
        else
            parse_in_place<kFlags | rapidjson::kParseValidateEncodingFlag>(buffer, escaped, out);
    }

} // namespace project_detail

} // namespace tmu
