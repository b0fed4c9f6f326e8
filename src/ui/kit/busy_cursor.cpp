#include "busy_cursor.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollBar>

#include <cmath>

namespace tmu {

namespace {

    constexpr char k_depth[] = "_tmu_busy_depth";

} // namespace

_busy_cursor::_busy_cursor(QWidget *widget)
{
    if (!widget)
        return;
    QWidget *top = widget->window(); // also for a view that is not on screen yet
    window_ = top;
    const int depth = top->property(k_depth).toInt();
    top->setProperty(k_depth, depth + 1);
    if (depth == 0)
        top->setCursor(Qt::WaitCursor);
    // Paint and flush now: the work that follows blocks the interface thread.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
    QGuiApplication::sync();
}

_busy_cursor::~_busy_cursor()
{
    if (!window_)
        return;
    const int depth = window_->property(k_depth).toInt() - 1;
    window_->setProperty(k_depth, depth > 0 ? QVariant(depth) : QVariant());
    if (depth <= 0)
        window_->unsetCursor();
}

void detail::fast_scroll(QWidget *scrollable_frame, int px_per_unit, Qt::Orientation axis)
{
    auto *area = qobject_cast<QAbstractScrollArea *>(scrollable_frame);
    if (!area || px_per_unit <= 0)
        return;
    QScrollBar *bar = axis == Qt::Vertical ? area->verticalScrollBar() : area->horizontalScrollBar();
    if (!bar)
        return;
    // A wheel notch moves singleStep * wheelScrollLines; aim for 20 steps of px_per_unit.
    const int lines = std::max(1, QApplication::wheelScrollLines());
    bar->setSingleStep(std::max(1, int(std::lround(20.0 * px_per_unit / lines))));
}

} // namespace tmu
