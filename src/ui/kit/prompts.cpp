/*
 * Shows the program's message boxes, file dialogs, password entry and progress display as blocking
 * Qt dialogs, and lets another Prompts object take their place. Callers go through prompts(),
 * which looks up one process-wide pointer at each call and falls back to a static DefaultPrompts
 * while that pointer is null. The message methods and both questions end in show_box, and opening
 * and saving share run_file_dialog, which hands its setup to configure_file_dialog. Progress is
 * the exception to blocking: it returns an object that the running work keeps updating.
 */
#include "prompts.h"

#include "long_work.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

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
        // Reached only by a value outside the enumerators, which a cast could produce; such a box
        // has no icon.
        return QMessageBox::NoIcon;
    }

    // Blocks in exec() until the box is answered and returns the StandardButton value of the
    // answer as an int, which callers compare with QMessageBox constants. default_button should be
    // one of buttons, since it is the one Return presses.
    int show_box(QWidget *parent, PromptIcon icon, const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button)
    {
        QMessageBox box(box_icon(icon), title, text, buttons, parent);
        box.setDefaultButton(default_button);
        return box.exec();
    }

    QMessageBox::StandardButton box_button(Choice c)
    {
        switch (c) {
        case Choice::Yes:
            return QMessageBox::Yes;
        case Choice::No:
            return QMessageBox::No;
        case Choice::Cancel:
            return QMessageBox::Cancel;
        }
        return QMessageBox::Yes;
    }

    // An empty string means cancelled or nothing selected, so callers test for empty before using
    // the path. The file mode allows a single file, hence the first entry is the whole answer.
    QString run_file_dialog(QWidget *parent, const FileDialogOptions &o, bool save)
    {
        QFileDialog dialog(parent, o.title);
        configure_file_dialog(dialog, o, save);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        return QDir::cleanPath(dialog.selectedFiles().constFirst());
    }

    // Returned by reference, so set_prompts can assign through the call. Null stands for the
    // default prompts.
    Prompts *&current()
    {
        static Prompts *p = nullptr;
        return p;
    }

} // namespace

void configure_file_dialog(QFileDialog &dialog, const FileDialogOptions &o, bool save)
{
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // AnyFile lets the user type the name of a file yet to be created; ExistingFile accepts just
    // what is already on disk.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // A file name that carries a folder of its own opens in that folder.
    const QFileInfo named(o.file_name);
    QString folder = o.directory;
    QString name = o.file_name;
    // With directory "/data" and file_name "old/a.tmu", fileName() is "a.tmu" and differs, so
    // folder becomes "/data/old" and name "a.tmu". A plain "a.tmu" skips this branch and keeps
    // directory. An absolute file_name overrides directory altogether.
    if (!o.file_name.isEmpty() && o.file_name != named.fileName()) {
        folder = named.isAbsolute() ? named.absolutePath() : QDir(o.directory).filePath(named.path());
        name = named.fileName();
    }
    // A folder that does not exist yet (the data folder of a fresh install) opens its nearest
    // existing parent: handed a path the dialog cannot open, it would show the file as a path
    // relative to wherever it did open.
    if (!folder.isEmpty()) {
        // Made absolute first, so that each path() below strips one level: "/data/new/sub" becomes
        // "/data/new", then "/data", until a folder exists. At the root path() returns its own
        // input, which is what ends the loop there.
        QString at = QDir::cleanPath(QDir(folder).absolutePath());
        while (!QFileInfo(at).isDir()) {
            const QString up = QFileInfo(at).path();
            if (up == at)
                break;
            at = up;
        }
        // Still false when even the root is missing, such as a drive that is not there; the dialog
        // then keeps its own starting folder.
        if (QFileInfo(at).isDir())
            dialog.setDirectory(at);
    }
    if (!name.isEmpty())
        dialog.selectFile(name); // the name alone, in the folder the dialog shows
    // Takes the suffix with or without its dot: ".tmu" and "tmu" both set "tmu".
    if (!o.default_suffix.isEmpty())
        dialog.setDefaultSuffix(
            o.default_suffix.startsWith(QLatin1Char('.')) ? o.default_suffix.mid(1) : o.default_suffix);
    // Joined by filter_string and split again at the same ";;", so a label must not contain that
    // sequence, or it would break into two entries. No filters give an empty string and leave the
    // dialog's own setting.
    const QString filters = filter_string(o.filters);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters.split(QStringLiteral(";;")));
}

// Patterns of one entry are separated by spaces: label "Data" with "*.a" and "*.b" gives "Data
// (*.a *.b)".
QString filter_string(const std::vector<FileFilter> &filters)
{
    QStringList parts;
    for (const FileFilter &f : filters)
        parts << QStringLiteral("%1 (%2)").arg(f.label, f.patterns.join(QLatin1Char(' ')));
    return parts.join(QStringLiteral(";;"));
}

Prompts::~Prompts() = default;

// The answer of a Prompts that does not override this: the same as a cancel, with the remember
// flag left untouched.
std::optional<QString> Prompts::password(QWidget *, const QString &, const QString &, bool *, const QString &)
{
    return std::nullopt;
}
ProgressPrompt::~ProgressPrompt() = default;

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

bool DefaultPrompts::ask_yes_no(
    QWidget *parent, const QString &title, const QString &text, PromptIcon icon, Choice default_answer)
{
    // A yes/no box has no Cancel to fall back on.
    const Choice d = default_answer == Choice::Cancel ? Choice::No : default_answer;
    // Escape counts as No here, because Qt takes the single button with the No role as the escape
    // button.
    return show_box(parent, icon, title, text, QMessageBox::Yes | QMessageBox::No, box_button(d))
        == QMessageBox::Yes;
}

Choice DefaultPrompts::ask_yes_no_cancel(
    QWidget *parent, const QString &title, const QString &text, PromptIcon icon, Choice default_answer)
{
    switch (show_box(parent, icon, title, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
        box_button(default_answer))) {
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
    return run_file_dialog(parent, options, false);
}

QString DefaultPrompts::save_file(QWidget *parent, const FileDialogOptions &options)
{
    return run_file_dialog(parent, options, true);
}

std::unique_ptr<ProgressPrompt> DefaultPrompts::progress(
    QWidget *parent, const QString &title, const QString &label)
{
    // Creating the prompt puts nothing on screen yet; its update() decides when the dialog
    // appears. The caller owns it, and destroying it ends the display.
    return std::make_unique<ProgressDialogPrompt>(parent, title, label);
}

// Returns nothing on cancel but an empty string when the user accepts an empty entry, so callers
// must test the optional and not the text. The widgets are children of the dialog on the stack and
// go with it.
std::optional<QString> DefaultPrompts::password(
    QWidget *parent, const QString &title, const QString &text, bool *remember, const QString &remember_label)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(title);
    auto *col = new QVBoxLayout(&dialog);
    auto *label = new QLabel(text, &dialog);
    label->setWordWrap(true);
    col->addWidget(label);
    auto *entry = new QLineEdit(&dialog);
    entry->setObjectName(QStringLiteral("password_entry"));
    entry->setEchoMode(QLineEdit::Password);
    col->addWidget(entry);
    // Stays null exactly when remember is null, which is why the test of remember further down is
    // enough before keep is used.
    QCheckBox *keep = nullptr;
    if (remember) {
        keep = new QCheckBox(remember_label.isEmpty() ? QStringLiteral("Remember") : remember_label, &dialog);
        keep->setObjectName(QStringLiteral("remember_box"));
        col->addWidget(keep);
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Connect"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    col->addWidget(buttons);
    entry->setFocus();
    // On cancel *remember keeps the value the caller gave it.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    if (remember)
        *remember = keep->isChecked();
    return entry->text();
}

Prompts &prompts()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid while no other prompts are installed.
    static DefaultPrompts fallback;
    return current() ? *current() : fallback;
}

Prompts *set_prompts(Prompts *p)
{
    // Read before the assignment overwrites it. The result is null when the default was in use,
    // and passing it back to set_prompts restores that state. Since p is not owned, it must
    // outlive its time as the current prompts.
    Prompts *previous = current();
    current() = p;
    return previous;
}

bool confirm_dialog(QWidget *parent, const QString &title, const QString &message, PromptIcon icon)
{
    // Asked through prompts() and not show_box, so installed prompts answer confirmations too.
    return prompts().ask_yes_no(parent, title, message, icon, Choice::No);
}

} // namespace tmu
