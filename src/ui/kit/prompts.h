#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class QFileDialog;
class QWidget;

namespace tmu {

enum class PromptKind { Error, Info, Warning, YesNo, YesNoCancel, OpenFile, SaveFile, Password };
enum class PromptIcon { None, Info, Warning, Error, Question };
enum class Choice { Yes, No, Cancel };

// One entry of a file dialog's type list: "Norvanta TMU" with {"*.tmu"}.
struct FileFilter {
    QString label;
    QStringList patterns;
};

struct FileDialogOptions {
    QString title;
    QString directory; // initial folder ("" lets the dialog choose)
    QString file_name; // proposed file name (save) or pre-selected file (open)
    QString default_suffix; // appended by the save dialog when the user types none, without dot: "tmu"
    std::vector<FileFilter> filters;
};

// "Norvanta TMU (*.tmu);;JSON (*.json)"
QString filter_string(const std::vector<FileFilter> &filters);

// Sets up a file dialog from the options: the folder it opens (the nearest existing one) and the
// proposed name alone in its name box, the suffix and the filters. save: a save dialog.
void configure_file_dialog(QFileDialog &dialog, const FileDialogOptions &options, bool save);

// Long work on screen, from its start until it is destroyed (see long_work.h).
class ProgressPrompt {
public:
    virtual ~ProgressPrompt();
    // How far the work got (total 0: it cannot tell); false once the user asked to stop.
    virtual bool update(qint64 done, qint64 total) = 0;
};

// Every message box, file dialog and progress dialog of the program goes through here, so tests
// can answer them.
class Prompts {
public:
    virtual ~Prompts();

    virtual void error(QWidget *parent, const QString &title, const QString &text) = 0;
    virtual void info(QWidget *parent, const QString &title, const QString &text) = 0;
    virtual void warning(QWidget *parent, const QString &title, const QString &text) = 0;
    // True for Yes. default_answer is the button Return presses.
    virtual bool ask_yes_no(QWidget *parent, const QString &title, const QString &text,
        PromptIcon icon = PromptIcon::Question, Choice default_answer = Choice::Yes)
        = 0;
    virtual Choice ask_yes_no_cancel(QWidget *parent, const QString &title, const QString &text,
        PromptIcon icon = PromptIcon::Warning, Choice default_answer = Choice::Yes)
        = 0;
    // The chosen absolute path, or "" when the user cancelled.
    virtual QString open_file(QWidget *parent, const FileDialogOptions &options) = 0;
    virtual QString save_file(QWidget *parent, const FileDialogOptions &options) = 0;
    // Long work starting now: title and label say what it does.
    virtual std::unique_ptr<ProgressPrompt> progress(
        QWidget *parent, const QString &title, const QString &label)
        = 0;
    // A password typed into a masked entry, or none when the user cancelled. What is typed is
    // handed back only: no prompt keeps or logs it. Prompts without a way to ask cancel.
    // remember, when given, offers a "Remember" box (remember_label says where it goes) and
    // tells whether it was ticked.
    virtual std::optional<QString> password(QWidget *parent, const QString &title, const QString &text,
        bool *remember = nullptr, const QString &remember_label = {});
};

// The message boxes and file dialogs of the toolkit.
class DefaultPrompts : public Prompts {
public:
    void error(QWidget *parent, const QString &title, const QString &text) override;
    void info(QWidget *parent, const QString &title, const QString &text) override;
    void warning(QWidget *parent, const QString &title, const QString &text) override;
    bool ask_yes_no(QWidget *parent, const QString &title, const QString &text, PromptIcon icon,
        Choice default_answer) override;
    Choice ask_yes_no_cancel(QWidget *parent, const QString &title, const QString &text, PromptIcon icon,
        Choice default_answer) override;
    QString open_file(QWidget *parent, const FileDialogOptions &options) override;
    QString save_file(QWidget *parent, const FileDialogOptions &options) override;
    std::unique_ptr<ProgressPrompt> progress(
        QWidget *parent, const QString &title, const QString &label) override;
    std::optional<QString> password(QWidget *parent, const QString &title, const QString &text,
        bool *remember = nullptr, const QString &remember_label = {}) override;
};

// The process-wide prompts (DefaultPrompts unless a test installed others).
Prompts &prompts();
// Installs p (not owned; nullptr restores the default) and returns the previous one.
Prompts *set_prompts(Prompts *p);

// The question before a step that deletes or discards: a yes/no box over parent, warning icon unless
// asked otherwise, whose default button is No, the answer that keeps the data, so Return never
// deletes. True for Yes.
bool confirm_dialog(
    QWidget *parent, const QString &title, const QString &message, PromptIcon icon = PromptIcon::Warning);

} // namespace tmu
