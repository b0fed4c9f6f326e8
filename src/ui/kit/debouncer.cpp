#include "debouncer.h"

#include "tmu_application.h"

#include <QTimer>

#include <algorithm>

namespace tmu {

Debouncer::Debouncer(QObject *parent)
    : QObject(parent)
{
}

Debouncer::~Debouncer()
{
    cancel_all();
}

void Debouncer::schedule(const QString &key, std::function<void()> fn, int delay_ms)
{
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry &e) { return e.key == key; });
    if (it == entries_.end()) {
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        entries_.push_back({ key, timer, {} });
        it = entries_.end() - 1;
        // Look the entry up again when it fires: fn may have been replaced meanwhile.
        connect(timer, &QTimer::timeout, this, [this, key] {
            for (const Entry &e : entries_)
                if (e.key == key) {
                    std::function<void()> fn = e.fn; // a copy: fn may schedule again
                    run_guarded(fn);
                    return;
                }
        });
    }
    it->fn = std::move(fn);
    it->timer->start(std::max(0, delay_ms)); // restarting replaces the pending run
}

void Debouncer::cancel_all()
{
    for (Entry &e : entries_) {
        // Not delete: this may run from inside the timer's own signal.
        e.timer->stop();
        e.timer->disconnect();
        e.timer->deleteLater();
    }
    entries_.clear();
}

bool Debouncer::is_pending(const QString &key) const
{
    for (const Entry &e : entries_)
        if (e.key == key)
            return e.timer->isActive();
    return false;
}

int Debouncer::pending_count() const
{
    int n = 0;
    for (const Entry &e : entries_)
        n += e.timer->isActive();
    return n;
}

} // namespace tmu
