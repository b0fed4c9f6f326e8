#pragma once

#include "debouncer.h"

#include <QFrame>

#include <functional>

namespace tmu {

class DataStore;

// Blocks the signals of every object below root, for a window being torn down whose
// children still exist while its own members do not.
void silence_descendants(QObject *root);

// Base of every workspace view: fill "bg", the open document store and the keyed debounce.
class BaseView : public QFrame {
    Q_OBJECT
public:
    BaseView(QWidget *parent, DataStore &store);
    ~BaseView() override;

    // Re-reads the store and rebuilds the content; the main window calls it on every re-show.
    virtual void refresh() { }

    DataStore &store;

    // Runs fn once, delay_ms after the last of a burst of calls under key.
    void _debounced(const QString &key, std::function<void()> fn, int delay_ms = 200);
    void _debounced(const QString &key, int delay_ms, std::function<void()> fn);
    // Cancels every pending debounced call; runs by itself when the view is destroyed.
    void _cancel_pending_debounces();
    bool _is_debounce_pending(const QString &key) const;

private:
    Debouncer debounces_;
};

} // namespace tmu
