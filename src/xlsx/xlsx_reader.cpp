#include "xlsx_reader.h"

#include "cell_ref.h"
#include "date_serial.h"
#include "model/parallel.h"
#include "xstring.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <unzip.h>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace tmu {

using xlsx_detail::cell_name;
using xlsx_detail::unescape_xstring;

// --- SheetRow, SheetGrid ------------------------------------------------------

namespace {
    const CellValue k_no_value;
}

const CellValue &SheetRow::operator[](std::size_t col) const
{
    const auto it = std::lower_bound(cells_.begin(), cells_.end(), col,
        [](const SheetCell &c, std::size_t k) { return std::size_t(c.col) < k; });
    return it != cells_.end() && std::size_t(it->col) == col ? it->value : k_no_value;
}

const CellValue &SheetRow::at(std::size_t col) const
{
    if (col >= size())
        throw std::out_of_range("SheetRow::at");
    return (*this)[col];
}

SheetRow::operator std::vector<CellValue>() const
{
    std::vector<CellValue> out(size());
    for (const SheetCell &c : cells_)
        if (std::size_t(c.col) < out.size())
            out[std::size_t(c.col)] = c.value;
    return out;
}

bool SheetRow::operator==(const std::vector<CellValue> &o) const
{
    if (o.size() != size())
        return false;
    for (std::size_t i = 0; i < o.size(); ++i)
        if (!((*this)[i] == o[i]))
            return false;
    return true;
}

bool SheetRow::operator==(const SheetRow &o) const
{
    return size() == o.size()
        && std::equal(cells_.begin(), cells_.end(), o.cells_.begin(), o.cells_.end(),
            [](const SheetCell &a, const SheetCell &b) { return a.col == b.col && a.value == b.value; });
}

char *toString(const SheetRow &row)
{
    QStringList parts;
    for (const CellValue &c : row)
        parts << c.debug_text();
    return qstrdup(("[" + parts.join(QStringLiteral(", ")) + "]").toUtf8().constData());
}

SheetRow SheetGrid::operator[](std::size_t row) const
{
    const auto it = std::lower_bound(starts_.begin(), starts_.end(), row,
        [](const RowStart &s, std::size_t r) { return std::size_t(s.row) < r; });
    if (it == starts_.end() || std::size_t(it->row) != row)
        return SheetRow(int(row), {}, width_);
    return filled_row(std::size_t(it - starts_.begin()));
}

SheetRow SheetGrid::at(std::size_t row) const
{
    if (row >= size())
        throw std::out_of_range("SheetGrid::at");
    return (*this)[row];
}

SheetRow SheetGrid::filled_row(std::size_t k) const
{
    const RowStart &s = starts_[k];
    const std::vector<SheetCell> &block = blocks_[s.block];
    const std::size_t last
        = k + 1 < starts_.size() && starts_[k + 1].block == s.block ? starts_[k + 1].first : block.size();
    return SheetRow(s.row, std::span<const SheetCell>(block.data() + s.first, last - s.first), width_);
}

void SheetGrid::append(int row, int col, CellValue value)
{
    if (blocks_.empty())
        blocks_.emplace_back();
    // The last row, when it goes on, has its cells in the last block (see append_grid).
    std::vector<SheetCell> &block = blocks_.back();
    if (starts_.empty() || starts_.back().row != row)
        starts_.push_back({ row, std::uint32_t(blocks_.size() - 1), block.size() });
    block.push_back({ col, std::move(value) });
    ++value_count_;
    row_count_ = std::max(row_count_, row + 1);
    width_ = std::max(width_, col + 1);
}

void SheetGrid::append_grid(SheetGrid &&later)
{
    row_count_ = std::max(row_count_, later.row_count_);
    width_ = std::max(width_, later.width_);
    if (!starts_.empty() && !later.starts_.empty() && later.starts_.front().row == starts_.back().row) {
        // A row that goes on across the joint: its cells must stay together, so they are
        // moved, one by one.
        for (std::size_t k = 0; k < later.starts_.size(); ++k) {
            const RowStart &s = later.starts_[k];
            std::vector<SheetCell> &block = later.blocks_[s.block];
            const std::size_t last = k + 1 < later.starts_.size() && later.starts_[k + 1].block == s.block
                ? later.starts_[k + 1].first
                : block.size();
            for (std::size_t i = s.first; i < last; ++i)
                append(s.row, block[i].col, std::move(block[i].value));
        }
    } else {
        // Blocks without cells are left behind, so the last block holds the last row.
        std::vector<std::uint32_t> moved_to(later.blocks_.size());
        for (std::size_t b = 0; b < later.blocks_.size(); ++b) {
            if (later.blocks_[b].empty())
                continue;
            moved_to[b] = std::uint32_t(blocks_.size());
            blocks_.push_back(std::move(later.blocks_[b]));
        }
        for (const RowStart &s : later.starts_)
            starts_.push_back({ s.row, moved_to[s.block], s.first });
        value_count_ += later.value_count_;
    }
    later = SheetGrid();
}

void SheetGrid::reserve(std::size_t cells)
{
    if (blocks_.empty())
        blocks_.emplace_back();
    blocks_.back().reserve(cells);
}

void SheetGrid::set_extent(int rows, int width)
{
    row_count_ = rows;
    width_ = width;
}

void SheetGrid::push_back(const std::vector<CellValue> &row)
{
    const int r = row_count_;
    for (std::size_t c = 0; c < row.size(); ++c)
        if (!row[c].is_empty())
            append(r, int(c), row[c]);
    row_count_ = r + 1;
    width_ = std::max(width_, int(row.size()));
}

// --- Reading ----------------------------------------------------------------

namespace {

    const QLatin1StringView k_main_ns("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
    const QLatin1StringView k_strict_main_ns("http://purl.oclc.org/ooxml/spreadsheetml/main");

    bool is_main_ns(QStringView ns)
    {
        // Hand-made parts without a namespace count too.
        return ns.isEmpty() || ns == k_main_ns || ns == k_strict_main_ns;
    }

    struct Relationship {
        QString type;
        QString target; // part name inside the archive, without a leading "/"
    };

    struct SheetEntry {
        QString name;
        QString rel_id;
    };

    bool type_is(const QString &type, QLatin1StringView suffix)
    {
        return type.endsWith(QLatin1Char('/') + suffix, Qt::CaseInsensitive);
    }

    // Part names inside the archive are relative to the folder of the part that
    // names them; "/x" is rooted at the archive. Some writers use backslashes.
    QString resolve_target(const QString &source_part, QString target)
    {
        target.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (target.startsWith(QLatin1Char('/')))
            return QDir::cleanPath(target).mid(1);
        const qsizetype slash = source_part.lastIndexOf(QLatin1Char('/'));
        const QString folder = slash < 0 ? QString() : source_part.left(slash + 1);
        QString path = QDir::cleanPath(folder + target);
        while (path.startsWith(QLatin1String("../")))
            path = path.mid(3);
        return path;
    }

    QString rels_part_of(const QString &part)
    {
        const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
        return part.left(slash + 1) + QLatin1String("_rels/") + part.mid(slash + 1) + QLatin1String(".rels");
    }

    bool is_digit(QChar c)
    {
        return c >= u'0' && c <= u'9';
    }

    // Numbers keep the kind written in the file: only digits and a sign make an
    // integer, a point or an exponent a double. Returns false for anything else.
    bool parse_number(const QString &text, CellValue *out)
    {
        const qsizetype n = text.size();
        qsizetype i = 0;
        if (i < n && (text[i] == u'+' || text[i] == u'-'))
            ++i;
        qsizetype int_digits = 0;
        while (i < n && is_digit(text[i])) {
            ++i;
            ++int_digits;
        }
        if (i == n && int_digits > 0) {
            bool ok = false;
            const qint64 v = text.toLongLong(&ok);
            if (ok) {
                *out = CellValue(v);
                return true;
            }
            // Too long for 64 bits: keep it as a double.
        } else {
            qsizetype frac_digits = 0;
            if (i < n && text[i] == u'.') {
                ++i;
                while (i < n && is_digit(text[i])) {
                    ++i;
                    ++frac_digits;
                }
            }
            if (int_digits + frac_digits == 0)
                return false;
            if (i < n && (text[i] == u'e' || text[i] == u'E')) {
                ++i;
                if (i < n && (text[i] == u'+' || text[i] == u'-'))
                    ++i;
                qsizetype exp_digits = 0;
                while (i < n && is_digit(text[i])) {
                    ++i;
                    ++exp_digits;
                }
                if (exp_digits == 0)
                    return false;
            }
            if (i != n)
                return false;
        }
        bool ok = false;
        const double d = text.toDouble(&ok);
        if (!ok || !std::isfinite(d))
            return false;
        *out = CellValue(d);
        return true;
    }

    // What a number format makes of a number: itself, a date (or time of day), or a
    // length of time.
    enum class Shown : unsigned char { Number, Date, Duration };

    Shown builtin_format(int id)
    {
        if (id == 46)
            return Shown::Duration; // [h]:mm:ss
        // Western dates and times, then the East Asian ones.
        if ((id >= 14 && id <= 22) || id == 45 || id == 47 || (id >= 27 && id <= 36)
            || (id >= 50 && id <= 58))
            return Shown::Date;
        return Shown::Number;
    }

    // A custom format shows a length of time when it holds an elapsed-time part
    // ([h], [mm], [ss]), and a date when it holds d, m, y, h or s outside quoted
    // text, bracketed parts ([Red], [$-409]) and escaped characters.
    Shown custom_format(const QString &code)
    {
        bool in_quotes = false;
        bool date = false;
        for (qsizetype i = 0; i < code.size(); ++i) {
            const QChar c = code[i];
            if (in_quotes) {
                if (c == u'"')
                    in_quotes = false;
                continue;
            }
            switch (c.unicode()) {
            case u'"':
                in_quotes = true;
                break;
            case u'[': {
                const qsizetype close = code.indexOf(u']', i + 1);
                if (close < 0)
                    return date ? Shown::Date : Shown::Number;
                const QString inside = code.mid(i + 1, close - i - 1).toLower();
                if (!inside.isEmpty()
                    && (inside.count(u'h') == inside.size() || inside.count(u'm') == inside.size()
                        || inside.count(u's') == inside.size()))
                    return Shown::Duration;
                i = close;
                break;
            }
            case u'\\':
            case u'_':
            case u'*':
                ++i; // the next character is literal (or padding)
                break;
            default:
                switch (c.toLower().unicode()) {
                case u'd':
                case u'm':
                case u'y':
                case u'h':
                case u's':
                    date = true;
                    break;
                default:
                    break;
                }
            }
        }
        return date ? Shown::Date : Shown::Number;
    }

    // A "d" cell's text: an ISO 8601 date and time, a date, a time of day or a
    // duration ("PT0H11M0.000S"), as milliseconds; false when it is none of these.
    bool parse_iso_duration(const QString &t, qint64 *ms)
    {
        qsizetype i = 0;
        bool negative = false;
        if (i < t.size() && t[i] == u'-') {
            negative = true;
            ++i;
        }
        if (i >= t.size() || t[i] != u'P')
            return false;
        ++i;
        bool in_time = false;
        bool any = false;
        double total = 0;
        while (i < t.size()) {
            if (t[i] == u'T') {
                if (in_time)
                    return false;
                in_time = true;
                ++i;
                continue;
            }
            const qsizetype b = i;
            while (i < t.size() && (is_digit(t[i]) || t[i] == u'.'))
                ++i;
            if (i == b || i >= t.size())
                return false;
            bool ok = false;
            const double v = t.mid(b, i - b).toDouble(&ok);
            if (!ok)
                return false;
            const QChar unit = t[i++];
            if (!in_time && unit == u'D')
                total += v * 86400000.0;
            else if (!in_time && unit == u'W')
                total += v * 7 * 86400000.0;
            else if (in_time && unit == u'H')
                total += v * 3600000.0;
            else if (in_time && unit == u'M')
                total += v * 60000.0;
            else if (in_time && unit == u'S')
                total += v * 1000.0;
            else
                return false; // years and months have no fixed length
            any = true;
        }
        if (!any || !std::isfinite(total) || total > 3.0e6 * 86400000.0)
            return false;
        *ms = qint64(std::llround(negative ? -total : total));
        return true;
    }

    struct ZipCloser {
        void operator()(void *zf) const
        {
            if (zf)
                unzClose(zf);
        }
    };

    // The archive is read through a Qt device: no second open by name (which could
    // meet another file, or a name the system's 8-bit encoding cannot hold).
    voidpf ZCALLBACK dev_open(voidpf opaque, const void *, int)
    {
        return opaque;
    }
    uLong ZCALLBACK dev_read(voidpf, voidpf stream, void *buf, uLong size)
    {
        const qint64 n = static_cast<QIODevice *>(stream)->read(static_cast<char *>(buf), qint64(size));
        return n < 0 ? 0 : uLong(n);
    }
    uLong ZCALLBACK dev_write(voidpf, voidpf, const void *, uLong)
    {
        return 0;
    }
    ZPOS64_T ZCALLBACK dev_tell(voidpf, voidpf stream)
    {
        return ZPOS64_T(static_cast<QIODevice *>(stream)->pos());
    }
    long ZCALLBACK dev_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
    {
        auto *dev = static_cast<QIODevice *>(stream);
        qint64 to = qint64(offset);
        if (origin == ZLIB_FILEFUNC_SEEK_CUR)
            to += dev->pos();
        else if (origin == ZLIB_FILEFUNC_SEEK_END)
            to += dev->size();
        if (to < 0 || to > dev->size())
            return -1;
        return dev->seek(to) ? 0 : -1;
    }
    int ZCALLBACK dev_close(voidpf, voidpf)
    {
        return 0;
    }
    int ZCALLBACK dev_error(voidpf, voidpf)
    {
        return 0;
    }

    bool is_space(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }

    // Bit 1: may start a name, bit 2: may follow in one (ASCII only).
    constexpr auto k_name_class = [] {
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
    constexpr int k_max_attributes = 1000;

    // The bytes that matter while counting a tag's attributes: quotes, "=", and its end.
    constexpr auto k_tag_mark = [] {
        std::array<bool, 256> t {};
        for (const char c : { '"', '\'', '=', '<', '>' })
            t[uchar(c)] = true;
        return t;
    }();

    // Length of the UTF-8 sequence at p of a character XML allows, or 0.
    int xml_char_length(const unsigned char *p, const unsigned char *e)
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
    QString utf8_text(const char *b, qsizetype n)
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

} // namespace

struct XlsxReader::Impl {
    XlsxReadLimits limits;
    std::unique_ptr<QFile> file; // when opened by path
    QIODevice *device = nullptr;
    zlib_filefunc64_def io {};
    std::unique_ptr<void, ZipCloser> zip;
    QHash<QString, unz64_file_pos> entries; // folded part name -> entry

    QString workbook_part;
    std::vector<SheetEntry> sheets;
    QHash<QString, Relationship> workbook_rels;
    int active = 0;
    bool date1904 = false;
    // Shared strings, end to end in one buffer: string i ends at sst_ends[i].
    QString sst_chars;
    std::vector<quint32> sst_ends;
    std::vector<Shown> xf_shown;
    mutable int scan_pieces = 0; // see XlsxReader::scan_pieces
    // A lone surrogate escape became U+FFFD: in a shared text, in a text of the sheet being read
    // (set from the scanning threads too).
    bool shared_replaced = false;
    mutable std::atomic<bool> sheet_replaced { false };

    QString unescaped_cell_text(const QString &s) const
    {
        bool replaced = false;
        QString out = unescape_xstring(s, &replaced);
        if (replaced)
            sheet_replaced.store(true, std::memory_order_relaxed);
        return out;
    }

    // Reading the shared texts, the styles and the active sheet, in bytes: each part as it is
    // unpacked, and the sheet once more when its cells are read.
    Progress progress;
    qint64 progress_total = 0;
    mutable qint64 progress_done = 0;

    void tell_progress(qint64 more) const
    {
        progress_done += more;
        report_progress(progress, std::min(progress_done, progress_total), progress_total);
    }

    // The unpacked size a part's zip entry states; 0 for a missing part.
    qint64 stated_size(const QString &part) const
    {
        const auto found = entries.constFind(entry_key(part));
        if (found == entries.constEnd())
            return 0;
        unz64_file_pos pos = found.value();
        unz_file_info64 info {};
        if (unzGoToFilePos64(zip.get(), &pos) != UNZ_OK
            || unzGetCurrentFileInfo64(zip.get(), &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return 0;
        return qint64(std::min<quint64>(info.uncompressed_size, quint64(limits.max_part_bytes)));
    }

    [[noreturn]] void damaged(const QString &part, const QString &why) const
    {
        throw XlsxError(QStringLiteral("The workbook is damaged: %1 (in %2).").arg(why, part));
    }

    static QString entry_key(QString name)
    {
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        while (name.startsWith(QLatin1Char('/')))
            name.remove(0, 1);
        return name.toLower();
    }

    bool has_part(const QString &part) const { return entries.contains(entry_key(part)); }

    void index_entries()
    {
        void *zf = zip.get();
        int r = unzGoToFirstFile(zf);
        std::vector<char> name(65536);
        qint64 count = 0;
        while (r == UNZ_OK) {
            unz_file_info64 info {};
            if (unzGetCurrentFileInfo64(zf, &info, name.data(), uLong(name.size()), nullptr, 0, nullptr, 0)
                != UNZ_OK)
                break;
            unz64_file_pos pos {};
            if (unzGetFilePos64(zf, &pos) != UNZ_OK)
                break;
            // No part of a workbook has a name this long; such entries are never looked up.
            const std::size_t length = std::strlen(name.data());
            const QString key
                = length > 1024 ? QString() : entry_key(QString::fromUtf8(name.data(), qsizetype(length)));
            if (!key.isEmpty() && !entries.contains(key))
                entries.insert(key, pos); // the first of two alike, as a name lookup finds it
            if (++count > limits.max_parts)
                throw XlsxError(
                    QStringLiteral("The workbook is too large to read: it holds more than %1 parts.")
                        .arg(limits.max_parts));
            r = unzGoToNextFile(zf);
        }
    }

    [[noreturn]] void too_large(const QString &part) const
    {
        throw XlsxError(QStringLiteral("The workbook is too large to read: %1 unpacks to more than %2 MB.")
                            .arg(part)
                            .arg(limits.max_part_bytes / (1024 * 1024)));
    }

    // The unpacked bytes of a part, or a null array when the archive lacks it.
    // check false leaves check_attribute_counts to the caller.
    // counted: the part's bytes go to the progress.
    QByteArray read_part(const QString &part, bool check = true, bool counted = false) const
    {
        void *zf = zip.get();
        const auto found = entries.constFind(entry_key(part));
        if (found == entries.constEnd())
            return QByteArray();
        unz64_file_pos pos = found.value();
        if (unzGoToFilePos64(zf, &pos) != UNZ_OK)
            damaged(part, QStringLiteral("its zip entry cannot be found"));
        unz_file_info64 info {};
        if (unzGetCurrentFileInfo64(zf, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            damaged(part, QStringLiteral("its zip entry cannot be read"));
        if (info.uncompressed_size > quint64(limits.max_part_bytes))
            too_large(part);
        if (unzOpenCurrentFile(zf) != UNZ_OK)
            damaged(part, QStringLiteral("its zip entry cannot be opened"));
        // Inflated straight into one buffer of the stated size. The stated size may lie, so
        // what really comes out is counted, and the buffer grows when it runs full. Deflate
        // packs at most about 1,032 to 1, which bounds what a small entry can claim.
        const quint64 stated = std::min(info.uncompressed_size, info.compressed_size * 1032 + 1024);
        QByteArray data;
        data.resize(qsizetype(std::min<quint64>(stated, quint64(limits.max_part_bytes))) + 65536);
        qsizetype have = 0;
        for (;;) {
            if (have == data.size())
                data.resize(std::min(data.size() * 2, limits.max_part_bytes + 1));
            // In pieces when someone follows the progress (and may cancel between them).
            const qsizetype room
                = std::min<qsizetype>(data.size() - have, counted && progress ? 4 << 20 : 1 << 30);
            const int n = unzReadCurrentFile(zf, data.data() + have, unsigned(room));
            if (n < 0) {
                unzCloseCurrentFile(zf);
                damaged(part, QStringLiteral("its compressed data is corrupt"));
            }
            if (n == 0)
                break;
            if (have + n > limits.max_part_bytes) {
                unzCloseCurrentFile(zf);
                too_large(part);
            }
            have += n;
            if (counted && progress) {
                try {
                    tell_progress(n);
                } catch (...) {
                    unzCloseCurrentFile(zf);
                    throw;
                }
            }
        }
        data.resize(have);
        if (unzCloseCurrentFile(zf) != UNZ_OK)
            damaged(part, QStringLiteral("its checksum does not match"));
        if (data.isNull())
            data = QByteArray("");
        if (check)
            check_attribute_counts(part, data);
        return data;
    }

    // The XML reader compares the attributes of an element pairwise, so one element of
    // very many would keep it busy for hours; no part of a workbook has more than a few.
    // Counted roughly (each "=" in a tag, outside quotes), before either reader runs.
    void check_attribute_counts(const QString &part, const QByteArray &data) const
    {
        constexpr int max_attributes = k_max_attributes;
        const char *p = data.constData();
        const char *const e = p + data.size();
        const auto skip_past = [&](QByteArrayView end) {
            const qsizetype i = QByteArrayView(p, e - p).indexOf(end);
            p = i < 0 ? e : p + i + end.size();
        };
        while (p < e) {
            if (*p != '<') {
                p = static_cast<const char *>(std::memchr(p, '<', std::size_t(e - p)));
                if (!p)
                    return;
            }
            ++p;
            if (p < e && *p == '!') {
                const QByteArrayView rest(p, e - p);
                if (rest.startsWith("!--")) {
                    skip_past("-->");
                    continue;
                }
                if (rest.startsWith("![CDATA[")) {
                    skip_past("]]>");
                    continue;
                }
            }
            int count = 0;
            for (;;) {
                while (p < e && !k_tag_mark[uchar(*p)])
                    ++p;
                if (p >= e)
                    return;
                const char c = *p;
                if (c == '"' || c == '\'') {
                    const char *q = p + 1; // values are short: no call for them
                    while (q < e && *q != c)
                        ++q;
                    if (q >= e)
                        return;
                    p = q + 1;
                } else if (c == '=') {
                    if (++count > max_attributes)
                        damaged(part,
                            QStringLiteral("an element has more than %1 attributes").arg(max_attributes));
                    ++p;
                } else {
                    break; // '<' or '>' ends the tag
                }
            }
        }
    }

    [[noreturn]] void xml_failed(const QString &part, const QXmlStreamReader &xml) const
    {
        damaged(part, QStringLiteral("%1 at line %2").arg(xml.errorString()).arg(xml.lineNumber()));
    }

    QHash<QString, Relationship> read_rels(const QString &source_part) const
    {
        QHash<QString, Relationship> rels;
        const QString rels_part = rels_part_of(source_part);
        const QByteArray data = read_part(rels_part);
        if (data.isNull())
            return rels;
        QXmlStreamReader xml(data);
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == u"Relationship") {
                const auto a = xml.attributes();
                if (a.value(QLatin1String("TargetMode")).compare(u"External", Qt::CaseInsensitive) == 0)
                    continue;
                rels.insert(a.value(QLatin1String("Id")).toString(),
                    { a.value(QLatin1String("Type")).toString(),
                        resolve_target(source_part, a.value(QLatin1String("Target")).toString()) });
            }
        }
        if (xml.hasError())
            xml_failed(rels_part, xml);
        return rels;
    }

    void open_path(const QString &path)
    {
        const QString shown = QDir::toNativeSeparators(path);
        const QFileInfo info(path);
        // Anything but a plain file is refused before it is opened: opening a pipe
        // waits for a writer, a device may never end.
        if (!info.exists())
            throw XlsxError(QStringLiteral("The file \"%1\" does not exist.").arg(shown));
        if (info.isDir())
            throw XlsxError(QStringLiteral("\"%1\" is a folder, not a workbook.").arg(shown));
        if (!info.isFile())
            throw XlsxError(
                QStringLiteral("\"%1\" is not a regular file (it is a device or a pipe), not a workbook.")
                    .arg(shown));
        file = std::make_unique<QFile>(path);
#ifdef Q_OS_UNIX
        // The check above and the open are two steps: the file could be swapped in
        // between, so the open does not wait and the opened file is checked again.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            throw XlsxError(QStringLiteral("The file \"%1\" cannot be opened: %2")
                                .arg(shown, QString::fromLocal8Bit(std::strerror(errno))));
        struct stat st { };
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            throw XlsxError(
                QStringLiteral("\"%1\" is not a regular file (it is a device or a pipe), not a workbook.")
                    .arg(shown));
        }
        if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            throw XlsxError(
                QStringLiteral("The file \"%1\" cannot be opened: %2").arg(shown, file->errorString()));
        }
#else
        if (!file->open(QIODevice::ReadOnly))
            throw XlsxError(
                QStringLiteral("The file \"%1\" cannot be opened: %2").arg(shown, file->errorString()));
#endif
        if (file->size() > limits.max_file_bytes)
            throw XlsxError(
                QStringLiteral("The file \"%1\" is too large to read as a workbook: it holds more "
                               "than %2 MB.")
                    .arg(shown)
                    .arg(limits.max_file_bytes / (1024 * 1024)));
        open_device(file.get());
    }

    void open_device(QIODevice *dev)
    {
        device = dev;
        if (!dev->isOpen() || dev->isSequential())
            throw XlsxError(QStringLiteral("The workbook cannot be read from this source."));
        if (dev->size() > limits.max_file_bytes)
            throw XlsxError(QStringLiteral("The workbook is too large to read: it holds more than %1 MB.")
                                .arg(limits.max_file_bytes / (1024 * 1024)));
        dev->seek(0);
        const QByteArray magic = dev->peek(8);
        if (magic.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
            throw XlsxError(
                QStringLiteral("The file is an old-format Excel workbook (.xls) or a password-protected "
                               "one; save it as an unprotected .xlsx workbook and try again."));
        if (!magic.startsWith("PK"))
            throw XlsxError(QStringLiteral("The file is not an .xlsx workbook."));

        io.zopen64_file = dev_open;
        io.zread_file = dev_read;
        io.zwrite_file = dev_write;
        io.ztell64_file = dev_tell;
        io.zseek64_file = dev_seek;
        io.zclose_file = dev_close;
        io.zerror_file = dev_error;
        io.opaque = dev;
        zip.reset(unzOpen2_64("workbook", &io));
        if (!zip)
            throw XlsxError(QStringLiteral(
                "The file is damaged or not an .xlsx workbook: its zip archive cannot be read."));
        index_entries();

        // The package's root relationships name the workbook part.
        const QHash<QString, Relationship> root = read_rels(QString());
        for (const Relationship &r : root) {
            if (type_is(r.type, QLatin1StringView("officeDocument")))
                workbook_part = r.target;
        }
        const QString binary_text = QStringLiteral(
            "The file is a binary workbook (.xlsb); binary workbooks are not supported. Save it as an .xlsx "
            "workbook and try again.");
        if (workbook_part.endsWith(QLatin1String(".bin"), Qt::CaseInsensitive))
            throw XlsxError(binary_text);
        if (workbook_part.isEmpty() || !has_part(workbook_part))
            workbook_part = QStringLiteral("xl/workbook.xml");
        const QByteArray wb = read_part(workbook_part);
        if (wb.isNull()) {
            if (has_part(QStringLiteral("xl/workbook.bin")))
                throw XlsxError(binary_text);
            throw XlsxError(QStringLiteral("The file is a zip archive but not an .xlsx workbook."));
        }
        parse_workbook(wb);
        if (sheets.empty())
            throw XlsxError(QStringLiteral("The workbook holds no sheets."));
        if (active < 0 || active >= int(sheets.size()))
            active = 0;

        workbook_rels = read_rels(workbook_part);
        QString sst_part, styles_part;
        for (const Relationship &r : std::as_const(workbook_rels)) {
            if (type_is(r.type, QLatin1StringView("sharedStrings")))
                sst_part = r.target;
            else if (type_is(r.type, QLatin1StringView("styles")))
                styles_part = r.target;
        }
        if (progress) {
            const auto rel = workbook_rels.constFind(sheets[std::size_t(active)].rel_id);
            const qint64 sheet = rel == workbook_rels.constEnd() ? 0 : stated_size(rel->target);
            progress_total
                = std::max<qint64>(1, stated_size(sst_part) + stated_size(styles_part) + 2 * sheet);
            tell_progress(0);
        }
        if (!sst_part.isEmpty())
            parse_shared_strings(sst_part, read_part(sst_part, true, true));
        if (!styles_part.isEmpty())
            parse_styles(styles_part, read_part(styles_part, true, true));
    }

    void parse_workbook(const QByteArray &data)
    {
        QXmlStreamReader xml(data);
        bool view_seen = false;
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            const auto a = xml.attributes();
            // Extension lists hold elements of the same names from other namespaces.
            if (!is_main_ns(xml.namespaceUri()))
                continue;
            if (xml.name() == u"workbookPr") {
                const auto v = a.value(QLatin1String("date1904"));
                date1904 = v == u"1" || v.compare(u"true", Qt::CaseInsensitive) == 0;
            } else if (xml.name() == u"workbookView" && !view_seen) {
                view_seen = true;
                if (a.hasAttribute(QLatin1String("activeTab"))) {
                    bool ok = false;
                    active = a.value(QLatin1String("activeTab")).toInt(&ok);
                    if (!ok)
                        active = 0;
                }
            } else if (xml.name() == u"sheet") {
                SheetEntry e;
                e.name = a.value(QLatin1String("name")).toString();
                // The relationship id lives in the relationships namespace.
                for (const QXmlStreamAttribute &attr : a) {
                    if (attr.name() == u"id" && !attr.namespaceUri().isEmpty())
                        e.rel_id = attr.value().toString();
                }
                sheets.push_back(e);
            }
        }
        if (xml.hasError())
            xml_failed(workbook_part, xml);
    }

    // Plain text of an <si> or <is> element: its <t>, or the <t> of each run;
    // phonetic guides are not part of the value.
    static QString read_string_item(QXmlStreamReader &xml, bool *replaced)
    {
        QString text;
        while (xml.readNextStartElement()) {
            if (xml.name() == u"t") {
                text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
            } else if (xml.name() == u"r") {
                while (xml.readNextStartElement()) {
                    if (xml.name() == u"t")
                        text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
                    else
                        xml.skipCurrentElement();
                }
            } else {
                xml.skipCurrentElement();
            }
        }
        return unescape_xstring(text, replaced);
    }

    qsizetype shared_count() const
    {
        return qsizetype(sst_ends.size());
    }

    QString shared_string(qsizetype i) const
    {
        const quint32 b = i == 0 ? 0 : sst_ends[std::size_t(i - 1)];
        return sst_chars.mid(b, sst_ends[std::size_t(i)] - b);
    }

    void add_shared(const QString &part, const QString &s)
    {
        if (qint64(sst_ends.size()) >= limits.max_shared_strings
            || qint64(sst_chars.size()) + s.size() > limits.max_shared_chars)
            throw XlsxError(
                QStringLiteral("The workbook is too large to read: its shared texts (%1) hold more than %2 "
                               "texts or %3 characters.")
                    .arg(part)
                    .arg(limits.max_shared_strings)
                    .arg(limits.max_shared_chars));
        Q_UNUSED(part);
        sst_chars += s;
        sst_ends.push_back(quint32(sst_chars.size()));
    }

    bool fast_shared_strings(const QString &part, const QByteArray &data)
    {
        SheetScanner sc(data);
        if (!sc.start())
            return false;
        QString item;
        for (;;) {
            SheetScanner::Tag t;
            const int got = sc.next(t);
            if (got == 0)
                return true;
            if (got < 0)
                return false;
            if (t.closing || !same(t.name, "si"))
                continue;
            if (t.empty)
                item.clear();
            else if (!sc.string_item(&item))
                return false;
            add_shared(part, unescape_xstring(item, &shared_replaced));
        }
    }

    void parse_shared_strings(const QString &part, const QByteArray &data)
    {
        // Named but absent: no shared texts, as spreadsheet programs take it.
        if (data.isNull())
            return;
        if (limits.fast_sheet_scan && fast_shared_strings(part, data))
            return;
        sst_chars.clear();
        sst_ends.clear();
        shared_replaced = false;
        QXmlStreamReader xml(data);
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == u"si")
                add_shared(part, read_string_item(xml, &shared_replaced));
        }
        if (xml.hasError())
            xml_failed(part, xml);
        sst_chars.squeeze();
        sst_ends.shrink_to_fit();
    }

    void parse_styles(const QString &part, const QByteArray &data)
    {
        if (data.isNull())
            return; // without styles every number is a plain number
        QHash<int, Shown> custom;
        std::vector<int> xf_formats;
        QXmlStreamReader xml(data);
        // Only the number formats of the list the cell formats use: differential
        // formats (of conditional formatting) carry their own under <dxf>.
        QStringList path;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isEndElement()) {
                if (!path.isEmpty())
                    path.removeLast();
                continue;
            }
            if (!xml.isStartElement())
                continue;
            path.append(xml.name().toString());
            if (path.size() != 3)
                continue;
            const auto a = xml.attributes();
            if (path[1] == u"numFmts" && xml.name() == u"numFmt") {
                custom.insert(a.value(QLatin1String("numFmtId")).toInt(),
                    custom_format(a.value(QLatin1String("formatCode")).toString()));
            } else if (path[1] == u"cellXfs" && xml.name() == u"xf") {
                xf_formats.push_back(a.value(QLatin1String("numFmtId")).toInt());
            }
        }
        if (xml.hasError())
            xml_failed(part, xml);
        xf_shown.reserve(xf_formats.size());
        for (int id : xf_formats) {
            const auto it = custom.constFind(id);
            xf_shown.push_back(it != custom.constEnd() ? it.value() : builtin_format(id));
        }
    }

    QDateTime from_ms_at_base(qint64 ms) const
    {
        const QDateTime base = xlsx_detail::date_from_serial(0, date1904);
        return base.addMSecs(ms);
    }

    // The value of a "d" cell; an error value when its text is no date or time.
    CellValue iso_cell(const QString &text) const
    {
        const QString t = text.trimmed();
        qint64 ms = 0;
        if (parse_iso_duration(t, &ms))
            return CellValue(from_ms_at_base(ms));
        if (t.size() >= 5 && t[2] == u':') {
            // A time of day alone, as a time-only number cell reads.
            const QTime time = QTime::fromString(t, Qt::ISODateWithMs);
            if (time.isValid())
                return CellValue(from_ms_at_base(time.msecsSinceStartOfDay()));
        }
        // A date, with a time after "T" (a zone at the end is dropped: spreadsheets
        // keep wall-clock times).
        const QDate date = QDate::fromString(t.left(10), Qt::ISODate);
        if (!date.isValid())
            return CellValue::error(QStringLiteral("#VALUE!"));
        QTime time(0, 0);
        if (t.size() > 10) {
            if (t[10] != u'T')
                return CellValue::error(QStringLiteral("#VALUE!"));
            QString clock = t.mid(11);
            if (clock.endsWith(u'Z'))
                clock.chop(1);
            else if (clock.size() > 6 && (clock[clock.size() - 6] == u'+' || clock[clock.size() - 6] == u'-'))
                clock.chop(6);
            time = QTime::fromString(clock, Qt::ISODateWithMs);
            if (!time.isValid())
                return CellValue::error(QStringLiteral("#VALUE!"));
        }
        const QDateTime dt(date, time, QTimeZone::utc());
        return CellValue(dt);
    }

    CellValue cell_value(const QString &part, int row, int col, const QString &type, int style, bool has_v,
        const QString &v, bool has_inline, const QString &inline_text) const
    {
        const auto bad = [&](const QString &what) {
            damaged(part, QStringLiteral("cell %1 holds \"%2\", %3").arg(cell_name(row, col), v, what));
        };
        if (type == u"inlineStr")
            return has_inline ? CellValue(inline_text)
                              : (has_v ? CellValue(unescaped_cell_text(v)) : CellValue());
        if (!has_v)
            return CellValue(); // e.g. a formula whose result was never saved
        if (type == u"s") {
            const QString t = v.trimmed();
            if (t.isEmpty())
                return CellValue();
            bool ok = false;
            const int idx = t.toInt(&ok);
            if (!ok || idx < 0 || idx >= shared_count())
                bad(QStringLiteral("which is not a valid shared string index"));
            return CellValue(shared_string(idx));
        }
        if (type == u"str")
            return CellValue(unescaped_cell_text(v));
        if (type == u"b") {
            const QString t = v.trimmed();
            if (t == u"1" || t == u"true")
                return CellValue(true);
            if (t == u"0" || t == u"false")
                return CellValue(false);
            bad(QStringLiteral("which is not a boolean"));
        }
        if (type == u"e")
            return CellValue::error(v.trimmed());
        if (type == u"d")
            return v.trimmed().isEmpty() ? CellValue() : iso_cell(v);
        if (!type.isEmpty() && type != u"n")
            damaged(
                part, QStringLiteral("cell %1 has the unknown type \"%2\"").arg(cell_name(row, col), type));
        const QString t = v.trimmed();
        if (t.isEmpty())
            return CellValue();
        CellValue num;
        if (!parse_number(t, &num))
            bad(QStringLiteral("which is not a number"));
        const Shown shown
            = style >= 0 && style < int(xf_shown.size()) ? xf_shown[std::size_t(style)] : Shown::Number;
        if (shown == Shown::Date) {
            const QDateTime dt = xlsx_detail::date_from_serial(num.number(), date1904);
            if (dt.isValid())
                return CellValue(dt);
        } else if (shown == Shown::Duration) {
            const QDateTime dt = xlsx_detail::duration_from_serial(num.number(), date1904);
            if (dt.isValid())
                return CellValue(dt);
        }
        return num;
    }

    // What a cell's value depends on, as written: its type and style attributes and all
    // between its tags. Cells written alike read alike, so each column keeps the last few
    // it read and takes their values again instead of decoding every cell anew.
    struct CellMemo {
        QByteArrayView type, style, content;
        bool has_type = false;
        bool has_style = false;
        // Without a prefixed name the content checks the same wherever it stands, so an
        // equal one need not be checked again.
        bool position_free = false;
        CellValue value;
    };
    static constexpr int k_memo_columns = 256;
    static constexpr int k_memo_ways = 4;
    struct ColumnMemo {
        std::array<CellMemo, k_memo_ways> way;
        int used = 0;
        int next = 0;
    };

    // A cell type as written, without a copy for the usual ones.
    static QString type_text(SheetScanner::Span s, bool present)
    {
        static const QString k_types[]
            = { QString(), QStringLiteral("inlineStr"), QStringLiteral("s"), QStringLiteral("n"),
                  QStringLiteral("str"), QStringLiteral("b"), QStringLiteral("e"), QStringLiteral("d") };
        static const QByteArrayView k_raw[] = { "", "inlineStr", "s", "n", "str", "b", "e", "d" };
        if (!present)
            return k_types[0];
        for (std::size_t i = 1; i < std::size(k_raw); ++i)
            if (s.view() == k_raw[i])
                return k_types[i];
        return SheetScanner::decoded(s, true);
    }

    // 1 to 9 ASCII digits as written, which every reading of the text takes alike.
    static bool plain_number(SheetScanner::Span s, int *out)
    {
        const qsizetype n = s.e - s.b;
        if (n < 1 || n > 9)
            return false;
        int v = 0;
        for (const char *p = s.b; p < s.e; ++p) {
            if (*p < '0' || *p > '9')
                return false;
            v = v * 10 + (*p - '0');
        }
        *out = v;
        return true;
    }

    // A cell reference as written in letters, digits and "$" only.
    static bool plain_ref(SheetScanner::Span s)
    {
        for (const char *p = s.b; p < s.e; ++p) {
            const char c = *p;
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '$'))
                return false;
        }
        return true;
    }

    // How a quick scan ended: the cells all read; something only the full XML reader
    // handles (nothing has been reported then); or, for a piece of a part, a doubt that
    // it was read as one pass over the part would read it.
    enum class Scan { Read, NotHandled, Doubt };

    // A piece of a sheet part for fast_scan_cells: from the row tag at begin, in the
    // state a scanner had there, up to the tag at stop (null: the part's end).
    struct ScanRange {
        const char *begin = nullptr; // null: the part's start, with its declaration
        const char *stop = nullptr;
        const SheetScanner::State *start = nullptr;
        bool at_stop = false; // set when the scan reached stop
        SheetScanner::State end; // the scanner's state there
    };

    // The cells of a worksheet through the quick scanner, or of a piece of it.
    // sink(row, col, value_of) hears of each cell holding a <v> or an <is>; value_of()
    // gives its value or throws for a bad one.
    template <class Sink>
    Scan fast_scan_cells(
        const QString &part, const QByteArray &data, Sink &&sink, ScanRange *range = nullptr) const
    {
        using Span = SheetScanner::Span;
        SheetScanner sc(data);
        bool piece_start = false;
        if (range && range->begin) {
            sc.resume(range->begin, *range->start);
            piece_start = true;
        } else if (!sc.start()) {
            return Scan::NotHandled;
        }
        if (range && range->stop)
            sc.stop_at(range->stop);
        // Up to the stop the scanner reads as one pass would: what fails there is what one
        // pass meets too. Failing at the stop says only that the cut was not a row's own tag.
        const auto failed = [&] { return sc.stopped() ? Scan::Doubt : Scan::NotHandled; };
        int row = 0;
        int col = 0;
        std::vector<ColumnMemo> memo;
        std::vector<Span> pieces;
        for (;;) {
            SheetScanner::Tag t;
            const int got = sc.next(t);
            if (got == 0)
                return Scan::Read;
            if (got == 2) {
                range->at_stop = true;
                range->end = sc.state();
                return Scan::Read;
            }
            if (got < 0)
                return failed();
            if (piece_start) {
                // A piece begins with a numbered row, or the row number before it would count.
                piece_start = false;
                Span r;
                if (t.closing || !same(t.qname, "row") || sc.tag_start() != range->begin
                    || !sc.raw_attr("r", &r) || r.b == r.e)
                    return Scan::Doubt;
            }
            if (t.closing)
                continue;
            if (same(t.name, "row")) {
                Span r;
                int n = 0;
                if (!sc.raw_attr("r", &r) || r.b == r.e) {
                    ++row;
                } else if (plain_number(r, &n)) {
                    if (n < 1 || n > xlsx_detail::max_rows)
                        damaged(part,
                            QStringLiteral("a row is numbered \"%1\"").arg(QLatin1StringView(r.view())));
                    row = n;
                } else {
                    const QString ref = SheetScanner::decoded(r, true);
                    bool ok = false;
                    n = ref.toInt(&ok);
                    if (!ok || n < 1 || n > xlsx_detail::max_rows)
                        damaged(part, QStringLiteral("a row is numbered \"%1\"").arg(ref));
                    row = n;
                }
                col = 0;
                continue;
            }
            if (!same(t.name, "c"))
                continue;
            Span ref, type, style;
            const bool has_ref = sc.raw_attr("r", &ref);
            const bool has_type = sc.raw_attr("t", &type);
            const bool has_style = sc.raw_attr("s", &style);
            if (!has_ref || ref.b == ref.e) {
                ++col;
                if (row < 1)
                    row = 1;
                if (col > xlsx_detail::max_cols)
                    damaged(part, QStringLiteral("row %1 has more cells than a sheet allows").arg(row));
            } else if (plain_ref(ref)
                    ? !xlsx_detail::parse_cell_ref(QLatin1StringView(ref.view()), &row, &col)
                    : !xlsx_detail::parse_cell_ref(SheetScanner::decoded(ref, true), &row, &col)) {
                damaged(part, QStringLiteral("a cell is named \"%1\"").arg(SheetScanner::decoded(ref, true)));
            }
            if (t.empty)
                continue; // neither <v> nor <is>

            // A cell read before in this column, written the same way?
            const char *const content = sc.pos();
            ColumnMemo *column = nullptr;
            CellMemo *seen = nullptr;
            if (col <= k_memo_columns) {
                if (memo.empty())
                    memo.resize(k_memo_columns);
                column = &memo[std::size_t(col - 1)];
                const qsizetype left = sc.end() - content;
                for (int w = 0; w < column->used && !seen; ++w) {
                    CellMemo &m = column->way[std::size_t(w)];
                    const qsizetype n = m.content.size();
                    if (m.has_type == has_type && m.has_style == has_style && m.type == type.view()
                        && m.style == style.view() && left >= n + 2 && content[n] == '<'
                        && content[n + 1] == '/'
                        && std::memcmp(content, m.content.data(), std::size_t(n)) == 0)
                        seen = &m;
                }
            }
            if (seen && seen->position_free) {
                sc.pass_checked(content + seen->content.size());
                SheetScanner::Tag close;
                if (sc.next(close) != 1 || !close.closing)
                    return failed();
            } else {
                bool has_v = false, has_inline = false;
                Span v;
                pieces.clear();
                const char *content_end = nullptr;
                for (;;) {
                    SheetScanner::Tag child;
                    if (sc.next(child) != 1)
                        return failed();
                    if (child.closing) {
                        content_end = sc.tag_start();
                        break; // </c>
                    }
                    if (same(child.name, "v")) {
                        has_v = true;
                        v = Span {}; // <v/> reads as no text at all
                        if (!child.empty && !sc.raw_text_until_close(&v))
                            return failed();
                    } else if (same(child.name, "is")) {
                        has_inline = true;
                        pieces.clear();
                        if (!child.empty && !sc.raw_string_item(&pieces))
                            return failed();
                    } else if (!sc.skip(child)) {
                        return failed();
                    }
                }
                if (!seen) {
                    if (!has_v && !has_inline)
                        continue;
                    const auto value_of = [&]() -> CellValue {
                        const QString type_s = type_text(type, has_type);
                        int style_n = -1;
                        if (has_style && !plain_number(style, &style_n))
                            style_n = SheetScanner::decoded(style, true).toInt();
                        const QString v_text = has_v ? SheetScanner::decoded(v, false) : QString();
                        const QString inline_text = has_inline
                            ? unescaped_cell_text(SheetScanner::decoded_item(pieces))
                            : QString();
                        CellValue value = cell_value(
                            part, row, col, type_s, style_n, has_v, v_text, has_inline, inline_text);
                        if (column) {
                            CellMemo &m = column->way[std::size_t(column->next)];
                            column->next = (column->next + 1) % k_memo_ways;
                            column->used = std::min(column->used + 1, k_memo_ways);
                            const QByteArrayView written(content, content_end - content);
                            m = CellMemo { type.view(), style.view(), written, has_type, has_style,
                                !written.contains(':'), value };
                        }
                        return value;
                    };
                    sink(row, col, value_of);
                    continue;
                }
            }
            sink(row, col, [seen]() -> CellValue { return seen->value; });
        }
    }

    // The cells of a worksheet through the full XML reader, told to sink as fast_scan_cells does.
    template <class Sink> void xml_scan_cells(const QString &part, const QByteArray &data, Sink &&sink) const
    {
        int row = 0;
        int col = 0;
        QXmlStreamReader xml(data);
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            if (xml.name() == u"row") {
                const auto r = xml.attributes().value(QLatin1String("r"));
                if (r.isEmpty()) {
                    ++row;
                } else {
                    bool ok = false;
                    const int n = r.toInt(&ok);
                    if (!ok || n < 1 || n > xlsx_detail::max_rows)
                        damaged(part, QStringLiteral("a row is numbered \"%1\"").arg(r.toString()));
                    row = n;
                }
                col = 0;
                continue;
            }
            if (xml.name() != u"c")
                continue;
            const auto a = xml.attributes();
            const auto ref = a.value(QLatin1String("r"));
            if (ref.isEmpty()) {
                ++col;
                if (row < 1)
                    row = 1;
                if (col > xlsx_detail::max_cols)
                    damaged(part, QStringLiteral("row %1 has more cells than a sheet allows").arg(row));
            } else if (!xlsx_detail::parse_cell_ref(ref, &row, &col)) {
                damaged(part, QStringLiteral("a cell is named \"%1\"").arg(ref.toString()));
            }
            const QString type = a.value(QLatin1String("t")).toString();
            int style = -1;
            if (a.hasAttribute(QLatin1String("s")))
                style = a.value(QLatin1String("s")).toInt();
            bool has_v = false, has_inline = false;
            QString v, inline_text;
            while (xml.readNextStartElement()) {
                if (xml.name() == u"v") {
                    has_v = true;
                    v = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                } else if (xml.name() == u"is") {
                    has_inline = true;
                    bool replaced = false;
                    inline_text = read_string_item(xml, &replaced);
                    if (replaced)
                        sheet_replaced.store(true, std::memory_order_relaxed);
                } else {
                    xml.skipCurrentElement();
                }
            }
            if (xml.hasError())
                break;
            if (has_v || has_inline)
                sink(row, col, [&] {
                    return cell_value(part, row, col, type, style, has_v, v, has_inline, inline_text);
                });
        }
        if (xml.hasError())
            xml_failed(part, xml);
    }

    struct RawCell {
        int row;
        int col;
        CellValue value;
    };

    // The cells of a sheet, or of a piece of it, as a scan tells of them. Only cells holding
    // a value are kept, and only they set the sheet's extent. Files list rows and cells in
    // order, so cells go straight into the grid; the first one out of order (or a second one
    // in the same place) sends them all through a sort.
    struct Cells {
        const Impl *impl;
        const QString *sheet_name;
        int first_row;
        SheetGrid grid;
        std::vector<RawCell> loose; // all cells in file order, once one came out of order
        bool in_order = true;
        int last_row = 0;
        int last_col = 0;
        qint64 stored = 0;
        int max_row = 0;
        int max_col = 0;

        Cells(const Impl *i, const QString *name, int first, qint64 part_bytes)
            : impl(i)
            , sheet_name(name)
            , first_row(first)
        {
            // Room for about as many values as this many bytes hold when every cell has one,
            // so that the grid is not copied as it grows; pages never written cost nothing.
            grid.reserve(std::size_t(std::min<qint64>(part_bytes / 48, i->limits.max_cells)));
        }

        [[noreturn]] void too_many() const
        {
            throw XlsxError(
                QStringLiteral("The sheet \"%1\" is too large to read: it holds more than %2 values.")
                    .arg(*sheet_name)
                    .arg(impl->limits.max_cells));
        }

        template <class ValueOf> void operator()(int row, int col, const ValueOf &value_of)
        {
            if (row < first_row) {
                // Rows above the first one read only widen the sheet; a bad value there
                // is no reason to refuse it.
                bool counts = true;
                try {
                    counts = !value_of().is_empty();
                } catch (const XlsxError &) {
                }
                if (counts)
                    max_col = std::max(max_col, col);
                return;
            }
            CellValue value = value_of();
            if (value.is_empty())
                return;
            if (stored >= impl->limits.max_cells)
                too_many();
            ++stored;
            max_row = std::max(max_row, row);
            max_col = std::max(max_col, col);
            if (in_order && (row > last_row || (row == last_row && col > last_col))) {
                grid.append(row - first_row, col - 1, std::move(value));
                last_row = row;
                last_col = col;
                return;
            }
            make_loose();
            loose.push_back({ row, col, std::move(value) });
        }

        void make_loose()
        {
            if (!in_order)
                return;
            in_order = false;
            for (const SheetRow r : grid.filled_rows())
                for (const SheetCell &c : r.cells())
                    loose.push_back({ r.index() + first_row, c.col + 1, c.value });
            grid = SheetGrid();
        }

        // Adds the cells of the piece that follows in the file, as if one pass had read on.
        void take(Cells &&later)
        {
            stored += later.stored;
            max_row = std::max(max_row, later.max_row);
            max_col = std::max(max_col, later.max_col);
            if (later.stored == 0)
                return;
            if (in_order && later.in_order) {
                const SheetRow head = *later.grid.filled_rows().begin();
                const int row = head.index() + first_row;
                const int col = head.cells().front().col + 1;
                if (row > last_row || (row == last_row && col > last_col)) {
                    grid.append_grid(std::move(later.grid));
                    last_row = later.last_row;
                    last_col = later.last_col;
                    return;
                }
            }
            make_loose();
            later.make_loose();
            loose.insert(loose.end(), std::make_move_iterator(later.loose.begin()),
                std::make_move_iterator(later.loose.end()));
        }

        SheetRows finish() &&
        {
            SheetRows out;
            out.sheet_name = *sheet_name;
            out.first_row = first_row;
            out.column_count = max_col;
            if (max_row < first_row) {
                out.rows.set_extent(0, max_col);
                return out;
            }
            if (in_order) {
                out.rows = std::move(grid);
            } else {
                // A later cell of the same place wins.
                const auto before = [](const RawCell &a, const RawCell &b) {
                    return a.row != b.row ? a.row < b.row : a.col < b.col;
                };
                std::stable_sort(loose.begin(), loose.end(), before);
                out.rows.reserve(loose.size());
                for (std::size_t i = 0; i < loose.size(); ++i) {
                    if (i + 1 < loose.size() && loose[i + 1].row == loose[i].row
                        && loose[i + 1].col == loose[i].col)
                        continue;
                    out.rows.append(loose[i].row - first_row, loose[i].col - 1, std::move(loose[i].value));
                }
            }
            out.rows.set_extent(max_row - first_row + 1, max_col);
            return out;
        }
    };

    // How many pieces a quick scan of this part is split into; 1 for one pass.
    int split_pieces(const QByteArray &data) const
    {
        if (!limits.fast_sheet_scan || data.size() < limits.split_scan_bytes)
            return 1;
        if (!limits.split_scan_cuts.empty())
            return int(limits.split_scan_cuts.size()) + 1;
        if (limits.split_scan_pieces > 0)
            return limits.split_scan_pieces;
        return worker_threads(4);
    }

    // The quick scan of a large part in pieces on threads of their own, cut at row tags.
    // Every piece but the first starts in the state the scanner has at the first row, which
    // is the state at every row of a plain sheet; the piece before it must reach the cut in
    // that same state, or the pieces prove nothing. The pieces' outcomes then count in file
    // order, as one pass meets them: a refusal, or the value cap over the values before it,
    // or something only the full reader handles. Doubt answers leave it to one pass. The
    // attribute count (counted) is heard before any outcome.
    template <class Counted>
    Scan split_scan(const QString &part, const QByteArray &data, int pieces_wanted, Cells *cells,
        const Counted &counted) const
    {
        const char *const begin = data.constData();
        const char *const end = begin + data.size();
        const auto row_tag_from = [&](const char *from) -> const char * {
            while (from < end) {
                const qsizetype i = QByteArrayView(from, end - from).indexOf(QByteArrayView("<row"));
                if (i < 0)
                    return nullptr;
                const char *at = from + i;
                if (at + 4 < end && is_space(at[4]))
                    return at;
                from = at + 4;
            }
            return nullptr;
        };
        const char *const first = row_tag_from(begin);
        if (!first)
            return Scan::Doubt;
        SheetScanner head(data);
        if (!head.start())
            return Scan::Doubt;
        head.stop_at(first);
        SheetScanner::Tag tag;
        int got;
        while ((got = head.next(tag)) == 1) { }
        if (got != 2)
            return Scan::Doubt;
        const SheetScanner::State at_rows = head.state();
        if (at_rows.open.empty() || at_rows.root_closed)
            return Scan::Doubt;

        std::vector<qint64> targets = limits.split_scan_cuts;
        if (targets.empty()) {
            const qint64 from = first - begin;
            for (int k = 1; k < pieces_wanted; ++k)
                targets.push_back(from + (data.size() - from) * k / pieces_wanted);
        }
        std::sort(targets.begin(), targets.end());
        std::vector<const char *> cuts;
        for (const qint64 t : targets) {
            const char *at = row_tag_from(std::max(first, begin + std::clamp<qint64>(t, 0, data.size())));
            if (at && (cuts.empty() || at > cuts.back()))
                cuts.push_back(at);
        }
        if (cuts.empty())
            return Scan::Doubt;

        struct Piece {
            ScanRange range;
            Cells cells;
            Scan scan = Scan::Doubt;
            std::exception_ptr refused; // the sheet refused, with the text for the user
        };
        std::vector<Piece> pieces;
        pieces.reserve(cuts.size() + 1);
        for (std::size_t k = 0; k <= cuts.size(); ++k) {
            ScanRange range;
            range.begin = k == 0 ? nullptr : cuts[k - 1];
            range.stop = k < cuts.size() ? cuts[k] : nullptr;
            range.start = &at_rows;
            const qint64 bytes = (range.stop ? range.stop : end) - (range.begin ? range.begin : begin);
            pieces.push_back(Piece { std::move(range),
                Cells(this, cells->sheet_name, cells->first_row, bytes), Scan::Doubt, nullptr });
        }
        const auto run = [&](Piece &p) noexcept {
            try {
                p.scan = fast_scan_cells(part, data, p.cells, &p.range);
            } catch (const XlsxError &) {
                p.refused = std::current_exception();
            } catch (...) {
                p.scan = Scan::Doubt; // out of memory or the like: one pass decides
            }
        };
        // A piece to a thread; where no thread is to be had, the rest are read here.
        run_in_parallel(pieces.size(), int(pieces.size()), [&](std::size_t k) { run(pieces[k]); });
        counted();
        scan_pieces = int(pieces.size());

        qint64 total = 0;
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            Piece &p = pieces[k];
            if (!p.refused && p.scan == Scan::Doubt)
                return Scan::Doubt;
            if (total + p.cells.stored > limits.max_cells)
                p.cells.too_many(); // one pass stops at the value over the cap, before the rest
            if (p.refused)
                std::rethrow_exception(p.refused);
            if (p.scan == Scan::NotHandled)
                return Scan::NotHandled;
            if (k + 1 < pieces.size() && (!p.range.at_stop || !(p.range.end == at_rows)))
                return Scan::Doubt;
            total += p.cells.stored;
        }
        *cells = std::move(pieces[0].cells);
        for (std::size_t k = 1; k < pieces.size(); ++k)
            cells->take(std::move(pieces[k].cells));
        return Scan::Read;
    }

    SheetRows read_sheet(int index, int first_row) const
    {
        if (index < 0 || index >= int(sheets.size()))
            throw XlsxError(QStringLiteral("The workbook has no sheet number %1.").arg(index + 1));
        const SheetEntry &entry = sheets[std::size_t(index)];
        const auto rel = workbook_rels.constFind(entry.rel_id);
        if (rel == workbook_rels.constEnd())
            damaged(workbook_part, QStringLiteral("the sheet \"%1\" has no part").arg(entry.name));
        if (type_is(rel->type, QLatin1StringView("chartsheet")))
            throw XlsxError(
                QStringLiteral("The sheet \"%1\" is a chart and holds no cells.").arg(entry.name));
        const QString part = rel->target;
        sheet_replaced.store(false);
        const QByteArray data = read_part(part, false, true);
        if (data.isNull())
            damaged(workbook_part,
                QStringLiteral("the part %1 of the sheet \"%2\" is missing").arg(part, entry.name));
        // The attributes of a large sheet are counted beside the quick scan, on a thread of
        // their own; what the count finds comes before any result or refusal of the scan.
        std::exception_ptr count_failed;
        const auto count = [&] {
            try {
                check_attribute_counts(part, data);
            } catch (...) {
                count_failed = std::current_exception();
            }
        };
        std::thread counting;
        if (data.size() >= (256 << 10)) {
            try {
                counting = std::thread(count);
            } catch (const std::system_error &) {
                count(); // no thread to be had: counted first, as for every other part
            }
        } else {
            count(); // a small part: not worth a thread
        }
        const auto counted = [&] {
            if (counting.joinable())
                counting.join();
            if (count_failed)
                std::rethrow_exception(count_failed);
        };
        const auto joined = qScopeGuard([&] {
            if (counting.joinable())
                counting.join();
        });

        // The quick scanner reads what spreadsheet programs write; anything it does not
        // handle goes through the full XML reader, from the start.
        Cells cells(this, &entry.name, first_row, 0);
        Scan scan = Scan::NotHandled;
        try {
            if (limits.fast_sheet_scan) {
                const int pieces = split_pieces(data);
                scan = pieces > 1 ? split_scan(part, data, pieces, &cells, counted) : Scan::Doubt;
                if (scan == Scan::Doubt) {
                    scan_pieces = 1;
                    cells = Cells(this, &entry.name, first_row, data.size());
                    scan = fast_scan_cells(part, data, cells);
                }
            }
        } catch (...) {
            counted();
            throw;
        }
        counted();
        if (scan != Scan::Read) {
            scan_pieces = 0;
            cells = Cells(this, &entry.name, first_row, data.size());
            xml_scan_cells(part, data, cells);
        }
        SheetRows out = std::move(cells).finish();
        out.replaced_characters = shared_replaced || sheet_replaced.load();
        if (progress) {
            progress_done = progress_total - 1;
            tell_progress(1);
        }
        return out;
    }
};

XlsxReader::XlsxReader(const QString &path, const XlsxReadLimits &limits, Progress progress)
    : d(std::make_unique<Impl>())
{
    d->limits = limits;
    d->progress = std::move(progress);
    d->open_path(path);
}

XlsxReader::XlsxReader(QIODevice *device, const XlsxReadLimits &limits, Progress progress)
    : d(std::make_unique<Impl>())
{
    d->limits = limits;
    d->progress = std::move(progress);
    d->open_device(device);
}

XlsxReader::~XlsxReader() = default;

QStringList XlsxReader::sheet_names() const
{
    QStringList names;
    for (const SheetEntry &e : d->sheets)
        names.append(e.name);
    return names;
}

int XlsxReader::active_sheet() const
{
    return d->active;
}

bool XlsxReader::uses_1904_dates() const
{
    return d->date1904;
}

int XlsxReader::scan_pieces() const
{
    return d->scan_pieces;
}

SheetRows XlsxReader::read_sheet(int index, int first_row) const
{
    return d->read_sheet(index, std::max(first_row, 1));
}

SheetRows read_active_sheet(const QString &path, const Progress &progress)
{
    const XlsxReader reader(path, {}, progress);
    return reader.read_sheet(reader.active_sheet(), 2);
}

} // namespace tmu
