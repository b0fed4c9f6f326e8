/*
 * Plays the user for code under test: a prompt that needs a reply gets what the test queued
 * beforehand. The constructor takes the place of the current Prompts and the destructor gives it
 * back. Questions go through choose() and file dialogs straight to take(), which records the
 * prompt, checks the front answer and consumes it; password() does the same with its own rule.
 * Long work draws from a second queue, one stop point per progress() call. Mismatches gather in
 * failures_, which problems() joins with whatever was left unused.
 */
#include "scripted_prompts.h"

#include <QDebug>

namespace tmu {

namespace {

    // Wording for the failure texts. The switch has no default, so a compiler that checks enum
    // switches can point out a new PromptKind.
    const char *kind_name(PromptKind k)
    {
        switch (k) {
        case PromptKind::Error:
            return "error";
        case PromptKind::Info:
            return "info";
        case PromptKind::Warning:
            return "warning";
        case PromptKind::YesNo:
            return "yes/no";
        case PromptKind::YesNoCancel:
            return "yes/no/cancel";
        case PromptKind::OpenFile:
            return "open file";
        case PromptKind::SaveFile:
            return "save file";
        case PromptKind::Password:
            return "password";
        }
        return "?";
    }

} // namespace

// set_prompts() hands back the instance installed before, so scripts can nest as long as they end
// in reverse order of creation.
ScriptedPrompts::ScriptedPrompts()
    : previous_(set_prompts(this))
{
}

ScriptedPrompts::~ScriptedPrompts()
{
    set_prompts(previous_);
    // Logged, not thrown: this destructor may be running because an UnexpectedPrompt is unwinding
    // the test.
    const QString p = problems();
    if (!p.isEmpty())
        qWarning().noquote() << "ScriptedPrompts:" << p;
}

ScriptedPrompts &ScriptedPrompts::answer_yes()
{
    answers_.push_back({ Answer::Yes, {} });
    return *this;
}

ScriptedPrompts &ScriptedPrompts::cancel_progress(int at_update)
{
    // Matched to progress() calls in order, apart from answers_. A number the work never reaches
    // lets it run to its end but still uses up the entry.
    progress_cancels_.push_back(at_update);
    return *this;
}

ScriptedPrompts &ScriptedPrompts::answer_no()
{
    answers_.push_back({ Answer::No, {} });
    return *this;
}

ScriptedPrompts &ScriptedPrompts::answer_cancel()
{
    answers_.push_back({ Answer::Cancel, {} });
    return *this;
}

ScriptedPrompts &ScriptedPrompts::answer_default()
{
    answers_.push_back({ Answer::Default, {} });
    return *this;
}

ScriptedPrompts &ScriptedPrompts::answer_file(const QString &path)
{
    answers_.push_back({ Answer::File, path });
    return *this;
}

ScriptedPrompts &ScriptedPrompts::answer_password(const QString &text, bool remember)
{
    answers_.push_back({ Answer::Password, text, remember });
    return *this;
}

const PromptRecord &ScriptedPrompts::last() const
{
    if (records_.empty())
        throw std::out_of_range("no prompt was shown");
    return records_.back();
}

int ScriptedPrompts::count(PromptKind kind) const
{
    int n = 0;
    for (const auto &r : records_)
        n += r.kind == kind;
    // The comparison adds 1 for a match and 0 otherwise.
    return n;
}

void ScriptedPrompts::clear()
{
    records_.clear();
    answers_.clear();
    progress_.clear();
    progress_cancels_.clear();
    failures_.clear();
}

QString ScriptedPrompts::problems() const
{
    // One failed prompt and two unused answers give the failure text, then "; 2 prepared answer(s)
    // were never asked for".
    QStringList out = failures_;
    if (!answers_.empty())
        out << QStringLiteral("%1 prepared answer(s) were never asked for").arg(answers_.size());
    if (!progress_cancels_.empty())
        out << QStringLiteral("%1 prepared Cancel(s) of long work were never used")
                   .arg(progress_cancels_.size());
    return out.join(QStringLiteral("; "));
}

ScriptedPrompts::Answer ScriptedPrompts::take(const PromptRecord &record, bool file_dialog, bool allow_cancel)
{
    // Recorded before the check, so last() shows the offending prompt even when this throws.
    records_.push_back(record);
    // A file dialog takes a File answer and nothing else. A question takes Yes, No or Default, and
    // Cancel when the box has that button; a Password answer fits neither.
    const bool fits = !answers_.empty()
        && (file_dialog ? answers_.front().kind == Answer::File
                        : (answers_.front().kind == Answer::Yes || answers_.front().kind == Answer::No
                            || answers_.front().kind == Answer::Default
                            || (allow_cancel && answers_.front().kind == Answer::Cancel)));
    if (!fits) {
        const QString why = QStringLiteral("unexpected %1 prompt \"%2\" (%3)")
                                .arg(QLatin1String(kind_name(record.kind)), record.title,
                                    answers_.empty() ? QStringLiteral("no answer prepared")
                                                     : QStringLiteral("the next answer does not fit"));
        // Kept as well as thrown: if code on the way up swallows the exception, problems() still
        // reports it. The answer that did not fit stays in the queue and is counted there too.
        failures_ << why;
        throw UnexpectedPrompt(why.toStdString());
    }
    Answer a = answers_.front();
    answers_.pop_front();
    return a;
}

void ScriptedPrompts::error(QWidget *parent, const QString &title, const QString &text)
{
    records_.push_back({ PromptKind::Error, PromptIcon::Error, title, text, parent, {}, {} });
}

void ScriptedPrompts::info(QWidget *parent, const QString &title, const QString &text)
{
    records_.push_back({ PromptKind::Info, PromptIcon::Info, title, text, parent, {}, {} });
}

void ScriptedPrompts::warning(QWidget *parent, const QString &title, const QString &text)
{
    records_.push_back({ PromptKind::Warning, PromptIcon::Warning, title, text, parent, {}, {} });
}

Choice ScriptedPrompts::choose(const PromptRecord &record, bool allow_cancel)
{
    // take() lets through four kinds here, so the default branch means Cancel, and that needs
    // allow_cancel. Callers must fill in default_answer, which is read without a check.
    switch (take(record, false, allow_cancel).kind) {
    case Answer::Yes:
        return Choice::Yes;
    case Answer::No:
        return Choice::No;
    case Answer::Default:
        return *record.default_answer;
    default:
        return Choice::Cancel;
    }
}

bool ScriptedPrompts::ask_yes_no(
    QWidget *parent, const QString &title, const QString &text, PromptIcon icon, Choice default_answer)
{
    // As the real box: a yes/no question has no Cancel to default to.
    const Choice d = default_answer == Choice::Cancel ? Choice::No : default_answer;
    return choose({ PromptKind::YesNo, icon, title, text, parent, {}, d }, false) == Choice::Yes;
}

Choice ScriptedPrompts::ask_yes_no_cancel(
    QWidget *parent, const QString &title, const QString &text, PromptIcon icon, Choice default_answer)
{
    return choose({ PromptKind::YesNoCancel, icon, title, text, parent, {}, default_answer }, true);
}

QString ScriptedPrompts::open_file(QWidget *parent, const FileDialogOptions &options)
{
    // The path is empty when the script cancelled the dialog, so callers see a cancel as an empty
    // string.
    return take({ PromptKind::OpenFile, PromptIcon::None, options.title, options.title, parent, options, {} },
        true, false)
        .path;
}

std::optional<QString> ScriptedPrompts::password(
    QWidget *parent, const QString &title, const QString &text, bool *remember, const QString &remember_label)
{
    Q_UNUSED(remember_label);
    const PromptRecord record { PromptKind::Password, PromptIcon::None, title, text, parent, {}, {} };
    // Does not use take(), whose two modes both reject a Password answer; the order is the same:
    // record, check, then consume.
    records_.push_back(record);
    if (answers_.empty()
        || (answers_.front().kind != Answer::Password && answers_.front().kind != Answer::Cancel)) {
        const QString why = QStringLiteral("unexpected password prompt \"%1\" (%2)")
                                .arg(title,
                                    answers_.empty() ? QStringLiteral("no answer prepared")
                                                     : QStringLiteral("the next answer does not fit"));
        failures_ << why;
        throw UnexpectedPrompt(why.toStdString());
    }
    const Answer a = answers_.front();
    answers_.pop_front();
    // Cancel returns nullopt, which differs from an empty password typed in, and leaves *remember
    // as the caller set it.
    if (a.kind == Answer::Cancel)
        return std::nullopt;
    if (remember)
        *remember = a.remember;
    else if (a.remember) {
        // A tick without a box is noted as a failure but does not throw: the password itself is
        // still returned.
        const QString why
            = QStringLiteral("password prompt \"%1\" offers no Remember box to tick").arg(title);
        failures_ << why;
    }
    return a.path;
}

QString ScriptedPrompts::save_file(QWidget *parent, const FileDialogOptions &options)
{
    return take({ PromptKind::SaveFile, PromptIcon::None, options.title, options.title, parent, options, {} },
        true, false)
        .path;
}

} // namespace tmu

namespace tmu {

// Records every update into its entry (found by index: the vector may grow meanwhile).
class ScriptedPrompts::ProgressEntry : public ProgressPrompt {
public:
    ProgressEntry(std::vector<ProgressRecord> &records, std::size_t index, int cancel_at)
        : records_(records)
        , index_(index)
        , cancel_at_(cancel_at)
    {
    }
    ~ProgressEntry() override
    {
        // clear() may have emptied the vector while the work was still running.
        if (index_ < records_.size())
            records_[index_].ended = true;
    }
    bool update(qint64 done, qint64 total) override
    {
        if (index_ >= records_.size())
            return true; // cleared meanwhile
        ProgressRecord &r = records_[index_];
        // Once stopped, later updates are refused without being counted, so the record keeps the
        // figures of the moment it was cancelled.
        if (r.cancelled)
            return false;
        ++r.updates;
        r.done = done;
        r.total = total;
        // With cancel_at_ 3, updates 1 and 2 return true and the third returns false. With 0,
        // update(10, 10) stops the work, while update(0, 0) does not, since reached_end() wants a
        // total above zero. A value of -1 meets neither condition.
        if ((cancel_at_ > 0 && r.updates >= cancel_at_) || (cancel_at_ == 0 && r.reached_end()))
            r.cancelled = true;
        return !r.cancelled;
    }

private:
    std::vector<ProgressRecord> &records_;
    std::size_t index_;
    int cancel_at_;
};

std::unique_ptr<ProgressPrompt> ScriptedPrompts::progress(
    QWidget *parent, const QString &title, const QString &label)
{
    int cancel_at = -1; // never
    if (!progress_cancels_.empty()) {
        cancel_at = progress_cancels_.front();
        progress_cancels_.pop_front();
    }
    progress_.push_back({ title, label, parent });
    // The entry holds a reference to progress_, so the work must let go of its prompt before this
    // object is destroyed.
    return std::make_unique<ProgressEntry>(progress_, progress_.size() - 1, cancel_at);
}

} // namespace tmu
