#pragma once

#include <QString>
#include <QStringList>

namespace tmu {

struct ProjectComparison;

// The header texts of the comparison workbook's two sheets.
QStringList comparison_record_headers();
QStringList comparison_part_headers();

// Writes the comparison as a workbook: the sheet "Records" (what changed, record by record) and
// the sheet "Parts" (every moved part's total, then its route slots), in the summary workbook's
// style and rounding. A table with nothing to list holds the comparison's note instead. Built
// beside path and renamed over it at the end; throws XlsxError when it cannot be written.
void write_comparison_workbook(const ProjectComparison &comparison, const QString &path);

} // namespace tmu
