#pragma once

#include "ui/kit/prompts.h"

#include <QPointer>
#include <QWidget>

#include <deque>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tmu {

// A prompt that arrived while no prepared answer fitted it.
class UnexpectedPrompt : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

struct PromptRecord {
    PromptKind kind;
    PromptIcon icon = PromptIcon::None;
    QString title;
    QString text; // message text, or the dialog's title for a file dialog
    QPointer<QWidget> parent;
    FileDialogOptions file; // file dialogs only
    std::optional<Choice> default_answer; // questions only: the button Return presses
};

// One piece of long work as the prompts saw it.
struct ProgressRecord {
    QString title;
    QString label;
    QPointer<QWidget> parent;
    int updates = 0;
    qint64 done = -1, total = -1; // as last told
    bool cancelled = false; // the script stopped it
    bool ended = false; // the work let go of its prompt
    bool reached_end() const { return total > 0 && done == total; }
};

// Test double: installs itself for its lifetime, records every prompt and answers questions and
// file dialogs from a queue, in order. Message boxes (error, info, warning) need no answer.
// A question without a fitting answer is recorded in failures() and throws UnexpectedPrompt;
// check with TMU_VERIFY_PROMPTS(sp) at the end of a test (also catches unused answers).
class ScriptedPrompts : public Prompts {
public:
    ScriptedPrompts();
    ~ScriptedPrompts() override;
    ScriptedPrompts(const ScriptedPrompts &) = delete;
    ScriptedPrompts &operator=(const ScriptedPrompts &) = delete;

    ScriptedPrompts &answer_yes();
    ScriptedPrompts &answer_no();
    ScriptedPrompts &answer_cancel(); // yes/no/cancel only
    ScriptedPrompts &answer_default(); // the question's default button, as Return presses it
    ScriptedPrompts &answer_file(const QString &path); // "" = the user cancelled the dialog
    // The next password prompt gets text typed, and its Remember box ticked when asked (and
    // offered); answer_cancel() cancels one.
    ScriptedPrompts &answer_password(const QString &text, bool remember = false);
    // The next long work is stopped at its update number `at_update` (1 the first), as by Cancel;
    // 0 stops it when it says it is done (done == total), the last moment it still asks.
    ScriptedPrompts &cancel_progress(int at_update = 1);

    const std::vector<PromptRecord> &records() const { return records_; }
    const PromptRecord &last() const; // throws std::out_of_range when nothing was prompted
    // Long work shows no box: its prompts are kept apart from the others.
    const std::vector<ProgressRecord> &progress_records() const { return progress_; }
    int count(PromptKind kind) const;
    void clear();

    const QStringList &failures() const { return failures_; }
    int pending_answers() const { return int(answers_.size()); }
    // "" when every prompt had its answer and every answer was used.
    QString problems() const;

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

private:
    class ProgressEntry;
    struct Answer {
        enum Kind { Yes, No, Cancel, Default, File, Password } kind;
        QString path; // or the password typed
        bool remember = false;
    };
    Answer take(const PromptRecord &record, bool file_dialog, bool allow_cancel);
    // The answer to a question, its default button standing in for Default.
    Choice choose(const PromptRecord &record, bool allow_cancel);

    std::deque<Answer> answers_;
    std::vector<PromptRecord> records_;
    std::vector<ProgressRecord> progress_;
    std::deque<int> progress_cancels_;
    QStringList failures_;
    Prompts *previous_ = nullptr;
};

} // namespace tmu

// For test functions (needs <QTest>): fails when a prompt went unanswered or an answer was left.
#define TMU_VERIFY_PROMPTS(sp) QVERIFY2((sp).problems().isEmpty(), qPrintable((sp).problems()))
