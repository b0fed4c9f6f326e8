#pragma once

#include <QtGlobal>

#include <algorithm>
#include <exception>
#include <functional>

namespace tmu {

// How far long work got: done of total steps (total 0 when it cannot tell). The work calls it
// now and then, on the thread that started it; false asks it to stop. Work that stops throws
// Cancelled, having written nothing to its target and changed nothing in the document.
using Progress = std::function<bool(qint64 done, qint64 total)>;

// The user stopped long work; whatever it was making is gone and nothing else changed.
class Cancelled : public std::exception {
public:
    const char *what() const noexcept override { return "Cancelled"; }
};

// Tells progress (when there is one) and throws Cancelled when it asks to stop.
inline void report_progress(const Progress &progress, qint64 done, qint64 total)
{
    if (progress && !progress(done, total))
        throw Cancelled();
}

// A stage of longer work: the stage's done of total as the part from `from` to `to` of `whole`.
inline Progress progress_stage(const Progress &progress, qint64 from, qint64 to, qint64 whole)
{
    if (!progress)
        return {};
    return [=](qint64 done, qint64 total) {
        const double f = total > 0 ? std::clamp(double(done) / double(total), 0.0, 1.0) : 0.0;
        return progress(from + qint64(f * double(to - from)), whole);
    };
}

} // namespace tmu
