#pragma once

#include "busy_cursor.h"
#include "prompts.h"

#include "model/progress.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QProgressDialog>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

class QThread;

namespace tmu {

// Whether long work runs under with_progress now. Its steps let the interface thread take
// events, so anything that would replace or edit the document waits until it is over.
bool long_work_running();

// Counts as long work for its lifetime (with_progress holds one).
class LongWorkScope {
public:
    LongWorkScope();
    ~LongWorkScope();
    LongWorkScope(const LongWorkScope &) = delete;
    LongWorkScope &operator=(const LongWorkScope &) = delete;
};

// Runs work(progress) under the busy cursor with a progress prompt over widget (title and label
// say what it does) and returns its result; work hands progress to the long operation. Quick
// work shows nothing. Cancelled, when the user stopped it, and failures pass on to the caller.
template <class F>
decltype(auto) with_progress(QWidget *widget, const QString &title, const QString &label, F &&work)
{
    _busy_cursor busy(widget);
    const LongWorkScope scope;
    const std::unique_ptr<ProgressPrompt> shown = prompts().progress(widget, title, label);
    const Progress progress = [p = shown.get()](qint64 done, qint64 total) { return p->update(done, total); };
    return std::forward<F>(work)(progress);
}

// The progress prompt on screen. Work that ends within a moment shows nothing; once it has run
// kShowAfterMs and looks like taking a second or more in all, a modal dialog shows the label, a
// bar and Cancel. While it is up, update() lets the interface paint and take the Cancel click,
// at most every kPaceMs, so the work pays little for it.
class ProgressDialogPrompt : public ProgressPrompt {
public:
    static constexpr qint64 kShowAfterMs = 400;
    static constexpr qint64 kLongMs = 1000;
    static constexpr qint64 kPaceMs = 50;

    // clock: milliseconds since the work started (tests pass their own).
    using Clock = std::function<qint64()>;
    ProgressDialogPrompt(QWidget *parent, const QString &title, const QString &label, Clock clock = {});
    ~ProgressDialogPrompt() override;

    bool update(qint64 done, qint64 total) override;
    // The dialog once shown, else nullptr.
    QProgressDialog *dialog() const;

private:
    QPointer<QWidget> parent_;
    QString title_, label_;
    QElapsedTimer started_;
    Clock clock_;
    // A child of the window: gone with it, should the window go first.
    QPointer<QProgressDialog> dialog_;
    qint64 paced_at_ = 0;
    bool cancelled_ = false;
    bool shown_ = false; // once: a dialog that went with its window does not come back
};

// Work the user starts that runs beside the interface, which stays free meanwhile (the line
// balancer): on a thread of its own, asked to stop through a flag it reads, its end handed back
// to the interface thread by a queued call. Unlike with_progress nothing here takes events for
// the work, so the document may change while it runs: done must check what it hands back.
class BackgroundJob : public QObject {
public:
    // The work's thread gets a stack of its own size, the same on every platform.
    static constexpr unsigned kStackBytes = 8u << 20;

    explicit BackgroundJob(QObject *parent = nullptr);
    // Abandons a running work (see abandon()).
    ~BackgroundJob() override;
    BackgroundJob(const BackgroundJob &) = delete;
    BackgroundJob &operator=(const BackgroundJob &) = delete;

    using Work = std::function<void(const std::atomic<bool> &stop)>;
    // done runs on this object's thread once work returned, with what it threw (or null).
    using Done = std::function<void(std::exception_ptr failure)>;
    // Starts work on its thread; false, starting nothing, while another work runs.
    bool start(Work work, Done done);
    // Asks the work to stop soon; done still runs when it has.
    void cancel();
    bool cancel_requested() const { return stop_.load(); }
    bool running() const { return thread_ != nullptr; }
    // Asks the work to stop and waits for its thread; done does not run. For an owner that goes,
    // or whose work no longer means anything (another project opened).
    void abandon();

private:
    void finish(quint64 run);

    QThread *thread_ = nullptr;
    std::atomic<bool> stop_ { false };
    quint64 run_ = 0; // which start() the queued end belongs to
    Done done_;
    std::exception_ptr failure_;
};

} // namespace tmu
