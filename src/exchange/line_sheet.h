#pragma once

#include <QString>

namespace tmu {

class DataStore;
struct Linea;

struct LineWorkbookResult {
    int stations = 0;
    int tasks = 0;
};

// The line as it stands, as a workbook: the sheet "Line Figures" (shown on opening), "Stations"
// (time, load, idle of each) and "Tasks" (each with its station, process, TMU, slot and
// seconds, by station, then those on no station). Figures are numbers rounded as the summary's
// are. Built beside path and renamed over it; throws XlsxError when it cannot be written.
LineWorkbookResult write_line_workbook(const DataStore &store, const Linea &line, const QString &path);

// "Assembly 1_line": the line's name as a file name proposes it, before the extension.
QString line_file_base(const Linea &line);
// "Assembly 1_line.xlsx".
QString line_workbook_file_name(const Linea &line);

} // namespace tmu
