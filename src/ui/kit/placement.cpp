/*
 * Integer geometry for windows, working on plain rectangles without touching a widget or screen.
 */
#include "placement.h"

#include <algorithm>

namespace tmu {

namespace {

    // Rounds toward minus infinity, where plain division rounds toward zero: -3 gives -2, not -1.
    int floor_half(int v)
    {
        return v >= 0 ? v / 2 : -((-v + 1) / 2);
    }

} // namespace

QPoint centred_over(const QRect &parent, const QSize &size)
{
    // Each size is halved by itself, so a window 51 wide over a parent 100 wide starts at 50 - 25
    // = 25.
    return { parent.x() + floor_half(parent.width()) - floor_half(size.width()),
        parent.y() + floor_half(parent.height()) - floor_half(size.height()) };
}

QRect clamp_to_screen(const QRect &window, const QRect &screen)
{
    // A screen 1920 wide allows 1880. The lower bound of 1 keeps the size positive on a tiny
    // screen.
    const int w = std::max(1, std::min(window.width(), screen.width() - 40));
    const int h = std::max(1, std::min(window.height(), screen.height() - 80));
    // Relative to the screen's own origin, so a second monitor works the same.
    const int x = std::max(0, std::min(window.x() - screen.x(), screen.width() - w));
    // The outer max wins, so the top edge stays on the screen.
    const int y = std::max(0, std::min(window.y() - screen.y(), screen.height() - h));
    return { screen.x() + x, screen.y() + y, w, h };
}

} // namespace tmu
