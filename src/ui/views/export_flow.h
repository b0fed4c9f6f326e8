#pragma once
// One way every screen exports a file: ask where, write, tell how it went.

#include <QString>

#include <functional>

class QWidget;

namespace tmu {

enum class ExportFormat { Workbook, Pdf };

// Asks where to save (a file dialog titled title, in folder, proposing file_name), then runs
// write(path). A failure is told as "Export Failed" with why, a cancelled write (Cancelled) is
// left unsaid, and success is told as "Export Complete": "<what> exported to: <path>". Returns
// whether the file was written.
bool export_file(QWidget *parent, ExportFormat format, const QString &title, const QString &folder,
    const QString &file_name, const QString &what, const std::function<void(const QString &path)> &write);

} // namespace tmu
