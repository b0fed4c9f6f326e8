#pragma once

#include "project_reader_impl.h"

#include <algorithm>
#include <cstddef>
#include <memory>

namespace tmu {

namespace project_detail {

    // The reader for text as the program writes it: one read-only pass that checks what the byte
    // scan and the event reader would, and hands the loader the same events. Anything it is not
    // sure of (non-finite numbers, a surrogate escape, a control byte, deep nesting, a malformed
    // byte or token) makes it give up, and the checked path reads the text again and words the
    // fault. It never writes to the text, so that second reading sees the same bytes.
    class FastReader {
    public:
        // [begin, begin + size) followed by at least one readable NUL byte.
        FastReader(const char *begin, std::size_t size)
            : b_(begin)
            , e_(begin + size)
            , size_(size)
            , p_(begin)
        {
        }

        // Where a call to parse returned. Done and Refused end the reading; after the others it may
        // go on from where it stands.
        enum class Stop : std::uint8_t {
            Refused,
            Done,
            Paused, // just inside a non-empty list whose start the handler asked to hear of
            AtCut, // a list element of the watched level begins at the cut
            AtEnd, // at the closing bracket of the watched list, not yet read
        };

        template <class H> Stop parse(H &h);

        // Where the reader stands: the first byte of the next value, or the byte after a value.
        const char *pos() const { return p_; }
        // The '[' of the list a pause stopped in.
        const char *opening() const { return open_; }

        // Reading starts at `at`, the first byte of an element of a list that is a member of the
        // top-level object, and stops at the cut (or at the end of that list).
        void start_in_list(const char *at, const char *cut)
        {
            p_ = at;
            depth_ = 2;
            in_object_[0] = true;
            in_object_[1] = false;
            next_ = Next::Value;
            watch(cut);
            side_cap_ = std::size_t(e_ - at);
        }
        // Stops at the next element of the list a pause stopped in when that element starts at
        // or beyond `cut` (exactly on it: AtCut, else Refused), or at the list's end.
        void watch(const char *cut)
        {
            watch_ = depth_;
            cut_ = cut;
        }
        // Goes on after the list ended at `at` (its closing bracket), as if it had read to there.
        void resume_at_list_end(const char *at)
        {
            p_ = at;
            depth_ = 2;
            next_ = Next::After;
            watch_ = -1;
        }

    private:
        static constexpr int kDepth = 64;
        enum class Next : std::uint8_t { Value, Member, After };

        static bool blank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
        const char *ws(const char *p) const
        {
            if (!blank(*p))
                return p;
#ifdef __SSE2__
            // Indentation comes in runs.
            const __m128i sp = _mm_set1_epi8(' ');
            const __m128i lf = _mm_set1_epi8('\n');
            const __m128i cr = _mm_set1_epi8('\r');
            const __m128i tab = _mm_set1_epi8('\t');
            while (e_ - p >= 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
                const __m128i is_blank
                    = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, sp), _mm_cmpeq_epi8(v, lf)),
                        _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, tab)));
                const unsigned other = ~unsigned(_mm_movemask_epi8(is_blank)) & 0xFFFFu;
                if (other != 0)
                    return p + std::countr_zero(other);
                p += 16;
            }
#endif
            while (blank(*p))
                ++p;
            return p;
        }

        // Length of the well-formed UTF-8 sequence at p (its first byte from 0x80), or 0. The NUL
        // after the text ends any sequence cut off by it.
        static int utf8_length(const char *p)
        {
            const auto *u = reinterpret_cast<const unsigned char *>(p);
            auto cont = [](unsigned char c) { return (c & 0xC0) == 0x80; };
            const unsigned c = u[0];
            if (c >= 0xC2 && c <= 0xDF)
                return cont(u[1]) ? 2 : 0;
            if (c >= 0xE0 && c <= 0xEF) {
                if (!cont(u[1]) || (c == 0xE0 && u[1] < 0xA0) || (c == 0xED && u[1] > 0x9F))
                    return 0;
                return cont(u[2]) ? 3 : 0;
            }
            if (c >= 0xF0 && c <= 0xF4) {
                if (!cont(u[1]) || (c == 0xF0 && u[1] < 0x90) || (c == 0xF4 && u[1] > 0x8F))
                    return 0;
                return cont(u[2]) && cont(u[3]) ? 4 : 0;
            }
            return 0;
        }

        // p just after the opening quote; returns where the text ends after its closing quote and
        // its decoded bytes in (s, n), or nullptr.
        const char *string(const char *p, const char *&s, std::size_t &n)
        {
            const char *start = p;
            for (;;) {
                p = next_special_in_text(p, e_);
                const auto c = static_cast<unsigned char>(*p);
                if (c == '"') {
                    s = start;
                    n = std::size_t(p - start);
                    return p + 1;
                }
                if (c >= 0x80) {
                    const int len = utf8_length(p);
                    if (len == 0)
                        return nullptr;
                    p += len;
                    continue;
                }
                if (c == '\\')
                    return escaped(start, p, s, n);
                return nullptr; // a control byte, or the end of the text
            }
        }

        // A text with escapes, decoded into the side buffer from its first backslash at p.
        const char *escaped(const char *start, const char *p, const char *&s, std::size_t &n)
        {
            // Decoding never lengthens a text, so the side buffer never outgrows the file.
            if (!side_)
                side_.reset(new char[side_cap_ + 1]);
            char *const begin = side_.get() + side_used_;
            char *o = begin;
            std::memcpy(o, start, std::size_t(p - start));
            o += p - start;
            for (;;) {
                const auto c = static_cast<unsigned char>(*p);
                if (c == '"') {
                    s = begin;
                    n = std::size_t(o - begin);
                    side_used_ += n;
                    return p + 1;
                }
                if (c >= 0x80) {
                    const int len = utf8_length(p);
                    if (len == 0)
                        return nullptr;
                    std::memcpy(o, p, std::size_t(len));
                    o += len;
                    p += len;
                    continue;
                }
                if (c < 0x20)
                    return nullptr;
                if (c != '\\') {
                    *o++ = char(c);
                    ++p;
                    continue;
                }
                switch (p[1]) {
                case '"':
                case '\\':
                case '/':
                    *o++ = p[1];
                    break;
                case 'b':
                    *o++ = '\b';
                    break;
                case 'f':
                    *o++ = '\f';
                    break;
                case 'n':
                    *o++ = '\n';
                    break;
                case 'r':
                    *o++ = '\r';
                    break;
                case 't':
                    *o++ = '\t';
                    break;
                case 'u': {
                    unsigned cp = 0;
                    for (int i = 2; i < 6; ++i) {
                        const char h = p[i];
                        unsigned d;
                        if (h >= '0' && h <= '9')
                            d = unsigned(h - '0');
                        else if (h >= 'a' && h <= 'f')
                            d = unsigned(h - 'a' + 10);
                        else if (h >= 'A' && h <= 'F')
                            d = unsigned(h - 'A' + 10);
                        else
                            return nullptr;
                        cp = cp * 16 + d;
                    }
                    if (cp >= 0xD800 && cp <= 0xDFFF)
                        return nullptr; // pairs and lone halves are the checked path's
                    if (cp < 0x80) {
                        *o++ = char(cp);
                    } else if (cp < 0x800) {
                        *o++ = char(0xC0 | (cp >> 6));
                        *o++ = char(0x80 | (cp & 0x3F));
                    } else {
                        *o++ = char(0xE0 | (cp >> 12));
                        *o++ = char(0x80 | ((cp >> 6) & 0x3F));
                        *o++ = char(0x80 | (cp & 0x3F));
                    }
                    p += 6;
                    continue;
                }
                default:
                    return nullptr;
                }
                p += 2;
            }
        }

        // The end of the number at p, or nullptr for anything the checked path would refuse or
        // treat otherwise.
        static const char *number(const char *p)
        {
            auto digit = [](char c) { return c >= '0' && c <= '9'; };
            const char *start = p;
            if (*p == '-')
                ++p;
            const char *whole = p;
            if (*p == '0')
                ++p;
            else if (*p >= '1' && *p <= '9')
                while (digit(*p))
                    ++p;
            else
                return nullptr;
            const int whole_digits = *whole == '0' ? 0 : int(p - whole);
            if (*p == '.') {
                ++p;
                if (!digit(*p))
                    return nullptr;
                while (digit(*p))
                    ++p;
            }
            if (*p == 'e' || *p == 'E') {
                ++p;
                const bool minus = *p == '-';
                if (*p == '-' || *p == '+')
                    ++p;
                if (!digit(*p))
                    return nullptr;
                int exp = 0;
                while (digit(*p)) {
                    exp = std::min(exp * 10 + (*p - '0'), 10000);
                    ++p;
                }
                // Below 1e308 for certain, or the checked path's: it settles zeros with large
                // exponents and refuses values beyond the range of doubles.
                if (!minus && whole_digits + exp > 308)
                    return nullptr;
            }
            if (p - start > kMaxNumberLength)
                return nullptr;
            return p;
        }

        static bool word(const char *p, const char *w)
        {
            for (; *w; ++p, ++w)
                if (*p != *w)
                    return false;
            return true;
        }

        const char *b_;
        const char *e_;
        std::size_t size_;
        std::unique_ptr<char[]> side_;
        std::size_t side_used_ = 0;
        std::size_t side_cap_ = size_; // the bytes this reader may decode at most

        // The state between calls to parse.
        const char *p_;
        const char *open_ = nullptr;
        int depth_ = -1; // -1: not started
        Next next_ = Next::Value;
        bool in_object_[kDepth] = {};
        int watch_ = -1;
        const char *cut_ = nullptr;
    };

    template <class H> FastReader::Stop FastReader::parse(H &h)
    {
        bool *const in_object = in_object_;
        int depth = depth_;
        Next next = next_;
        const char *p = p_;
        if (depth < 0) {
            depth = 0;
            p = ws(b_);
        }
        const int watch = watch_;
        const char *const cut = cut_;
        auto stop = [&](Stop s) {
            p_ = p;
            depth_ = depth;
            next_ = next;
            return s;
        };
        for (;;) {
            switch (next) {
            case Next::Value:
                switch (*p) {
                case '{':
                    h.StartObject();
                    p = ws(p + 1);
                    if (*p == '}') {
                        h.EndObject(0);
                        ++p;
                        next = Next::After;
                        break;
                    }
                    if (depth == kDepth)
                        return Stop::Refused;
                    in_object[depth++] = true;
                    next = Next::Member;
                    break;
                case '[': {
                    h.StartArray();
                    const bool pause = h.take_pause();
                    open_ = p;
                    p = ws(p + 1);
                    if (*p == ']') {
                        h.EndArray(0);
                        ++p;
                        next = Next::After;
                        break;
                    }
                    if (depth == kDepth)
                        return Stop::Refused;
                    in_object[depth++] = false;
                    if (pause)
                        return stop(Stop::Paused);
                    break;
                }
                case '"': {
                    const char *s = nullptr;
                    std::size_t n = 0;
                    p = string(p + 1, s, n);
                    if (!p)
                        return Stop::Refused;
                    h.String(s, rapidjson::SizeType(n), false);
                    next = Next::After;
                    break;
                }
                case 't':
                    if (!word(p, "true"))
                        return Stop::Refused;
                    h.Bool(true);
                    p += 4;
                    next = Next::After;
                    break;
                case 'f':
                    if (!word(p, "false"))
                        return Stop::Refused;
                    h.Bool(false);
                    p += 5;
                    next = Next::After;
                    break;
                case 'n':
                    if (!word(p, "null"))
                        return Stop::Refused;
                    h.Null();
                    p += 4;
                    next = Next::After;
                    break;
                default: {
                    const char *q = number(p);
                    if (!q)
                        return Stop::Refused;
                    h.RawNumber(p, rapidjson::SizeType(q - p), false);
                    p = q;
                    next = Next::After;
                }
                }
                break;
            case Next::Member: {
                if (*p != '"')
                    return Stop::Refused;
                const char *s = nullptr;
                std::size_t n = 0;
                p = string(p + 1, s, n);
                if (!p)
                    return Stop::Refused;
                if (!h.Key(s, rapidjson::SizeType(n), false))
                    return Stop::Refused;
                p = ws(p);
                if (*p != ':')
                    return Stop::Refused;
                p = ws(p + 1);
                next = Next::Value;
                break;
            }
            case Next::After:
                p = ws(p);
                if (depth == 0)
                    return p == e_ ? Stop::Done : Stop::Refused; // a NUL before the end is the checked path's
                if (*p == ',') {
                    p = ws(p + 1);
                    next = in_object[depth - 1] ? Next::Member : Next::Value;
                    if (depth == watch && cut && p >= cut)
                        return stop(p == cut ? Stop::AtCut : Stop::Refused);
                } else if (*p == (in_object[depth - 1] ? '}' : ']')) {
                    if (depth == watch)
                        return stop(Stop::AtEnd);
                    if (in_object[--depth])
                        h.EndObject(0);
                    else
                        h.EndArray(0);
                    ++p;
                } else {
                    return Stop::Refused;
                }
                break;
            }
        }
    }

} // namespace project_detail

} // namespace tmu
