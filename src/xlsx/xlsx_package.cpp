#include "xlsx_reader_impl.h"

#include <QDir>
#include <QFileInfo>
#include <QXmlStreamReader>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>

namespace tmu {

using xlsx_detail::k_max_attributes;
using xlsx_detail::type_is;

namespace {

    const QLatin1StringView k_main_ns("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
    const QLatin1StringView k_strict_main_ns("http://purl.oclc.org/ooxml/spreadsheetml/main");

    bool is_main_ns(QStringView ns)
    {
        // Hand-made parts without a namespace count too.
        return ns.isEmpty() || ns == k_main_ns || ns == k_strict_main_ns;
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

    // The bytes that matter while counting a tag's attributes: quotes, "=", and its end.
    constexpr auto k_tag_mark = [] {
        std::array<bool, 256> t {};
        for (const char c : { '"', '\'', '=', '<', '>' })
            t[uchar(c)] = true;
        return t;
    }();

} // namespace

// The unpacked size a part's zip entry states; 0 for a missing part.
qint64 XlsxReader::Impl::stated_size(const QString &part) const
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

void XlsxReader::Impl::index_entries()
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
            throw XlsxError(QStringLiteral("The workbook is too large to read: it holds more than %1 parts.")
                                .arg(limits.max_parts));
        r = unzGoToNextFile(zf);
    }
}

[[noreturn]] void XlsxReader::Impl::too_large(const QString &part) const
{
    throw XlsxError(QStringLiteral("The workbook is too large to read: %1 unpacks to more than %2 MB.")
                        .arg(part)
                        .arg(limits.max_part_bytes / (1024 * 1024)));
}

// The unpacked bytes of a part, or a null array when the archive lacks it.
// check false leaves check_attribute_counts to the caller.
// counted: the part's bytes go to the progress.
QByteArray XlsxReader::Impl::read_part(const QString &part, bool check, bool counted) const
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
void XlsxReader::Impl::check_attribute_counts(const QString &part, const QByteArray &data) const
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
                    damaged(
                        part, QStringLiteral("an element has more than %1 attributes").arg(max_attributes));
                ++p;
            } else {
                break; // '<' or '>' ends the tag
            }
        }
    }
}

[[noreturn]] void XlsxReader::Impl::xml_failed(const QString &part, const QXmlStreamReader &xml) const
{
    damaged(part, QStringLiteral("%1 at line %2").arg(xml.errorString()).arg(xml.lineNumber()));
}

QHash<QString, XlsxReader::Impl::Relationship> XlsxReader::Impl::read_rels(const QString &source_part) const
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

void XlsxReader::Impl::open_path(const QString &path)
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
        throw XlsxError(QStringLiteral("The file \"%1\" is too large to read as a workbook: it holds more "
                                       "than %2 MB.")
                            .arg(shown)
                            .arg(limits.max_file_bytes / (1024 * 1024)));
    open_device(file.get());
}

void XlsxReader::Impl::open_device(QIODevice *dev)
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
        throw XlsxError(
            QStringLiteral("The file is damaged or not an .xlsx workbook: its zip archive cannot be read."));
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
        progress_total = std::max<qint64>(1, stated_size(sst_part) + stated_size(styles_part) + 2 * sheet);
        tell_progress(0);
    }
    if (!sst_part.isEmpty())
        parse_shared_strings(sst_part, read_part(sst_part, true, true));
    if (!styles_part.isEmpty())
        parse_styles(styles_part, read_part(styles_part, true, true));
}

void XlsxReader::Impl::parse_workbook(const QByteArray &data)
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

} // namespace tmu
