#pragma once

#include <QString>

namespace tmu::xlsx_detail {

constexpr int max_rows = 1048576;
constexpr int max_cols = 16384;

// "A" for 1, "AA" for 27.
QString column_name(int col);
// "B3" for (3, 2).
QString cell_name(int row, int col);

// Parses "B3" (a "$" before either part is allowed); false for anything else
// or a cell outside the sheet's limits.
bool parse_cell_ref(QStringView ref, int *row, int *col);
bool parse_cell_ref(QLatin1StringView ref, int *row, int *col);

} // namespace tmu::xlsx_detail
