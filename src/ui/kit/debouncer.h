#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class QTimer;

namespace tmu {

// Keyed one-shot calls: a call under a key replaces that key's pending one, so a burst yields one
// run, delay_ms after its last call. Calls run on this object's thread through the failure hook.
class Debouncer : public QObject {
    Q_OBJECT
public:
    explicit Debouncer(QObject *parent = nullptr);
    ~Debouncer() override;

    void schedule(const QString &key, std::function<void()> fn, int delay_ms = 200);
    void cancel_all();
    bool is_pending(const QString &key) const;
    int pending_count() const;

private:
    struct Entry {
        QString key;
        QTimer *timer;
        std::function<void()> fn;
    };
    std::vector<Entry> entries_;
};

} // namespace tmu
