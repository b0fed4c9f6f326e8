#include "prompts.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

namespace tmu {

namespace {

    QMessageBox::Icon box_icon(PromptIcon icon)
    {
        switch (icon) {
        case PromptIcon::None:
            return QMessageBox::NoIcon;
        case PromptIcon::Info:
            return QMessageBox::Information;
        case PromptIcon::Warning:
            return QMessageBox::Warning;
        case PromptIcon::Error:
            return QMessageBox::Critical;
        case PromptIcon::Question:
            return QMessageBox::Question;
        }
        return QMessageBox::NoIcon;
    }

    int show_box(QWidget *parent, PromptIcon icon, const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button)
    {
        QMessageBox box(box_icon(icon), title, text, buttons, parent);
        box.setDefaultButton(default_button);
        return box.exec();
    }

    QString start_path(const FileDialogOptions &o)
    {
        if (o.file_name.isEmpty())
            return o.directory;
        if (o.directory.isEmpty())
            return o.file_name;
        return QDir(o.directory).filePath(o.file_name);
    }

    QString run_file_dialog(QWidget *parent, const FileDialogOptions &o, QFileDialog::AcceptMode mode)
    {
        QFileDialog dialog(parent, o.title);
        dialog.setAcceptMode(mode);
        dialog.setFileMode(
            mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        if (!o.directory.isEmpty())
            dialog.setDirectory(o.directory);
        if (!o.file_name.isEmpty())
            dialog.selectFile(start_path(o));
        if (!o.default_suffix.isEmpty())
            dialog.setDefaultSuffix(
                o.default_suffix.startsWith(QLatin1Char('.')) ? o.default_suffix.mid(1) : o.default_suffix);
        const QString filters = filter_string(o.filters);
        if (!filters.isEmpty())
            dialog.setNameFilters(filters.split(QStringLiteral(";;")));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        return QDir::cleanPath(dialog.selectedFiles().constFirst());
    }

    Prompts *&current()
    {
        static Prompts *p = nullptr;
        return p;
    }

} // namespace

QString filter_string(const std::vector<FileFilter> &filters)
{
    QStringList parts;
    for (const FileFilter &f : filters)
        parts << QStringLiteral("%1 (%2)").arg(f.label, f.patterns.join(QLatin1Char(' ')));
    return parts.join(QStringLiteral(";;"));
}

Prompts::~Prompts() = default;

void DefaultPrompts::error(QWidget *parent, const QString &title, const QString &text)
{
    show_box(parent, PromptIcon::Error, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void DefaultPrompts::info(QWidget *parent, const QString &title, const QString &text)
{
    show_box(parent, PromptIcon::Info, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void DefaultPrompts::warning(QWidget *parent, const QString &title, const QString &text)
{
    show_box(parent, PromptIcon::Warning, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool DefaultPrompts::ask_yes_no(QWidget *parent, const QString &title, const QString &text, PromptIcon icon)
{
    return show_box(parent, icon, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
        == QMessageBox::Yes;
}

Choice DefaultPrompts::ask_yes_no_cancel(
    QWidget *parent, const QString &title, const QString &text, PromptIcon icon)
{
    switch (show_box(parent, icon, title, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
        QMessageBox::Yes)) {
    case QMessageBox::Yes:
        return Choice::Yes;
    case QMessageBox::No:
        return Choice::No;
    default:
        return Choice::Cancel; // also Escape and the close box
    }
}

QString DefaultPrompts::open_file(QWidget *parent, const FileDialogOptions &options)
{
    return run_file_dialog(parent, options, QFileDialog::AcceptOpen);
}

QString DefaultPrompts::save_file(QWidget *parent, const FileDialogOptions &options)
{
    return run_file_dialog(parent, options, QFileDialog::AcceptSave);
}

Prompts &prompts()
{
    static DefaultPrompts fallback;
    return current() ? *current() : fallback;
}

Prompts *set_prompts(Prompts *p)
{
    Prompts *previous = current();
    current() = p;
    return previous;
}

bool confirm_dialog(QWidget *parent, const QString &title, const QString &message, PromptIcon icon)
{
    return prompts().ask_yes_no(parent, title, message, icon);
}

} // namespace tmu
