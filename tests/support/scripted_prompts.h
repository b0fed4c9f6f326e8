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

    const std::vector<PromptRecord> &records() const { return records_; }
    const PromptRecord &last() const; // throws std::out_of_range when nothing was prompted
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

private:
    struct Answer {
        enum Kind { Yes, No, Cancel, Default, File } kind;
        QString path;
    };
    Answer take(const PromptRecord &record, bool file_dialog, bool allow_cancel);
    // The answer to a question, its default button standing in for Default.
    Choice choose(const PromptRecord &record, bool allow_cancel);

    std::deque<Answer> answers_;
    std::vector<PromptRecord> records_;
    QStringList failures_;
    Prompts *previous_ = nullptr;
};

} // namespace tmu

// For test functions (needs <QTest>): fails when a prompt went unanswered or an answer was left.
#define TMU_VERIFY_PROMPTS(sp) QVERIFY2((sp).problems().isEmpty(), qPrintable((sp).problems()))
