#pragma once

#include <QPointer>
#include <QWidget>

#include <utility>

namespace tmu {

// Scoped wait cursor on the top-level window holding widget. It is shown before the blocking work
// starts and the normal cursor comes back when the scope ends, also through an exception. Nested
// scopes on one window restore only when the outermost ends; a window destroyed meanwhile is left alone.
class _busy_cursor {
public:
    explicit _busy_cursor(QWidget *widget);
    ~_busy_cursor();
    _busy_cursor(const _busy_cursor &) = delete;
    _busy_cursor &operator=(const _busy_cursor &) = delete;

private:
    QPointer<QWidget> window_;
};

// Runs work under the busy cursor and returns its result; failures pass on to the caller.
template <class F> decltype(auto) with_busy_cursor(QWidget *widget, F &&work)
{
    _busy_cursor busy(widget);
    return std::forward<F>(work)();
}

namespace detail {
    // Wheel speed of a scroll area: one wheel notch moves about 20 * px_per_unit pixels along the given
    // axis. Anything that is not a scroll area is left as it is.
    void fast_scroll(QWidget *scrollable_frame, int px_per_unit = 5, Qt::Orientation axis = Qt::Vertical);
} // namespace detail

} // namespace tmu
