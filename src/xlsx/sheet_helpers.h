#pragma once

#include "cell_value.h"
#include "xlsx_writer.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace tmu {

namespace detail {
    // Row 1 of a sheet: the headers in the house style, and the widths of the
    // columns from A on (widths may be fewer or more than headers).
    void xl_hdr(const XlsxSheet &ws, const QStringList &headers, const std::vector<double> &col_widths);

    // One plain data row from column A on; even rows get the light-blue fill.
    // An empty value still gets a styled blank cell.
    void xl_row(const XlsxSheet &ws, int row_idx, const std::vector<CellValue> &values, bool even);

    // Text of an imported cell for matching keys: whole doubles lose their ".0"
    // (525917.0 gives "525917"), everything else its text form, trimmed.
    QString xl_str(const CellValue &val);
} // namespace detail

// The styles above, for sheets that build on them.
CellStyle xl_header_style();
CellStyle xl_row_style(bool even, bool first_column);

} // namespace tmu
