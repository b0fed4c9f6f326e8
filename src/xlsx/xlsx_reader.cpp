#include "xlsx_reader.h"

#include "cell_ref.h"
#include "date_serial.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <unzip.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

namespace tmu {

using xlsx_detail::cell_name;

namespace {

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
    // names them; "/x" is rooted at the archive.
    QString resolve_target(const QString &source_part, const QString &target)
    {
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

    // Texts in the file escape control characters as _xHHHH_ (and "_" itself as _x005F_).
    QString unescape_xstring(const QString &s)
    {
        if (!s.contains(QLatin1String("_x")))
            return s;
        QString out;
        out.reserve(s.size());
        qsizetype i = 0;
        while (i < s.size()) {
            if (s[i] == u'_' && i + 6 < s.size() && s[i + 1] == u'x' && s[i + 6] == u'_') {
                bool ok = false;
                const ushort code = s.mid(i + 2, 4).toUShort(&ok, 16);
                if (ok) {
                    out += QChar(code);
                    i += 7;
                    continue;
                }
            }
            out += s[i];
            ++i;
        }
        return out;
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

    // Built-in number formats that show dates or times.
    bool builtin_is_date(int id)
    {
        return (id >= 14 && id <= 22) || (id >= 45 && id <= 47);
    }

    // A custom format shows a date when it holds d, m, y, h or s outside quoted
    // text, bracketed parts ([Red], [$-409]) and escaped characters.
    bool format_code_is_date(const QString &code)
    {
        bool in_quotes = false;
        int bracket = 0;
        for (qsizetype i = 0; i < code.size(); ++i) {
            const QChar c = code[i];
            if (in_quotes) {
                if (c == u'"')
                    in_quotes = false;
                continue;
            }
            if (bracket > 0) {
                if (c == u']')
                    --bracket;
                continue;
            }
            switch (c.unicode()) {
            case u'"':
                in_quotes = true;
                break;
            case u'[':
                ++bracket;
                break;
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
                    return true;
                default:
                    break;
                }
            }
        }
        return false;
    }

    struct ZipCloser {
        void operator()(void *zf) const
        {
            if (zf)
                unzClose(zf);
        }
    };

    // Forward-only scanner over a worksheet's XML, for the few elements that hold cells.
    // Prefixed names ("x:c") are taken by their local name, as the XML reader does. Every
    // step answers false on text it does not handle (a DOCTYPE, CDATA, child elements
    // inside a value), and the caller then falls back to the full XML reader.
    class SheetScanner {
    public:
        struct Tag {
            QByteArrayView name; // local name
            QByteArrayView qname; // as written, for matching the end tag
            bool closing = false;
            bool empty = false; // <x/>
            const char *attrs = nullptr;
            const char *attrs_end = nullptr;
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
            else if (end_ - p_ >= 2 && (uchar(p_[0]) == 0xFE || uchar(p_[0]) == 0xFF))
                return false;
            return true;
        }

        // The next tag, passing over text, comments and processing instructions. Returns
        // 1 with a tag, 0 at the end of the text, -1 on something not handled.
        int next(Tag &t)
        {
            for (;;) {
                while (p_ < end_ && *p_ != '<')
                    ++p_;
                if (p_ >= end_)
                    return open_.empty() ? 0 : -1;
                if (p_ + 1 < end_ && p_[1] == '?') {
                    const char *q = find("?>");
                    if (!q)
                        return -1;
                    const QByteArrayView decl(p_, q - p_);
                    if (decl.contains("encoding") && !decl.contains("UTF-8") && !decl.contains("utf-8"))
                        return -1;
                    p_ = q + 2;
                    continue;
                }
                if (end_ - p_ >= 4 && std::memcmp(p_, "<!--", 4) == 0) {
                    const char *q = find("-->");
                    if (!q)
                        return -1;
                    p_ = q + 3;
                    continue;
                }
                if (p_ + 1 < end_ && p_[1] == '!')
                    return -1;
                return read_tag(t) && nest(t) ? 1 : -1;
            }
        }

        // Attribute `want` of t: 1 found (decoded into out), 0 absent, -1 not handled.
        static int attr(const Tag &t, QByteArrayView want, QString *out)
        {
            const char *a = t.attrs;
            while (a < t.attrs_end) {
                while (a < t.attrs_end && is_space(*a))
                    ++a;
                if (a >= t.attrs_end)
                    break;
                const char *n = a;
                while (a < t.attrs_end && *a != '=' && !is_space(*a))
                    ++a;
                const QByteArrayView name(n, a - n);
                while (a < t.attrs_end && is_space(*a))
                    ++a;
                if (a >= t.attrs_end || *a != '=')
                    return -1;
                ++a;
                while (a < t.attrs_end && is_space(*a))
                    ++a;
                if (a >= t.attrs_end || (*a != '"' && *a != '\''))
                    return -1;
                const char q = *a++;
                const char *v = a;
                while (a < t.attrs_end && *a != q)
                    ++a;
                if (a >= t.attrs_end)
                    return -1;
                if (name == want)
                    return decode(v, a, out) ? 1 : -1;
                ++a;
            }
            return 0;
        }

        // The character data of the element whose start tag was just read, up to its end tag.
        bool text_until_close(QString *out)
        {
            const char *t = p_;
            while (p_ < end_ && *p_ != '<')
                ++p_;
            if (end_ - p_ < 2 || p_[1] != '/')
                return false;
            if (!decode(t, p_, out))
                return false;
            Tag close;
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
            QString piece;
            out->clear();
            for (;;) {
                Tag t;
                if (next(t) != 1)
                    return false;
                if (t.closing)
                    return true;
                if (t.name == "t") {
                    if (!t.empty) {
                        if (!text_until_close(&piece))
                            return false;
                        *out += piece;
                    }
                } else if (t.name == "r" && !t.empty) {
                    for (;;) {
                        Tag rt;
                        if (next(rt) != 1)
                            return false;
                        if (rt.closing)
                            break;
                        if (rt.name == "t" && !rt.empty) {
                            if (!text_until_close(&piece))
                                return false;
                            *out += piece;
                        } else if (!skip(rt)) {
                            return false;
                        }
                    }
                } else if (!skip(t)) {
                    return false;
                }
            }
        }

    private:
        static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

        const char *find(const char *what) const
        {
            const QByteArrayView rest(p_, end_ - p_);
            const qsizetype i = rest.indexOf(QByteArrayView(what));
            return i < 0 ? nullptr : p_ + i;
        }

        bool read_tag(Tag &t)
        {
            ++p_; // '<'
            t = Tag {};
            if (p_ < end_ && *p_ == '/') {
                t.closing = true;
                ++p_;
            }
            const char *n = p_;
            while (p_ < end_ && !is_space(*p_) && *p_ != '>' && *p_ != '/')
                ++p_;
            if (p_ == n)
                return false;
            const QByteArrayView name(n, p_ - n);
            t.qname = name;
            const qsizetype colon = name.indexOf(':');
            t.name = colon >= 0 ? name.sliced(colon + 1) : name;
            t.attrs = p_;
            char quote = 0;
            for (; p_ < end_; ++p_) {
                if (quote) {
                    if (*p_ == quote)
                        quote = 0;
                } else if (*p_ == '"' || *p_ == '\'') {
                    quote = *p_;
                } else if (*p_ == '>') {
                    break;
                }
            }
            if (p_ >= end_)
                return false;
            t.attrs_end = p_;
            if (p_ > t.attrs && p_[-1] == '/') {
                t.empty = true;
                --t.attrs_end;
            }
            ++p_;
            return true;
        }

        // UTF-8 text with the five named entities and character references.
        static bool decode(const char *b, const char *e, QString *out)
        {
            const char *amp = static_cast<const char *>(std::memchr(b, '&', std::size_t(e - b)));
            if (!amp) {
                *out = QString::fromUtf8(b, e - b);
                return true;
            }
            QByteArray buf;
            buf.reserve(e - b);
            while (b < e) {
                if (*b != '&') {
                    buf += *b++;
                    continue;
                }
                const char *semi = static_cast<const char *>(std::memchr(b, ';', std::size_t(e - b)));
                if (!semi)
                    return false;
                const QByteArrayView ent(b + 1, semi - b - 1);
                if (ent == "lt")
                    buf += '<';
                else if (ent == "gt")
                    buf += '>';
                else if (ent == "amp")
                    buf += '&';
                else if (ent == "quot")
                    buf += '"';
                else if (ent == "apos")
                    buf += '\'';
                else if (ent.startsWith('#')) {
                    bool ok = false;
                    const uint code = ent.startsWith("#x") ? ent.sliced(2).toByteArray().toUInt(&ok, 16)
                                                           : ent.sliced(1).toByteArray().toUInt(&ok, 10);
                    if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000))
                        return false;
                    const char32_t cp = char32_t(code);
                    buf += QString::fromUcs4(&cp, 1).toUtf8();
                } else {
                    return false;
                }
                b = semi + 1;
            }
            *out = QString::fromUtf8(buf);
            return true;
        }

        // Keeps the open elements; an end tag must close the innermost one.
        bool nest(const Tag &t)
        {
            if (t.closing) {
                if (open_.empty() || open_.back() != t.qname)
                    return false;
                open_.pop_back();
            } else if (!t.empty) {
                open_.push_back(t.qname);
            }
            return true;
        }

        const char *p_;
        const char *end_;
        std::vector<QByteArrayView> open_;
    };

} // namespace

struct XlsxReader::Impl {
    QString path;
    XlsxReadLimits limits;
    std::unique_ptr<void, ZipCloser> zip;

    QString workbook_part;
    std::vector<SheetEntry> sheets;
    QHash<QString, Relationship> workbook_rels;
    int active = 0;
    bool date1904 = false;
    QStringList shared_strings;
    std::vector<bool> xf_is_date;

    [[noreturn]] void damaged(const QString &part, const QString &why) const
    {
        throw XlsxError(QStringLiteral("The workbook is damaged: %1 (in %2).").arg(why, part));
    }

    bool has_part(const QString &part) const
    {
        return unzLocateFile(zip.get(), part.toUtf8().constData(), 2) == UNZ_OK;
    }

    // The unpacked bytes of a part, or a null array when the archive lacks it.
    QByteArray read_part(const QString &part) const
    {
        void *zf = zip.get();
        if (unzLocateFile(zf, part.toUtf8().constData(), 2) != UNZ_OK)
            return QByteArray();
        unz_file_info64 info {};
        if (unzGetCurrentFileInfo64(zf, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            damaged(part, QStringLiteral("its zip entry cannot be read"));
        const auto too_large = [&] {
            throw XlsxError(
                QStringLiteral("The workbook is too large to read: %1 unpacks to more than %2 MB.")
                    .arg(part)
                    .arg(limits.max_part_bytes / (1024 * 1024)));
        };
        if (info.uncompressed_size > quint64(limits.max_part_bytes))
            too_large();
        if (unzOpenCurrentFile(zf) != UNZ_OK)
            damaged(part, QStringLiteral("its zip entry cannot be opened"));
        QByteArray data;
        data.reserve(qsizetype(info.uncompressed_size));
        char buf[65536];
        for (;;) {
            const int n = unzReadCurrentFile(zf, buf, sizeof buf);
            if (n < 0) {
                unzCloseCurrentFile(zf);
                damaged(part, QStringLiteral("its compressed data is corrupt"));
            }
            if (n == 0)
                break;
            // The stored size may lie; count what really comes out.
            if (data.size() + n > limits.max_part_bytes) {
                unzCloseCurrentFile(zf);
                too_large();
            }
            data.append(buf, n);
        }
        if (unzCloseCurrentFile(zf) != UNZ_OK)
            damaged(part, QStringLiteral("its checksum does not match"));
        if (data.isNull())
            data = QByteArray("");
        return data;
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

    void open(const QString &file_path)
    {
        path = file_path;
        QFile f(path);
        if (!QFileInfo::exists(path))
            throw XlsxError(
                QStringLiteral("The file \"%1\" does not exist.").arg(QDir::toNativeSeparators(path)));
        if (!f.open(QIODevice::ReadOnly))
            throw XlsxError(QStringLiteral("The file \"%1\" cannot be opened: %2")
                                .arg(QDir::toNativeSeparators(path), f.errorString()));
        const QByteArray magic = f.read(8);
        f.close();
        if (magic.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
            throw XlsxError(
                QStringLiteral("The file is an old-format Excel workbook (.xls) or a password-protected "
                               "one; save it as an unprotected .xlsx workbook and try again."));
        if (!magic.startsWith("PK"))
            throw XlsxError(QStringLiteral("The file is not an .xlsx workbook."));

        zip.reset(unzOpen64(QFile::encodeName(path).constData()));
        if (!zip)
            throw XlsxError(QStringLiteral(
                "The file is damaged or not an .xlsx workbook: its zip archive cannot be read."));

        // The package's root relationships name the workbook part.
        const QHash<QString, Relationship> root = read_rels(QString());
        for (const Relationship &r : root) {
            if (type_is(r.type, QLatin1StringView("officeDocument")))
                workbook_part = r.target;
        }
        if (workbook_part.isEmpty() || !has_part(workbook_part))
            workbook_part = QStringLiteral("xl/workbook.xml");
        const QByteArray wb = read_part(workbook_part);
        if (wb.isNull())
            throw XlsxError(QStringLiteral("The file is a zip archive but not an .xlsx workbook."));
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
        if (!sst_part.isEmpty())
            parse_shared_strings(sst_part, read_part(sst_part));
        if (!styles_part.isEmpty())
            parse_styles(styles_part, read_part(styles_part));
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
    static QString read_string_item(QXmlStreamReader &xml)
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
        return unescape_xstring(text);
    }

    void parse_shared_strings(const QString &part, const QByteArray &data)
    {
        if (data.isNull())
            damaged(part, QStringLiteral("the shared strings part is missing"));
        QXmlStreamReader xml(data);
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == u"si")
                shared_strings.append(read_string_item(xml));
        }
        if (xml.hasError())
            xml_failed(part, xml);
    }

    void parse_styles(const QString &part, const QByteArray &data)
    {
        if (data.isNull())
            return; // without styles every number is a plain number
        QHash<int, bool> custom_is_date;
        std::vector<int> xf_formats;
        QXmlStreamReader xml(data);
        int depth_in_cell_xfs = 0;
        int depth = 0;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isEndElement()) {
                if (depth_in_cell_xfs == depth)
                    depth_in_cell_xfs = 0;
                --depth;
                continue;
            }
            if (!xml.isStartElement())
                continue;
            ++depth;
            const auto a = xml.attributes();
            if (xml.name() == u"numFmt") {
                custom_is_date.insert(a.value(QLatin1String("numFmtId")).toInt(),
                    format_code_is_date(a.value(QLatin1String("formatCode")).toString()));
            } else if (xml.name() == u"cellXfs") {
                depth_in_cell_xfs = depth;
            } else if (xml.name() == u"xf" && depth_in_cell_xfs > 0 && depth == depth_in_cell_xfs + 1) {
                xf_formats.push_back(a.value(QLatin1String("numFmtId")).toInt());
            }
        }
        if (xml.hasError())
            xml_failed(part, xml);
        xf_is_date.reserve(xf_formats.size());
        for (int id : xf_formats) {
            const auto it = custom_is_date.constFind(id);
            xf_is_date.push_back(it != custom_is_date.constEnd() ? it.value() : builtin_is_date(id));
        }
    }

    struct RawCell {
        int row;
        int col;
        CellValue value;
    };

    CellValue cell_value(const QString &part, int row, int col, const QString &type, int style, bool has_v,
        const QString &v, bool has_inline, const QString &inline_text) const
    {
        const auto bad = [&](const QString &what) {
            damaged(part, QStringLiteral("cell %1 holds \"%2\", %3").arg(cell_name(row, col), v, what));
        };
        if (type == u"inlineStr")
            return has_inline ? CellValue(inline_text)
                              : (has_v ? CellValue(unescape_xstring(v)) : CellValue());
        if (!has_v)
            return CellValue(); // e.g. a formula whose result was never saved
        if (type == u"s") {
            bool ok = false;
            const int idx = v.trimmed().toInt(&ok);
            if (!ok || idx < 0 || idx >= shared_strings.size())
                bad(QStringLiteral("which is not a valid shared string index"));
            return CellValue(shared_strings.at(idx));
        }
        if (type == u"str")
            return CellValue(unescape_xstring(v));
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
        if (type == u"d") {
            QDateTime dt = QDateTime::fromString(v.trimmed(), Qt::ISODateWithMs);
            if (!dt.isValid())
                bad(QStringLiteral("which is not a date"));
            dt.setTimeZone(QTimeZone::utc());
            return CellValue(dt);
        }
        if (!type.isEmpty() && type != u"n")
            damaged(
                part, QStringLiteral("cell %1 has the unknown type \"%2\"").arg(cell_name(row, col), type));
        const QString t = v.trimmed();
        if (t.isEmpty())
            return CellValue();
        CellValue num;
        if (!parse_number(t, &num))
            bad(QStringLiteral("which is not a number"));
        if (style >= 0 && style < int(xf_is_date.size()) && xf_is_date[std::size_t(style)]) {
            const QDateTime dt = xlsx_detail::date_from_serial(num.number(), date1904);
            if (dt.isValid())
                return CellValue(dt);
        }
        return num;
    }

    using CellSink = std::function<void(int row, int col, const QString &type, int style, bool has_v,
        const QString &v, bool has_inline, const QString &inline_text)>;

    // The cells of a worksheet through the quick scanner; false when the text holds
    // something only the full XML reader handles (nothing has been reported then).
    bool fast_scan_cells(const QString &part, const QByteArray &data, const CellSink &sink) const
    {
        SheetScanner sc(data);
        if (!sc.start())
            return false;
        int row = 0;
        int col = 0;
        QString ref, type, style_text, v, inline_text;
        for (;;) {
            SheetScanner::Tag t;
            const int got = sc.next(t);
            if (got == 0)
                return true;
            if (got < 0)
                return false;
            if (t.closing)
                continue;
            if (t.name == "row") {
                const int has_r = SheetScanner::attr(t, "r", &ref);
                if (has_r < 0)
                    return false;
                if (has_r == 0 || ref.isEmpty()) {
                    ++row;
                } else {
                    bool ok = false;
                    const int n = ref.toInt(&ok);
                    if (!ok || n < 1 || n > xlsx_detail::max_rows)
                        damaged(part, QStringLiteral("a row is numbered \"%1\"").arg(ref));
                    row = n;
                }
                col = 0;
                continue;
            }
            if (t.name != "c")
                continue;
            const int has_ref = SheetScanner::attr(t, "r", &ref);
            const int has_type = SheetScanner::attr(t, "t", &type);
            const int has_style = SheetScanner::attr(t, "s", &style_text);
            if (has_ref < 0 || has_type < 0 || has_style < 0)
                return false;
            if (has_ref == 0 || ref.isEmpty()) {
                ++col;
                if (row < 1)
                    row = 1;
                if (col > xlsx_detail::max_cols)
                    damaged(part, QStringLiteral("row %1 has more cells than a sheet allows").arg(row));
            } else if (!xlsx_detail::parse_cell_ref(ref, &row, &col)) {
                damaged(part, QStringLiteral("a cell is named \"%1\"").arg(ref));
            }
            if (has_type == 0)
                type.clear();
            const int style = has_style == 1 ? style_text.toInt() : -1;
            bool has_v = false, has_inline = false;
            v.clear();
            inline_text.clear();
            if (!t.empty) {
                for (;;) {
                    SheetScanner::Tag child;
                    if (sc.next(child) != 1)
                        return false;
                    if (child.closing)
                        break; // </c>
                    if (child.name == "v") {
                        has_v = true;
                        if (!child.empty && !sc.text_until_close(&v))
                            return false;
                    } else if (child.name == "is") {
                        has_inline = true;
                        if (!child.empty) {
                            if (!sc.string_item(&inline_text))
                                return false;
                            inline_text = unescape_xstring(inline_text);
                        }
                    } else if (!sc.skip(child)) {
                        return false;
                    }
                }
            }
            sink(row, col, type, style, has_v, v, has_inline, inline_text);
        }
    }

    // The cells of a worksheet through the full XML reader.
    void xml_scan_cells(const QString &part, const QByteArray &data, const CellSink &sink) const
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
                    inline_text = read_string_item(xml);
                } else {
                    xml.skipCurrentElement();
                }
            }
            if (xml.hasError())
                break;
            sink(row, col, type, style, has_v, v, has_inline, inline_text);
        }
        if (xml.hasError())
            xml_failed(part, xml);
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
        const QByteArray data = read_part(part);
        if (data.isNull())
            damaged(workbook_part,
                QStringLiteral("the part %1 of the sheet \"%2\" is missing").arg(part, entry.name));

        std::vector<RawCell> cells;
        int max_row = 0;
        int max_col = 0;
        const CellSink sink = [&](int row, int col, const QString &type, int style, bool has_v,
                                  const QString &v, bool has_inline, const QString &inline_text) {
            max_row = std::max(max_row, row);
            max_col = std::max(max_col, col);
            if (row >= first_row) {
                CellValue value = cell_value(part, row, col, type, style, has_v, v, has_inline, inline_text);
                if (!value.is_empty())
                    cells.push_back({ row, col, std::move(value) });
            }
        };
        // The quick scanner reads what spreadsheet programs write; anything it does not
        // handle goes through the full XML reader, from the start.
        if (!limits.fast_sheet_scan || !fast_scan_cells(part, data, sink)) {
            cells.clear();
            max_row = max_col = 0;
            xml_scan_cells(part, data, sink);
        }

        SheetRows out;
        out.sheet_name = entry.name;
        out.first_row = first_row;
        out.column_count = max_col;
        if (max_row < first_row)
            return out;
        const qint64 n_rows = qint64(max_row) - first_row + 1;
        if (n_rows * std::max(max_col, 1) > limits.max_cells)
            throw XlsxError(QStringLiteral("The sheet \"%1\" is too large to read: its cells reach %2.")
                                .arg(entry.name, cell_name(max_row, max_col)));
        out.rows.assign(std::size_t(n_rows), std::vector<CellValue>(std::size_t(max_col)));
        for (RawCell &c : cells)
            out.rows[std::size_t(c.row - first_row)][std::size_t(c.col - 1)] = std::move(c.value);
        return out;
    }
};

XlsxReader::XlsxReader(const QString &path, const XlsxReadLimits &limits)
    : d(std::make_unique<Impl>())
{
    d->limits = limits;
    d->open(path);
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

SheetRows XlsxReader::read_sheet(int index, int first_row) const
{
    return d->read_sheet(index, std::max(first_row, 1));
}

SheetRows read_active_sheet(const QString &path)
{
    const XlsxReader reader(path);
    return reader.read_sheet(reader.active_sheet(), 2);
}

} // namespace tmu
