/*
 * Lays a finished comparison out as a two-sheet workbook, working no standard out itself. The
 * records sheet takes one row per change and names the moved parts that use it; the parts sheet
 * takes a total row per part, followed directly by its route slots. Each figure passes through the
 * same helpers and becomes four cells, so the header texts, the column widths and the row builders
 * have to agree on count and order.
 */
#include "compare_sheet.h"

#include "compare.h"

#include "exchange/summary_sheet.h"
#include "xlsx/sheet_helpers.h"
#include "xlsx/xlsx_writer.h"

#include <vector>

namespace tmu {

namespace {

    // The condition runs first, so r is read only after summary_cell_number has accepted the
    // value; otherwise the cell stays empty.
    CellValue figure_cell(double v)
    {
        double r;
        return summary_cell_number(v, &r) ? CellValue(r) : CellValue();
    }

    // Appends before, after, change and change in per cent. The change is rounded from the raw
    // difference, so its last digit can differ from subtracting the two cells shown.
    void put_figure(std::vector<CellValue> &row, const FigureChange &f)
    {
        row.push_back(figure_cell(f.before));
        row.push_back(figure_cell(f.after));
        row.emplace_back(summary_rounded(f.delta()));
        const std::optional<double> pct = f.percent();
        row.push_back(pct ? CellValue(summary_rounded(*pct, 2)) : CellValue(QStringLiteral("new")));
    }

    // This order has to match the figure loop in comparison_part_headers, or values land under the
    // wrong heading.
    void put_standard(std::vector<CellValue> &row, const StandardChange &s)
    {
        put_figure(row, s.proceso);
        put_figure(row, s.setup);
        put_figure(row, s.rate);
    }

    // The indexes in r.parts point into c.parts, so r must come from this same comparison.
    QString moved_labels(const ProjectComparison &c, const RecordChange &r)
    {
        QStringList labels;
        for (int m : r.parts)
            labels << c.parts[std::size_t(m)].label;
        return labels.join(QStringLiteral(", "));
    }

} // namespace

QStringList comparison_record_headers()
{
    return { QStringLiteral("KIND"), QStringLiteral("NAME"), QStringLiteral("CHANGE"),
        QStringLiteral("BEFORE"), QStringLiteral("AFTER"), QStringLiteral("PARTS MOVED") };
}

QStringList comparison_part_headers()
{
    QStringList h { QStringLiteral("PART NO."), QStringLiteral("FAMILY"), QStringLiteral("ROUTE SLOT") };
    // Process labor in man-hours per piece, setup in man-hours per lot, as the summary holds them.
    for (const QString &figure : { QStringLiteral("PROC (MAN-HS/PC)"), QStringLiteral("SETUP (MAN-HS/LOT)"),
             QStringLiteral("RATE (PCS/HR)") })
        h << figure + QStringLiteral(" BEFORE") << figure + QStringLiteral(" AFTER")
          << figure + QStringLiteral(" CHANGE") << figure + QStringLiteral(" CHANGE %");
    return h;
}

void write_comparison_workbook(const ProjectComparison &c, const QString &path)
{
    XlsxWorkbook book(path);
    const XlsxSheet records = book.worksheet(QStringLiteral("Records"));
    detail::xl_hdr(records, comparison_record_headers(), { 16, 44, 11, 56, 56, 40 });
    int row_idx = 2;
    std::vector<CellValue> values;
    for (const RecordChange &r : c.records) {
        values = { record_kind_label(r.kind), r.name, change_name(r.change), r.before_text(), r.after_text(),
            moved_labels(c, r) };
        detail::xl_row(records, row_idx, values, row_idx % 2 == 0);
        ++row_idx;
    }
    if (c.records.empty())
        detail::xl_row(records, row_idx, { CellValue(c.note()) }, true);

    const XlsxSheet parts = book.worksheet(QStringLiteral("Parts"));
    std::vector<double> widths { 20, 16, 32 };
    // Three figures of four columns each make 12, which with the three above gives the 15 columns
    // of the header.
    widths.insert(widths.end(), 12, 16);
    detail::xl_hdr(parts, comparison_part_headers(), widths);
    row_idx = 2;
    for (const PartStandardChange &p : c.parts) {
        values = { p.label, p.familia, QStringLiteral("TOTAL") };
        put_standard(values, p.total);
        detail::xl_row(parts, row_idx, values, row_idx % 2 == 0);
        ++row_idx;
        for (const SlotStandardChange &s : p.slot_figures) {
            values = { p.label, p.familia, s.name };
            put_standard(values, s.figures);
            detail::xl_row(parts, row_idx, values, row_idx % 2 == 0);
            ++row_idx;
        }
    }
    if (c.parts.empty())
        detail::xl_row(parts, row_idx,
            { CellValue(c.note().isEmpty() ? QStringLiteral("No part's standard moved.") : c.note()) }, true);
    records.activate();
    book.close();
}

} // namespace tmu
