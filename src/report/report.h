#pragma once

#include "model/progress.h"

#include <QDateTime>
#include <QString>

#include <exception>
#include <functional>

namespace tmu {

class DataStore;
class SummaryCache;
struct Linea;
struct NumeroParte;
struct ProjectComparison;

enum class PaperSize { A4, Letter };

struct ReportOptions {
    PaperSize paper = PaperSize::A4;
    QString project_name; // shown in every header: the project's file name
    QString program_version; // "Norvanta TMU Software {version}"
    QDateTime printed_at = QDateTime::currentDateTime();
    bool sheets = false; // project report: one standard sheet per part after the chart
    // Project report: only the parts include accepts, in the project's order (rows, chart and
    // sheets); every part when it is not set. selection says which under the title
    // ("family Brackets"), empty for every part.
    std::function<bool(const NumeroParte &)> include;
    QString selection;
    // Told how far the writing got; when it asks to stop, the writing throws Cancelled and the
    // target stays as it was.
    Progress progress;
};

struct ReportResult {
    int pages = 0;
    int parts = 0;
};

// The standard sheet of one part, written to path through a private file renamed over it.
// Throws WriteError with the user's text when the file cannot be written; the target is then
// untouched.
ReportResult write_standard_sheet(
    const DataStore &store, const NumeroParte &parte, const QString &path, const ReportOptions &options);

// The project report: the summary table of every part on landscape pages, the Pareto chart of
// the parts with the most process labor and, with options.sheets, every part's standard sheet.
// result.parts counts the parts reported.
ReportResult write_project_report(
    const DataStore &store, SummaryCache &cache, const QString &path, const ReportOptions &options);

// The report of one of the store's lines, as it stands: its figures, the station chart and the
// station table (over as many pages as they need), its tasks on no station and what it names that
// is gone. A line never balanced reports its tasks and figures and says so. result.parts counts the
// line's parts still in the project. Throws WriteError as the sheet does.
ReportResult write_line_report(
    const DataStore &store, const Linea &line, const QString &path, const ReportOptions &options);

// The comparison of two versions of a project: its records table, then the parts whose standard
// moved with their route slots, on landscape pages; result.parts counts the moved parts. Written as
// the other reports are (a private file renamed over path; WriteError).
ReportResult write_comparison_report(const ProjectComparison &comparison, const QString &path,
    const ReportOptions &options, const QString &before_name, const QString &after_name);

// Options for printing anything: the paper of the user's locale (Letter where the locale measures
// in US units), printed now.
ReportOptions report_options(const QString &program_version);
// Options for printing from a store: its file's name, the paper of the user's locale (Letter where
// the locale measures in US units), printed now.
ReportOptions report_options_for(const DataStore &store, const QString &program_version);

// The text of the "Export Failed" box for a failure while writing an export.
QString export_failed_text(const std::exception &e);

// Proposed file names: "P-100_B_standard.pdf", "NAME_report.pdf".
QString standard_sheet_file_name(const NumeroParte &parte);
QString project_report_file_name(const QString &project_path);
// "Assembly 1_line.pdf".
QString line_report_file_name(const Linea &line);

} // namespace tmu
