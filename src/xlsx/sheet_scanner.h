#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstring>
#include <vector>

namespace tmu {

namespace xlsx_detail {

    inline bool is_space(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }

    // Bit 1: may start a name, bit 2: may follow in one (ASCII only).
    inline constexpr auto k_name_class = [] {
        std::array<unsigned char, 256> t {};
        for (int c = 0; c < 128; ++c) {
            const bool start = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
            const bool more = start || (c >= '0' && c <= '9') || c == '-' || c == '.';
            t[std::size_t(c)] = (start ? 1 : 0) | (more ? 2 : 0);
        }
        return t;
    }();

    inline bool is_name_start(char c)
    {
        return k_name_class[uchar(c)] & 1;
    }

    inline bool is_name_char(char c)
    {
        return k_name_class[uchar(c)] & 2;
    }

    // Short names compared in place: the library's comparison is a call per name.
    inline bool same(QByteArrayView a, QByteArrayView b)
    {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), std::size_t(a.size())) == 0;
    }
    template <std::size_t N> inline bool same(QByteArrayView a, const char (&b)[N])
    {
        return a.size() == qsizetype(N - 1) && std::memcmp(a.data(), b, N - 1) == 0;
    }

    // No element of a workbook has more attributes than this; see check_attribute_counts.
    inline constexpr int k_max_attributes = 1000;

    // Length of the UTF-8 sequence at p of a character XML allows, or 0.
    inline int xml_char_length(const unsigned char *p, const unsigned char *e)
    {
        const unsigned c = p[0];
        if (c < 0x80)
            return (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') ? 1 : 0;
        const auto cont = [&](int k) { return p + k < e && (p[k] & 0xC0) == 0x80; };
        if (c >= 0xC2 && c <= 0xDF)
            return cont(1) ? 2 : 0;
        if (c >= 0xE0 && c <= 0xEF) {
            if (!cont(1) || !cont(2))
                return 0;
            const unsigned cp = ((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
            if (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000) || cp == 0xFFFE || cp == 0xFFFF)
                return 0;
            return 3;
        }
        if (c >= 0xF0 && c <= 0xF4) {
            if (!cont(1) || !cont(2) || !cont(3))
                return 0;
            const unsigned cp
                = ((c & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
            return (cp >= 0x10000 && cp <= 0x10FFFF) ? 4 : 0;
        }
        return 0;
    }

    // UTF-8 as it is: the conversion would drop a leading U+FEFF, which the XML
    // reader keeps as a character of the text.
    inline QString utf8_text(const char *b, qsizetype n)
    {
        if (n >= 3 && std::memcmp(b, "\xEF\xBB\xBF", 3) == 0)
            return QChar(0xFEFF) + QString::fromUtf8(b + 3, n - 3);
        return QString::fromUtf8(b, n);
    }

    // Forward-only scanner over the XML of a part, for the few elements that hold
    // cells and texts. It checks what it passes as the full XML reader would (UTF-8,
    // the characters XML allows, entities, line ends, names, attributes and their
    // duplicates, namespace prefixes, a single root) and answers "not handled" on
    // anything it does not check itself (a DOCTYPE, CDATA, another encoding,
    // non-ASCII names...). The caller then reads the part with the full XML reader,
    // which gives the results or the error, so the two never disagree. Prefixed
    // names ("x:c") are taken by their local name, as the XML reader does.
    class SheetScanner {
    public:
        struct Tag {
            QByteArrayView name; // local name
            QByteArrayView qname; // as written, for matching the end tag
            bool closing = false;
            bool empty = false; // <x/>
        };

        explicit SheetScanner(const QByteArray &data)
            : p_(data.constData())
            , end_(p_ + data.size())
        {
        }

        // Skips the byte-order mark and the declaration; false for another encoding.
        bool start()
        {
            if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0)
                p_ += 3;
            if (end_ - p_ >= 5 && std::memcmp(p_, "<?xml", 5) == 0 && end_ - p_ > 5 && is_space(p_[5]))
                return declaration();
            return true;
        }

        // The next tag, passing over text, comments and processing instructions. Returns
        // 1 with a tag, 0 at the end of the text, -1 on something not handled, 2 on reaching
        // the stop (see stop_at) with no more read.
        int next(Tag &t)
        {
            for (;;) {
                if (stop_ && p_ > stop_) {
                    stopped_ = true; // the stop lay inside something: it was no tag of its own
                    return -1;
                }
                const char *text = p_;
                p_ = to_lt(p_);
                if (p_ > text) {
                    bool blank = true;
                    if (!text_run(text, p_, nullptr, false, &blank))
                        return -1;
                    if (open_.empty() && !blank)
                        return -1; // text outside the root
                }
                if (stop_ && p_ == stop_) {
                    stopped_ = true;
                    return 2;
                }
                if (p_ >= end_)
                    return (open_.empty() && root_closed_) ? 0 : -1;
                if (p_ + 1 < end_ && p_[1] == '?') {
                    if (!instruction())
                        return -1;
                    continue;
                }
                if (end_ - p_ >= 4 && std::memcmp(p_, "<!--", 4) == 0) {
                    if (!comment())
                        return -1;
                    continue;
                }
                if (p_ + 1 < end_ && p_[1] == '!')
                    return -1;
                if (root_closed_)
                    return -1; // a second root
                tag_start_ = p_;
                return read_tag(t) && nest(t) ? 1 : -1;
            }
        }

        // A stretch of the text as written: checked, not decoded. A null begin means absent.
        struct Span {
            const char *b = nullptr;
            const char *e = nullptr;
            QByteArrayView view() const { return QByteArrayView(b, e - b); }
        };

        // Attribute `want` of the tag just read, as written; false when absent.
        template <std::size_t N> bool raw_attr(const char (&want)[N], Span *out) const
        {
            for (const Attr &a : attrs_)
                if (same(a.qname, want)) {
                    *out = Span { a.value, a.value_end };
                    return true;
                }
            return false;
        }

        // A span decoded as an attribute value, or as character data.
        static QString decoded(Span s, bool attribute)
        {
            QString out;
            text_run(s.b, s.e, &out, attribute, nullptr);
            return out;
        }

        // What the scanner knows of what it passed: the open elements and the prefixes in
        // scope. A scanner picking up at a tag with the state another had there reads on
        // exactly as that one would.
        struct State {
            std::vector<QByteArrayView> open; // qualified names, outermost first
            std::vector<std::size_t> marks; // prefixes in scope outside each open element
            std::vector<QByteArrayView> prefixes;
            bool root_closed = false;
            bool operator==(const State &o) const
            {
                const auto alike
                    = [](const std::vector<QByteArrayView> &a, const std::vector<QByteArrayView> &b) {
                          return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                              [](QByteArrayView x, QByteArrayView y) { return same(x, y); });
                      };
                return root_closed == o.root_closed && marks == o.marks && alike(open, o.open)
                    && alike(prefixes, o.prefixes);
            }
        };
        State state() const
        {
            State s;
            for (const Open &o : open_) {
                s.open.push_back(o.qname);
                s.marks.push_back(o.prefixes);
            }
            s.prefixes = prefixes_;
            s.root_closed = root_closed_;
            return s;
        }
        // Goes on at `at`, the start of a tag, in the given state, without a declaration.
        void resume(const char *at, const State &s)
        {
            p_ = at;
            open_.clear();
            for (std::size_t i = 0; i < s.open.size(); ++i)
                open_.push_back({ s.open[i], s.marks[i] });
            prefixes_ = s.prefixes;
            root_closed_ = s.root_closed;
        }
        // Ends the scan at `at`, where a tag should begin: next() answers 2 there, and -1 when
        // it passes it inside something else; stopped() tells either.
        void stop_at(const char *at) { stop_ = at; }
        bool stopped() const { return stopped_; }

        // Where the scanner stands, and where the tag read last begins.
        const char *pos() const { return p_; }
        const char *tag_start() const { return tag_start_; }
        const char *end() const { return end_; }
        // Moves on over text already checked in the same place (see fast_scan_cells).
        void pass_checked(const char *to) { p_ = to; }

        // The character data of the element whose start tag was just read, up to its end tag,
        // left undecoded.
        bool raw_text_until_close(Span *out)
        {
            const char *t = p_;
            p_ = to_lt(p_);
            if (end_ - p_ < 2 || p_[1] != '/')
                return false;
            if (!text_run(t, p_, nullptr, false, nullptr))
                return false;
            *out = Span { t, p_ };
            Tag close;
            tag_start_ = p_;
            return read_tag(close) && close.closing && nest(close);
        }

        // Passes over the element whose start tag was just read.
        bool skip(const Tag &start)
        {
            if (start.empty)
                return true;
            for (int depth = 1; depth > 0;) {
                Tag t;
                if (next(t) != 1)
                    return false;
                if (t.closing)
                    --depth;
                else if (!t.empty)
                    ++depth;
            }
            return true;
        }

        // The text of a string item whose start tag was just read: its <t>, or the <t> of
        // each run; phonetic guides and other children are skipped.
        bool string_item(QString *out)
        {
            std::vector<Span> pieces;
            if (!raw_string_item(&pieces))
                return false;
            *out = decoded_item(pieces);
            return true;
        }

        // As string_item, leaving the texts of the <t> elements undecoded, in order.
        bool raw_string_item(std::vector<Span> *pieces)
        {
            pieces->clear();
            for (;;) {
                Tag t;
                if (next(t) != 1)
                    return false;
                if (t.closing)
                    return true;
                if (same(t.name, "t")) {
                    if (!t.empty) {
                        Span piece;
                        if (!raw_text_until_close(&piece))
                            return false;
                        pieces->push_back(piece);
                    }
                } else if (same(t.name, "r") && !t.empty) {
                    for (;;) {
                        Tag rt;
                        if (next(rt) != 1)
                            return false;
                        if (rt.closing)
                            break;
                        if (same(rt.name, "t") && !rt.empty) {
                            Span piece;
                            if (!raw_text_until_close(&piece))
                                return false;
                            pieces->push_back(piece);
                        } else if (!skip(rt)) {
                            return false;
                        }
                    }
                } else if (!skip(t)) {
                    return false;
                }
            }
        }

        // The pieces raw_string_item found, decoded and joined.
        static QString decoded_item(const std::vector<Span> &pieces)
        {
            if (pieces.size() == 1)
                return decoded(pieces.front(), false);
            QString out;
            for (const Span &piece : pieces)
                out += decoded(piece, false);
            return out;
        }

    private:
        struct Attr {
            QByteArrayView qname;
            const char *value;
            const char *value_end;
            int colon = -1; // where the prefix ends
        };
        struct Open {
            QByteArrayView qname;
            std::size_t prefixes; // size of prefixes_ before this element's declarations
        };

        // The next "<" from `from` on, or the end.
        const char *to_lt(const char *from) const
        {
            if (from >= end_)
                return end_;
            if (*from == '<')
                return from; // tags mostly follow each other
            const void *lt = std::memchr(from, '<', std::size_t(end_ - from));
            return lt ? static_cast<const char *>(lt) : end_;
        }

        const char *find(const char *from, QByteArrayView what) const
        {
            const qsizetype i = QByteArrayView(from, end_ - from).indexOf(what);
            return i < 0 ? nullptr : from + i;
        }

        bool skip_space()
        {
            const char *s = p_;
            while (p_ < end_ && is_space(*p_))
                ++p_;
            return p_ > s;
        }

        // An ASCII name with at most one colon inside; the local part goes to local.
        bool qname(QByteArrayView *whole, QByteArrayView *local, QByteArrayView *prefix)
        {
            const char *b = p_;
            if (p_ >= end_ || !is_name_start(*p_))
                return false;
            const char *colon = nullptr;
            ++p_;
            while (p_ < end_ && (is_name_char(*p_) || *p_ == ':')) {
                if (*p_ == ':') {
                    if (colon || p_ + 1 >= end_ || !is_name_start(p_[1]))
                        return false;
                    colon = p_;
                }
                ++p_;
            }
            if (p_ < end_ && uchar(*p_) >= 0x80)
                return false; // non-ASCII names: left to the full reader
            *whole = QByteArrayView(b, p_ - b);
            *local = colon ? QByteArrayView(colon + 1, p_ - colon - 1) : *whole;
            *prefix = colon ? QByteArrayView(b, colon - b) : QByteArrayView();
            return true;
        }

        // Checks (and with out, decodes) character data or an attribute value: the
        // characters XML allows, the five named entities and character references,
        // line ends as LF, and in attribute values white space as blanks.
        static bool text_run(const char *b, const char *e, QString *out, bool attribute, bool *blank)
        {
            QByteArray buf;
            bool plain = true; // out can take the bytes as they are
            const auto flush_plain = [&](const char *upto) {
                if (plain) {
                    plain = false;
                    buf.reserve(e - b);
                    buf.append(b, upto - b);
                }
            };
            const char *const start = b;
            const char *p = b;
            while (p < e) {
                const char c = *p;
                // Plain printable ASCII, the bulk of every part, in one quick test.
                if (uchar(c) >= 0x20 && uchar(c) < 0x80 && c != '&' && c != '<' && c != '>') {
                    if (blank && c != ' ')
                        *blank = false;
                    if (out && !plain)
                        buf += c;
                    ++p;
                    continue;
                }
                if (c == '&') {
                    const char *semi = static_cast<const char *>(std::memchr(p, ';', std::size_t(e - p)));
                    if (!semi)
                        return false;
                    const QByteArrayView ent(p + 1, semi - p - 1);
                    char named = 0;
                    char32_t code = 0;
                    if (ent == "lt")
                        named = '<';
                    else if (ent == "gt")
                        named = '>';
                    else if (ent == "amp")
                        named = '&';
                    else if (ent == "quot")
                        named = '"';
                    else if (ent == "apos")
                        named = '\'';
                    else if (ent.size() >= 2 && ent[0] == '#') {
                        const bool hex = ent[1] == 'x';
                        const QByteArrayView digits = ent.sliced(hex ? 2 : 1);
                        if (digits.isEmpty() || digits.size() > 8)
                            return false;
                        quint32 v = 0;
                        for (char d : digits) {
                            int dv;
                            if (d >= '0' && d <= '9')
                                dv = d - '0';
                            else if (hex && d >= 'a' && d <= 'f')
                                dv = d - 'a' + 10;
                            else if (hex && d >= 'A' && d <= 'F')
                                dv = d - 'A' + 10;
                            else
                                return false;
                            v = v * (hex ? 16 : 10) + quint32(dv);
                        }
                        const bool allowed = v == 0x9 || v == 0xA || v == 0xD || (v >= 0x20 && v < 0xD800)
                            || (v >= 0xE000 && v <= 0xFFFD) || (v >= 0x10000 && v <= 0x10FFFF);
                        if (!allowed)
                            return false;
                        code = char32_t(v);
                    } else {
                        return false;
                    }
                    if (blank)
                        *blank = false;
                    if (out) {
                        flush_plain(p);
                        if (named)
                            buf += named;
                        else
                            buf += QString::fromUcs4(&code, 1).toUtf8();
                    }
                    p = semi + 1;
                    continue;
                }
                if (c == '<')
                    return false;
                if (c == '>' && !attribute && p - start >= 2 && p[-1] == ']' && p[-2] == ']')
                    return false; // "]]>" may not appear in text
                if (c == '\r' || (attribute && (c == '\n' || c == '\t'))) {
                    if (out) {
                        flush_plain(p);
                        if (c == '\r' && p + 1 < e && p[1] == '\n')
                            ++p; // CR LF is one line end
                        buf += attribute ? ' ' : '\n';
                    }
                    ++p;
                    continue;
                }
                const int n = xml_char_length(
                    reinterpret_cast<const unsigned char *>(p), reinterpret_cast<const unsigned char *>(e));
                if (n == 0)
                    return false;
                if (blank && !is_space(c))
                    *blank = false;
                if (out && !plain)
                    buf.append(p, n);
                p += n;
            }
            if (out)
                *out = plain ? utf8_text(b, e - b) : utf8_text(buf.constData(), buf.size());
            return true;
        }

        // <?xml version="1.0" encoding="UTF-8" standalone="yes"?>, in that order and
        // nothing else; other declarations go to the full reader.
        bool declaration()
        {
            p_ += 5;
            const auto pseudo = [&](QByteArrayView name, QByteArrayView *value) {
                const char *s = p_;
                if (!skip_space() || !QByteArrayView(p_, end_ - p_).startsWith(name)) {
                    p_ = s;
                    return false;
                }
                p_ += name.size();
                skip_space();
                if (p_ >= end_ || *p_ != '=')
                    return false;
                ++p_;
                skip_space();
                if (p_ >= end_ || (*p_ != '"' && *p_ != '\''))
                    return false;
                const char q = *p_++;
                const char *v = p_;
                while (p_ < end_ && *p_ != q)
                    ++p_;
                if (p_ >= end_)
                    return false;
                *value = QByteArrayView(v, p_ - v);
                ++p_;
                return true;
            };
            QByteArrayView v;
            if (!pseudo("version", &v) || v != "1.0")
                return false;
            const char *before = p_;
            if (pseudo("encoding", &v)) {
                if (v.compare("UTF-8", Qt::CaseInsensitive) != 0)
                    return false;
            } else {
                p_ = before;
            }
            before = p_;
            if (pseudo("standalone", &v)) {
                if (v != "yes" && v != "no")
                    return false;
            } else {
                p_ = before;
            }
            skip_space();
            if (end_ - p_ < 2 || p_[0] != '?' || p_[1] != '>')
                return false;
            p_ += 2;
            return true;
        }

        bool instruction()
        {
            p_ += 2;
            QByteArrayView whole, local, prefix;
            if (!qname(&whole, &local, &prefix) || !prefix.isEmpty() || whole.size() == 0)
                return false;
            if (whole.compare("xml", Qt::CaseInsensitive) == 0)
                return false; // a declaration out of place
            const char *q = find(p_, "?>");
            if (!q || (q > p_ && !is_space(*p_)))
                return false;
            if (!text_run_chars(p_, q))
                return false;
            p_ = q + 2;
            return true;
        }

        bool comment()
        {
            const char *b = p_ + 4;
            const char *q = find(b, "--");
            if (!q || q + 2 >= end_ || q[2] != '>')
                return false;
            if (!text_run_chars(b, q))
                return false;
            p_ = q + 3;
            return true;
        }

        // Only the characters, for comments and instructions where "&" and "<" are plain.
        static bool text_run_chars(const char *b, const char *e)
        {
            const auto *p = reinterpret_cast<const unsigned char *>(b);
            const auto *end = reinterpret_cast<const unsigned char *>(e);
            while (p < end) {
                const int n = xml_char_length(p, end);
                if (n == 0)
                    return false;
                p += n;
            }
            return true;
        }

        bool read_tag(Tag &t)
        {
            ++p_; // '<'
            t = Tag {};
            attrs_.clear();
            if (p_ < end_ && *p_ == '/') {
                t.closing = true;
                ++p_;
            }
            QByteArrayView prefix;
            if (!qname(&t.qname, &t.name, &prefix))
                return false;
            if (t.closing) {
                skip_space();
                if (p_ >= end_ || *p_ != '>')
                    return false;
                ++p_;
                return true;
            }
            element_prefix_ = prefix;
            for (;;) {
                const bool spaced = skip_space();
                if (p_ >= end_)
                    return false;
                if (*p_ == '>') {
                    ++p_;
                    return true;
                }
                if (*p_ == '/') {
                    if (p_ + 1 >= end_ || p_[1] != '>')
                        return false;
                    p_ += 2;
                    t.empty = true;
                    return true;
                }
                if (!spaced)
                    return false;
                Attr a;
                QByteArrayView local, aprefix;
                if (!qname(&a.qname, &local, &aprefix))
                    return false;
                skip_space();
                if (p_ >= end_ || *p_ != '=')
                    return false;
                ++p_;
                skip_space();
                if (p_ >= end_ || (*p_ != '"' && *p_ != '\''))
                    return false;
                const char q = *p_++;
                a.value = p_;
                const char *v_end = p_;
                while (v_end < end_ && *v_end != q)
                    ++v_end;
                if (v_end == end_)
                    return false;
                a.value_end = v_end;
                p_ = v_end + 1;
                if (!text_run(a.value, a.value_end, nullptr, true, nullptr))
                    return false;
                a.colon = aprefix.isEmpty() ? -1 : int(aprefix.size());
                for (const Attr &o : attrs_) {
                    if (same(o.qname, a.qname))
                        return false;
                    // Two prefixes may name one namespace: left to the full reader.
                    if (a.colon >= 0 && o.colon >= 0 && o.qname.sliced(o.colon + 1) == local)
                        return false;
                }
                // Checking for duplicates is quadratic: a tag of very many is left to the
                // full reader, which refuses it once the attributes are counted.
                if (attrs_.size() >= std::size_t(k_max_attributes))
                    return false;
                attrs_.push_back(a);
            }
        }

        bool declared(QByteArrayView prefix) const
        {
            for (auto it = prefixes_.rbegin(); it != prefixes_.rend(); ++it)
                if (*it == prefix)
                    return true;
            return false;
        }

        // Keeps the open elements and the namespace prefixes in scope; an end tag must
        // close the innermost element.
        bool nest(const Tag &t)
        {
            if (t.closing) {
                if (open_.empty() || !same(open_.back().qname, t.qname))
                    return false;
                prefixes_.resize(open_.back().prefixes);
                open_.pop_back();
                if (open_.empty())
                    root_closed_ = true;
                return true;
            }
            const std::size_t mark = prefixes_.size();
            for (const Attr &a : attrs_) {
                if (a.colon != 5 || !a.qname.startsWith("xmlns:"))
                    continue;
                const QByteArrayView p = a.qname.sliced(6);
                if (p == "xml" || p == "xmlns" || a.value == a.value_end)
                    return false;
                prefixes_.push_back(p);
            }
            if (!element_prefix_.isEmpty() && !declared(element_prefix_))
                return false;
            for (const Attr &a : attrs_) {
                if (a.colon < 0)
                    continue;
                const QByteArrayView p = a.qname.first(a.colon);
                if (p != "xml" && p != "xmlns" && !declared(p))
                    return false;
            }
            if (t.empty) {
                prefixes_.resize(mark);
                if (open_.empty())
                    root_closed_ = true;
            } else {
                open_.push_back({ t.qname, mark });
            }
            return true;
        }

        const char *p_;
        const char *end_;
        const char *stop_ = nullptr;
        bool stopped_ = false;
        const char *tag_start_ = nullptr;
        bool root_closed_ = false;
        QByteArrayView element_prefix_;
        std::vector<Open> open_;
        std::vector<QByteArrayView> prefixes_;
        std::vector<Attr> attrs_;
    };

} // namespace xlsx_detail

} // namespace tmu
