/*
 * Runs an export as one sequence: a save dialog set up for the format, the caller's write function
 * on the chosen path, then a message on success or failure.
 */
#include "export_flow.h"

#include "model/progress.h"
#include "model/text.h"
#include "report/report.h"
#include "ui/kit/prompts.h"

namespace tmu {

bool export_file(QWidget *parent, ExportFormat format, const QString &title, const QString &folder,
    const QString &file_name, const QString &what, const std::function<void(const QString &path)> &write)
{
    FileDialogOptions opts;
    opts.title = title;
    opts.directory = folder;
    if (format == ExportFormat::Workbook) {
        opts.default_suffix = QStringLiteral("xlsx");
        opts.filters = { { QStringLiteral("Excel"), { QStringLiteral("*.xlsx") } } };
    } else {
        opts.default_suffix = QStringLiteral("pdf");
        opts.filters = { { QStringLiteral("PDF"), { QStringLiteral("*.pdf") } } };
    }
    opts.file_name = file_name;
    const QString path = prompts().save_file(parent, opts);
    // An empty path means that no file was chosen; nothing is written and no message appears.
    if (path.isEmpty())
        return false;
    // Only Cancelled and exceptions derived from std::exception are handled; anything else reaches
    // the caller.
    try {
        write(path);
    } catch (const Cancelled &) {
        return false; // the file was never there, or is as it was
    } catch (const std::exception &e) {
        prompts().error(parent, QStringLiteral("Export Failed"), export_failed_text(e));
        return false;
    }
    prompts().info(parent, QStringLiteral("Export Complete"),
        QStringLiteral("%1 exported to:\n%2").arg(what, shown_path(path)));
    return true;
}

} // namespace tmu
