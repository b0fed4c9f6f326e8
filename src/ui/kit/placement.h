#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace tmu {

// Top-left corner that centres a window of size over parent (divisions round down).
QPoint centred_over(const QRect &parent, const QSize &size);

// The dialog's geometry kept on the screen: at most 40 px narrower and 80 px lower than the whole
// screen (not the work area), then moved so that it lies inside it.
QRect clamp_to_screen(const QRect &window, const QRect &screen);

} // namespace tmu
