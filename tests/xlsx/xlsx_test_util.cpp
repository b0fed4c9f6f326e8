/*
 * Builds small xlsx archives from hand-made parts for tests and reads archives back to check what
 * they hold. A Book passes through book_parts, which writes the XML of its parts, and then through
 * zip_bytes, which packs them, before save_book puts the result on disk. On the reading side,
 * look_of and cell_format_count fetch parts with unzip_part and stream through the XML, while
 * element_attr takes XML already in memory. The functions share no state, so they can be called in
 * any order once the archive exists.
 */
#include "xlsx_test_util.h"

#include <QFile>
#include <QTemporaryFile>
#include <QXmlStreamReader>

#include <unzip.h>
#include <zip.h>

#include <vector>

namespace xlsx_test {

// The zip library writes to a named file here, so the archive goes through a temporary file and is
// read back. Entries keep the order of the list.
QByteArray zip_bytes(const Parts &parts)
{
    // Must live until the bytes are read: its destructor deletes the file.
    QTemporaryFile tmp;
    if (!tmp.open())
        qFatal("no temporary file");
    // Opening the temporary file is what creates its unique name, so the name is taken after
    // open(). The handle is then closed so that the zip library can write the file itself.
    const QByteArray name = QFile::encodeName(tmp.fileName());
    tmp.close();
    zipFile zf = zipOpen64(name.constData(), APPEND_STATUS_CREATE);
    for (const auto &[part, data] : parts) {
        // Zeroed so that no indeterminate date or attribute values reach the entry header.
        zip_fileinfo zi {};
        zipOpenNewFileInZip64(zf, part.toUtf8().constData(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
            Z_DEFAULT_COMPRESSION, 0);
        zipWriteInFileInZip(zf, data.constData(), unsigned(data.size()));
        zipCloseFileInZip(zf);
    }
    // Writes the central directory, so the file is a readable archive only after this call.
    zipClose(zf, nullptr);
    QFile f(tmp.fileName());
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Null and empty differ in the result: null means that the archive or the part could not be
// opened, empty that the part exists with no content.
QByteArray unzip_part(const QString &path, const QString &part)
{
    unzFile zf = unzOpen64(QFile::encodeName(path).constData());
    if (!zf)
        return QByteArray();
    QByteArray out;
    // The 1 asks for a case-sensitive match, so "xl/Styles.xml" does not find "xl/styles.xml".
    if (unzLocateFile(zf, part.toUtf8().constData(), 1) == UNZ_OK && unzOpenCurrentFile(zf) == UNZ_OK) {
        // Empty but not null, which marks the part as found even if the loop appends nothing.
        out = QByteArray("");
        char buf[8192];
        int n;
        // Zero means the end of the part and a negative value an error; both end the loop. A part
        // of 10000 bytes arrives as 8192 and then 1808.
        while ((n = unzReadCurrentFile(zf, buf, sizeof buf)) > 0)
            out.append(buf, n);
        unzCloseCurrentFile(zf);
    }
    unzClose(zf);
    return out;
}

QByteArray book_bytes(const Book &book)
{
    return zip_bytes(book_parts(book));
}

QString save_book(const QString &path, const Book &book)
{
    QFile f(path);
    const QByteArray bytes = book_bytes(book);
    // A short write counts as failure too, so a test does not go on with a truncated workbook.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write a workbook fixture");
    return path;
}

// The content types, the workbook relationships and the sheet list grow side by side, because a
// part's path and relationship id must agree wherever they appear. Optional parts are chosen by
// isNull(), so an empty but non-null shared_strings still yields an <sst> with nothing in it.
Parts book_parts(const Book &book)
{
    const QByteArray main_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const QByteArray rel_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    Parts parts;
    QByteArray types
        = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
          "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
          "<Default Extension=\"rels\" "
          "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
          "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
          "<Override PartName=\"/xl/workbook.xml\" "
          "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
    QByteArray wb_rels
        = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    QByteArray sheets;
    for (int i = 0; i < book.sheets.size(); ++i) {
        // Numbers start at 1: the sheet at index 0 gets sheetId 1, rId1 and sheet1.xml.
        const QByteArray n = QByteArray::number(i + 1);
        // The name is inserted as it stands, so characters special to XML must come already
        // escaped.
        sheets += "<sheet name=\"" + book.sheets[i].first.toUtf8() + "\" sheetId=\"" + n + "\" r:id=\"rId" + n
            + "\"/>";
        wb_rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + rel_ns
            + "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
        types += "<Override PartName=\"/xl/worksheets/sheet" + n
            + ".xml\" "
              "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
        // whole_first_sheet replaces only the part's content. The book still needs an entry in
        // sheets to supply the name, and that entry's own content is then ignored.
        parts.append({ "xl/worksheets/sheet" + n + ".xml",
            i == 0 && !book.whole_first_sheet.isNull()
                ? book.whole_first_sheet
                : "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"" + main_ns + "\" xmlns:r=\""
                    + rel_ns + "\"><sheetData>" + book.sheets[i].second + "</sheetData></worksheet>" });
    }
    if (!book.shared_strings.isNull()) {
        // The letter suffix keeps this id, like rIdT below, apart from the numbered sheet ids.
        wb_rels += "<Relationship Id=\"rIdS\" Type=\"" + rel_ns
            + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
        types += "<Override PartName=\"/xl/sharedStrings.xml\" "
                 "ContentType=\"application/"
                 "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>";
        // Leaving out the part keeps the relationship and the content type above, which gives a
        // workbook that points at an absent part.
        if (!book.shared_strings_part_missing)
            parts.append({ "xl/sharedStrings.xml",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst xmlns=\"" + main_ns + "\">"
                    + book.shared_strings + "</sst>" });
    }
    if (!book.styles.isNull()) {
        wb_rels += "<Relationship Id=\"rIdT\" Type=\"" + rel_ns + "/styles\" Target=\"styles.xml\"/>";
        types += "<Override PartName=\"/xl/styles.xml\" "
                 "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
        parts.append({ "xl/styles.xml", book.styles });
    }
    wb_rels += "</Relationships>";
    types += "</Types>";
    // The children of <workbook> follow the schema's order: workbookPr, bookViews, sheets, then
    // the tail.
    QByteArray wb = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"" + main_ns + "\" xmlns:r=\""
        + rel_ns + "\">";
    if (book.date1904)
        wb += "<workbookPr date1904=\"1\"/>";
    // activeTab counts from 0, unlike sheetId, so 0 is a real choice and only a negative value
    // leaves the element out.
    if (book.active >= 0)
        wb += "<bookViews><workbookView activeTab=\"" + QByteArray::number(book.active) + "\"/></bookViews>";
    wb += "<sheets>" + sheets + "</sheets>" + book.workbook_tail + "</workbook>";

    // Each prepend goes in front of the last, so the final order is content types, package
    // relationships, workbook, workbook relationships, then the parts appended above.
    parts.prepend({ "xl/_rels/workbook.xml.rels", wb_rels });
    parts.prepend({ "xl/workbook.xml", wb });
    parts.prepend({ "_rels/.rels",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\""
            + rel_ns
            + "/officeDocument\" Target=\"xl/workbook.xml\"/>"
              "</Relationships>" });
    parts.prepend({ "[Content_Types].xml", types });
    return parts;
}

// A cell selects the extra format with s="1"; index 0 stays plain. With id 14 and no code, the
// second xf carries 14; with the code "0.0" it carries 164.
QByteArray styles_with_format(int num_fmt_id, const QString &custom_code)
{
    QByteArray fmts;
    if (!custom_code.isEmpty()) {
        num_fmt_id = 164;
        // The code sits inside a quoted attribute, so 0" kg" has to become 0&quot; kg&quot;.
        fmts = "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\""
            + custom_code.toHtmlEscaped().toUtf8() + "\"/></numFmts>";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        + fmts
        + "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
          "<fills count=\"1\"><fill><patternFill patternType=\"none\"/></fill></fills>"
          "<borders count=\"1\"><border/></borders>"
          "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
          "borderId=\"0\"/></cellStyleXfs>"
          "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
          "<xf numFmtId=\""
        + QByteArray::number(num_fmt_id)
        + "\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/></cellXfs>"
          "</styleSheet>";
}

namespace {

    // Default values remain where the styles part has no matching element.
    struct Font {
        QString name, color;
        double size = 0;
        bool bold = false, italic = false;
    };
    struct Xf {
        // Positions in the font, fill and border lists, counted from 0.
        int font = 0, fill = 0, border = 0;
        QString halign, valign;
    };
    struct Border {
        QString style, color;
    };

} // namespace

// Follows the cell's style index to a cell format, and from there to its font, fill and border.
// For example, s="1" picks xfs[1], and if that has fontId 2, the font is fonts[2].
Look look_of(const QString &xlsx, const QString &sheet_part, const QString &cell)
{
    Look look;
    int style = -1;
    {
        QXmlStreamReader xml(unzip_part(xlsx, sheet_part));
        while (!xml.atEnd()) {
            // Scanning goes on after a match, so if a reference occurs twice the last cell decides
            // the style.
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("c")
                && xml.attributes().value(QLatin1String("r")) == cell) {
                look.present = true;
                // A cell without an s attribute reads as 0, the first cell format.
                style = xml.attributes().value(QLatin1String("s")).toInt();
            }
        }
    }
    // A missing sheet part ends here as well, and the styles part is not read.
    if (!look.present)
        return look;

    std::vector<Font> fonts;
    std::vector<QString> fills;
    std::vector<Border> borders;
    std::vector<Xf> xfs;
    QXmlStreamReader xml(unzip_part(xlsx, QStringLiteral("xl/styles.xml")));
    QString section;
    QString border_side;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        // The name refers to the reader's own data and holds only until the next readNext(), so
        // section and border_side keep string copies.
        const auto n = xml.name();
        const auto a = xml.attributes();
        const auto val = a.value(QLatin1String("val")).toString();
        // cellStyleXfs and dxfs are recognised only to leave the previous section. Otherwise an
        // alignment inside dxfs would overwrite that of the last cell format.
        if (n == QLatin1String("fonts") || n == QLatin1String("fills") || n == QLatin1String("borders")
            || n == QLatin1String("cellXfs") || n == QLatin1String("cellStyleXfs")
            || n == QLatin1String("dxfs")) {
            section = n.toString();
        } else if (section == QLatin1String("fonts")) {
            // The start tag adds the entry and the child elements fill in the newest one, so list
            // positions match the ids used by the cell formats.
            if (n == QLatin1String("font"))
                fonts.emplace_back();
            else if (n == QLatin1String("name"))
                fonts.back().name = val;
            else if (n == QLatin1String("sz"))
                fonts.back().size = val.toDouble();
            else if (n == QLatin1String("b"))
                fonts.back().bold = true;
            else if (n == QLatin1String("i"))
                fonts.back().italic = true;
            else if (n == QLatin1String("color"))
                fonts.back().color = a.value(QLatin1String("rgb")).toString();
        } else if (section == QLatin1String("fills")) {
            // A fill without an rgb foreground colour keeps its empty string, which still takes up
            // a position.
            if (n == QLatin1String("fill"))
                fills.emplace_back();
            else if (n == QLatin1String("fgColor"))
                fills.back() = a.value(QLatin1String("rgb")).toString();
        } else if (section == QLatin1String("borders")) {
            if (n == QLatin1String("border")) {
                borders.emplace_back();
            } else if (n == QLatin1String("left")) {
                border_side = n.toString();
                borders.back().style = a.value(QLatin1String("style")).toString();
            } else if (n == QLatin1String("right") || n == QLatin1String("top")
                || n == QLatin1String("bottom") || n == QLatin1String("diagonal")) {
                // A color element does not say which side it belongs to. Remembering the side
                // keeps the colour of <right> from replacing that of <left>.
                border_side = n.toString();
            } else if (n == QLatin1String("color") && border_side == QLatin1String("left")) {
                borders.back().color = a.value(QLatin1String("rgb")).toString();
            }
        } else if (section == QLatin1String("cellXfs")) {
            if (n == QLatin1String("xf")) {
                Xf xf;
                xf.font = a.value(QLatin1String("fontId")).toInt();
                xf.fill = a.value(QLatin1String("fillId")).toInt();
                xf.border = a.value(QLatin1String("borderId")).toInt();
                // Stored before its alignment child is read; that child then updates the stored
                // entry.
                xfs.push_back(xf);
            } else if (n == QLatin1String("alignment")) {
                xfs.back().halign = a.value(QLatin1String("horizontal")).toString();
                xfs.back().valign = a.value(QLatin1String("vertical")).toString();
            }
        }
    }
    // at() throws when an index lies outside its list, including when the styles part is missing
    // and the lists are empty.
    const Xf xf = xfs.at(std::size_t(style));
    const Font &font = fonts.at(std::size_t(xf.font));
    look.fill = fills.at(std::size_t(xf.fill));
    look.font_name = font.name;
    look.font_size = font.size;
    look.bold = font.bold;
    look.italic = font.italic;
    look.font_color = font.color;
    look.halign = xf.halign;
    look.valign = xf.valign;
    look.border = borders.at(std::size_t(xf.border)).style;
    look.border_color = borders.at(std::size_t(xf.border)).color;
    return look;
}

// Counts the xf elements themselves, not the count attribute. The flag leaves out those in
// cellStyleXfs, so the output of styles_with_format gives 2, not 3. A missing styles part gives 0.
int cell_format_count(const QString &xlsx)
{
    QXmlStreamReader xml(unzip_part(xlsx, QStringLiteral("xl/styles.xml")));
    bool in_cell_xfs = false;
    int count = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("cellXfs"))
            in_cell_xfs = true;
        else if (xml.isEndElement() && xml.name() == QLatin1String("cellXfs"))
            in_cell_xfs = false;
        else if (in_cell_xfs && xml.isStartElement() && xml.name() == QLatin1String("xf"))
            ++count;
    }
    return count;
}

// Returns at the first match in document order. The result is empty both when nothing matches and
// when the matching element lacks attr. A missing key attribute compares as empty, so an empty
// key_value matches elements without it.
QString element_attr(const QByteArray &xml_text, const QString &element, const QString &key,
    const QString &key_value, const QString &attr)
{
    QXmlStreamReader xml(xml_text);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == element
            && xml.attributes().value(key) == key_value)
            return xml.attributes().value(attr).toString();
    }
    return QString();
}

} // namespace xlsx_test
