/*
 * Walks a worksheet's XML and hands each cell that has content to the sink, with its position and
 * a callback that decodes it through cell_value. The running row and col carry over between
 * elements, so rows and cells without a reference take the next place. Positions or XML that make
 * no sense end in damaged() or xml_failed(), by which time earlier cells have already reached the
 * sink.
 */
#include "xlsx_reader_impl.h"

#include "cell_ref.h"

#include <QXmlStreamReader>

namespace tmu {

// The cells of a worksheet through the full XML reader, told to sink as fast_scan_cells does.
void XlsxReader::Impl::xml_scan_cells(const QString &part, const QByteArray &data, Cells &sink) const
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
            // Cells without a reference count from column 1 again in each row.
            col = 0;
            continue;
        }
        if (xml.name() != u"c")
            continue;
        const auto a = xml.attributes();
        const auto ref = a.value(QLatin1String("r"));
        // After a cell named "B2", one without a name becomes C2, because parse_cell_ref updates
        // the same row and col.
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
        // Ends at the cell's closing tag. Each branch must consume its whole child, or the loop
        // would stop inside it.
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
        // The callback captures this iteration's variables by reference, so the sink may call it
        // only before returning. Cells without content are skipped but still advance the position.
        if (has_v || has_inline)
            sink(row, col,
                [&] { return cell_value(part, row, col, type, style, has_v, v, has_inline, inline_text); });
    }
    if (xml.hasError())
        xml_failed(part, xml);
}

} // namespace tmu
