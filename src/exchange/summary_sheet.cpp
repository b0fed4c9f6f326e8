/*
 * Writes the summary as a workbook with one row per part, process columns first, setup columns
 * after them, and a closing TOTAL row. The figures come from summary_figures; cell_of turns each
 * into a rounded number or an empty cell by the rule in summary_cell_number. Headers, widths and
 * row values are built separately but must keep the same column order. Sums are made from
 * unrounded figures and rounded only when their own cell is written.
 */
#include "summary_sheet.h"

#include "summary_cache.h"

#include "model/data_store.h"
#include "model/text.h"
#include "xlsx/sheet_helpers.h"
#include "xlsx/xlsx_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tmu {

namespace {

    // Length in characters as the user counts them (a pair of surrogates is one).
    int char_count(const QString &s)
    {
        // Skipping the low halves counts a surrogate pair once, by its high half.
        int n = 0;
        for (qsizetype i = 0; i < s.size(); ++i)
            if (!s.at(i).isLowSurrogate())
                ++n;
        return n;
    }

    CellStyle total_cell_style(bool even)
    {
        // Starts from the ordinary row style, so what is not set below, such as the banding by
        // even and odd rows, stays as in the rest of the row.
        CellStyle s = xl_row_style(even, false);
        s.font_name = QStringLiteral("Calibri");
        s.font_size = 11;
        s.bold = true;
        s.font_color = QStringLiteral("0369A1");
        s.halign = HAlign::Center;
        return s;
    }

    CellStyle total_row_style()
    {
        CellStyle s;
        s.fill = QStringLiteral("0369A1");
        s.font_name = QStringLiteral("Calibri");
        s.font_size = 11;
        s.bold = true;
        s.font_color = QStringLiteral("FFFFFF");
        s.halign = HAlign::Center;
        s.valign = VAlign::Center;
        return s;
    }

    CellValue cell_of(double v)
    {
        double r;
        return summary_cell_number(v, &r) ? CellValue(r) : CellValue();
    }

} // namespace

bool summary_exportable(const DataStore &store)
{
    return !store.partes().empty() && !detail::resource_columns(store).empty();
}

QString summary_nothing_to_export_text()
{
    return QStringLiteral("There is nothing to export yet. Make sure you have part numbers registered and at "
                          "least one process assigned to a Resource.");
}

QStringList summary_sheet_headers(const QStringList &names)
{
    // Two resources A and B give 2 * 2 + 3 = 7 headers: the part, A and B (PROC), TOTAL PROC, A
    // and B (SETUP), TOTAL SETUP.
    QStringList h { QStringLiteral("PART NO.") };
    for (const auto &n : names)
        h << n + QStringLiteral(" (PROC)");
    h << QStringLiteral("TOTAL PROC");
    for (const auto &n : names)
        h << n + QStringLiteral(" (SETUP)");
    h << QStringLiteral("TOTAL SETUP");
    return h;
}

std::vector<double> summary_sheet_widths(const QStringList &names)
{
    std::vector<double> w { 16 };
    // The 7 is the length of " (PROC)" and the 8 below that of " (SETUP)". A name of 10 characters
    // gets widths 17 and 18; one of 5 stays at the minimum of 14 in both.
    for (const auto &n : names)
        w.push_back(std::max(14, char_count(n) + 7));
    w.push_back(14);
    for (const auto &n : names)
        w.push_back(std::max(14, char_count(n) + 8));
    w.push_back(14);
    return w;
}

// Written as !(v > 0) so that NaN is refused too, as it fails every comparison. *out is set only
// when the result is true. A tiny positive figure may still round to 0 and is then a number, not
// an empty cell.
bool summary_cell_number(double v, double *out)
{
    // Not above zero, or nothing a sheet can hold: the cell stays empty.
    if (!(v > 0) || !std::isfinite(v))
        return false;
    *out = summary_rounded(v);
    return true;
}

double summary_rounded(double v, int decimals)
{
    if (!std::isfinite(v))
        return v;
    // Half to even, as the figures were always rounded; the routings round the same way but for
    // their ties.
    char buf[420];
    // Rounding goes through decimal text, which strtod reads back. At two decimals 0.125 gives
    // 0.12, where the routings' rule would give 0.13. strtod gets no length, so buf must end in a
    // terminator.
    fixed_decimals_buf(v, decimals, Ties::ToEven, buf);
    const double r = std::strtod(buf, nullptr);
    return r == 0 ? 0.0 : r; // no "-0" for a difference that rounds away
}

SummaryExportResult write_summary_workbook(const DataStore &store, SummaryCache &cache, const QString &path)
{
    return write_summary_workbook(summary_figures(store, cache), path);
}

SummaryExportResult write_summary_workbook(const SummaryFigures &f, const QString &path)
{
    const std::size_t n = f.columns.size();
    QStringList names;
    for (const auto &c : f.columns)
        names << c.nombre;

    XlsxWorkbook book(path);
    const XlsxSheet ws = book.worksheet(QStringLiteral("Summary Table"));
    detail::xl_hdr(ws, summary_sheet_headers(names), summary_sheet_widths(names));

    // Sheet columns count from 1. With two resources the totals stand in columns 4 and 7, which
    // are values[3] and values[6].
    const int total_proc_col = int(n) + 2;
    const int total_setup_col = int(2 * n) + 3;
    const CellStyle total_even = total_cell_style(true), total_odd = total_cell_style(false);
    // Column sums take the unrounded figures of the cells that got a number.
    std::vector<double> sum_proc(n, 0.0), sum_setup(n, 0.0);
    double grand_proc = 0.0, grand_setup = 0.0;
    std::vector<CellValue> values;
    values.reserve(2 * n + 3);
    int row_idx = 2;
    for (const auto &row : f.rows) {
        const bool even = (row_idx % 2) == 0; // the row under the header is the first, even one
        values.clear();
        values.emplace_back(row.label);
        for (std::size_t c = 0; c < n; ++c) {
            values.push_back(cell_of(row.proc[c]));
            // Tests the cell after rounding but adds the figure before it: a cell left empty or
            // rounded to 0 does not count in its column's sum.
            if (values.back().is_number() && values.back().number() != 0)
                sum_proc[c] += row.proc[c];
        }
        values.push_back(cell_of(row.total_proc));
        for (std::size_t c = 0; c < n; ++c) {
            values.push_back(cell_of(row.setup[c]));
            if (values.back().is_number() && values.back().number() != 0)
                sum_setup[c] += row.setup[c];
        }
        values.push_back(cell_of(row.total_setup));
        // The grand totals add the row totals as they are, without the test made for the columns,
        // so they need not equal the sum of the column totals.
        grand_proc += row.total_proc;
        grand_setup += row.total_setup;

        detail::xl_row(ws, row_idx, values, even);
        const CellStyle &ts = even ? total_even : total_odd;
        // xl_row has already written the whole row; the two total cells are written again after it
        // so that their own style is the one that stays.
        ws.write(row_idx, total_proc_col, values[std::size_t(total_proc_col - 1)], ts);
        ws.write(row_idx, total_setup_col, values[std::size_t(total_setup_col - 1)], ts);
        ++row_idx;
    }

    // row_idx now stands one below the last part, or at 2 when there are no rows. The values
    // follow the same order as in the part rows.
    const CellStyle ts = total_row_style();
    values.clear();
    values.emplace_back(QStringLiteral("TOTAL"));
    for (std::size_t c = 0; c < n; ++c)
        values.push_back(cell_of(sum_proc[c]));
    values.push_back(cell_of(grand_proc));
    for (std::size_t c = 0; c < n; ++c)
        values.push_back(cell_of(sum_setup[c]));
    values.push_back(cell_of(grand_setup));
    for (std::size_t i = 0; i < values.size(); ++i)
        ws.write(row_idx, int(i) + 1, values[i], ts);
    ws.set_row_height(row_idx, 20);

    // The workbook is closed before the counts are returned, so a caller that gets them knows
    // close() came back.
    book.close();
    return { int(f.rows.size()), int(n) };
}

} // namespace tmu
