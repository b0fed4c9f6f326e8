#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace tmu {

class DataStore;
class SummaryCache;
struct SummaryFigures;

// Whether the summary has anything to export: parts and at least one resource column.
bool summary_exportable(const DataStore &store);

// The text of the "Nothing to Export" box.
QString summary_nothing_to_export_text();

// The sheet's header texts and column widths for the given columns' names.
QStringList summary_sheet_headers(const QStringList &column_names);
std::vector<double> summary_sheet_widths(const QStringList &column_names);

// A figure as the sheet holds it: rounded to six decimals, or false when it stays empty.
bool summary_cell_number(double v, double *out);
// Any finite figure rounded as the sheet rounds it, to `decimals` places (a difference may be
// negative); a value that is not finite is returned as it is.
double summary_rounded(double v, int decimals = 6);

struct SummaryExportResult {
    int parts = 0;
    int columns = 0;
};

// Writes the "Summary Table" workbook of the store's parts to path, from the cache's results
// (recomputed first when the store changed). Throws XlsxError when the file cannot be written.
SummaryExportResult write_summary_workbook(const DataStore &store, SummaryCache &cache, const QString &path);
// The same from figures already worked out.
SummaryExportResult write_summary_workbook(const SummaryFigures &figures, const QString &path);

} // namespace tmu
