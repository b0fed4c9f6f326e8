/*
 * Keeps the interface usable during long work, in two ways. Work on the interface thread reports
 * to a prompt that opens a progress dialog once the work looks long enough, and learns from the
 * returned bool whether to go on. Other work runs on a thread of its own, whose end is posted back
 * to the owning object, where the completion callback runs. A run number tells a current end from
 * one that was abandoned.
 */
#include "long_work.h"

#include <QCoreApplication>
#include <QProgressDialog>
#include <QThread>

#include <algorithm>

namespace tmu {

namespace {
    int running = 0; // interface thread only
} // namespace

bool long_work_running()
{
    return running > 0;
}

LongWorkScope::LongWorkScope()
{
    ++running;
}

LongWorkScope::~LongWorkScope()
{
    --running;
}

ProgressDialogPrompt::ProgressDialogPrompt(
    QWidget *parent, const QString &title, const QString &label, Clock clock)
    : parent_(parent ? parent->window() : nullptr)
    , title_(title)
    , label_(label)
    , clock_(std::move(clock))
{
    started_.start();
    if (!clock_)
        clock_ = [this] { return started_.elapsed(); };
}

ProgressDialogPrompt::~ProgressDialogPrompt()
{
    // Null when the dialog never opened or its parent deleted it first; deleting null does
    // nothing.
    delete dialog_.data();
}

QProgressDialog *ProgressDialogPrompt::dialog() const
{
    return dialog_.data();
}

bool ProgressDialogPrompt::update(qint64 done, qint64 total)
{
    if (cancelled_)
        return false;
    const qint64 now = clock_();
    const double share = total > 0 ? std::clamp(double(done) / double(total), 0.0, 1.0) : 0.0;
    if (!dialog_) {
        // shown_ without a dialog means it was opened and has since gone; it is not opened again.
        if (shown_ || now < kShowAfterMs)
            return true;
        // Nearly done by now: not worth a dialog that would close at once.
        const bool long_work = now >= kLongMs || share <= 0 || double(now) / share >= double(kLongMs);
        if (!long_work)
            return true;
        shown_ = true;
        dialog_ = new QProgressDialog(label_, QStringLiteral("Cancel"), 0, 1000, parent_);
        dialog_->setObjectName(QStringLiteral("long_work_progress"));
        dialog_->setWindowTitle(title_);
        dialog_->setWindowModality(Qt::ApplicationModal);
        // Shown and closed here, not by the dialog's own timer or when the bar is full.
        dialog_->setAutoReset(false);
        dialog_->setAutoClose(false);
        dialog_->setMinimumDuration(0);
        dialog_->setMinimumWidth(360);
        QObject::connect(dialog_, &QProgressDialog::canceled, [this] { cancelled_ = true; });
        dialog_->show();
        // Set one pace back, so this first update passes the check below and fills the bar.
        paced_at_ = now - kPaceMs;
    }
    if (now - paced_at_ < kPaceMs)
        return true;
    paced_at_ = now;
    if (total > 0) {
        if (dialog_->maximum() == 0)
            dialog_->setRange(0, 1000);
        dialog_->setValue(int(share * 1000));
    } else {
        dialog_->setRange(0, 0); // a bar that only says it is busy
    }
    // Lets a click on Cancel arrive; the dialog may also be destroyed in here, hence the check
    // below.
    QCoreApplication::processEvents();
    return !cancelled_ && !(dialog_ && dialog_->wasCanceled());
}

BackgroundJob::BackgroundJob(QObject *parent)
    : QObject(parent)
{
}

BackgroundJob::~BackgroundJob()
{
    // The thread posts its end to this object: it is over before the object goes.
    abandon();
}

bool BackgroundJob::start(Work work, Done done)
{
    // The thread stays set until finish has run, so a start between the work's end and that call
    // is refused too.
    if (thread_)
        return false;
    stop_.store(false);
    done_ = std::move(done);
    failure_ = nullptr;
    const quint64 run = ++run_;
    thread_ = QThread::create([this, run, work = std::move(work)] {
        try {
            work(stop_);
        } catch (...) {
            // Written on the worker thread without a lock; finish reads it only after wait, when
            // the worker is over.
            failure_ = std::current_exception();
        }
        QMetaObject::invokeMethod(
            this, [this, run] { finish(run); }, Qt::QueuedConnection);
    });
    // Takes effect only when set before start.
    thread_->setStackSize(kStackBytes);
    thread_->start();
    return true;
}

void BackgroundJob::cancel()
{
    stop_.store(true);
}

void BackgroundJob::abandon()
{
    ++run_; // an end already posted finds another run and does nothing
    if (!thread_)
        return;
    stop_.store(true);
    // Blocks until the work returns, so work has to look at the stop flag regularly. Its done
    // callback is dropped uncalled, whereas after cancel it still runs.
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    done_ = nullptr;
    failure_ = nullptr;
}

void BackgroundJob::finish(quint64 run)
{
    if (run != run_ || !thread_)
        return;
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    // Moved out before the call, so done finds the job idle and may start another run.
    const Done done = std::exchange(done_, nullptr);
    const std::exception_ptr failure = std::exchange(failure_, nullptr);
    if (done)
        done(failure);
}

} // namespace tmu
