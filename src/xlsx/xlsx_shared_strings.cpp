/*
 * Reads the shared texts of a workbook into one run of characters, sst_chars, with the end of each
 * text in sst_ends. parse_shared_strings tries the quick scan first and, when that gives up,
 * starts over with QXmlStreamReader. Both ways store through add_shared in file order, so the
 * index of a text is its place among the <si> elements.
 */
#include "xlsx_reader_impl.h"

#include <QXmlStreamReader>

namespace tmu {

using xlsx_detail::same;
using xlsx_detail::unescape_xstring;

// Plain text of an <si> or <is> element: its <t>, or the <t> of each run;
// phonetic guides are not part of the value.
QString XlsxReader::Impl::read_string_item(QXmlStreamReader &xml, bool *replaced)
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
    // Decoded after joining, so an escape split between two runs is still recognised.
    return unescape_xstring(text, replaced);
}

void XlsxReader::Impl::add_shared(const QString &part, const QString &s)
{
    // Checked before anything is stored, so a refused text leaves both buffers as they were.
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
    // A text runs from the end of the one before it (0 for the first) to its own: "ab", "" and
    // "cde" give the ends 2, 2 and 5.
    sst_ends.push_back(quint32(sst_chars.size()));
}

bool XlsxReader::Impl::fast_shared_strings(const QString &part, const QByteArray &data)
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
        // An empty <si/> still takes an index, and item holds the text before it until cleared.
        if (t.empty)
            item.clear();
        else if (!sc.string_item(&item))
            return false;
        add_shared(part, unescape_xstring(item, &shared_replaced));
    }
}

void XlsxReader::Impl::parse_shared_strings(const QString &part, const QByteArray &data)
{
    // Named but absent: no shared texts, as spreadsheet programs take it.
    if (data.isNull())
        return;
    if (options.fast_sheet_scan && fast_shared_strings(part, data))
        return;
    // The quick scan may have stored texts before it gave up: after three of them, the first text
    // would land at index 3.
    sst_chars.clear();
    sst_ends.clear();
    shared_replaced = false;
    QXmlStreamReader xml(data);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"si")
            add_shared(part, read_string_item(xml, &shared_replaced));
    }
    // atEnd() is true after an error too, so leaving the loop does not prove that the part was
    // read whole.
    if (xml.hasError())
        xml_failed(part, xml);
    sst_chars.squeeze();
    sst_ends.shrink_to_fit();
}

} // namespace tmu
