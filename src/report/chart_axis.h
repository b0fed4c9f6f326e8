#pragma once

#include <QStringList>

#include <vector>

namespace tmu {

// The ticks of a chart axis from 0 up to at least max (> 0): steps of 1, 2 or 5 times a power of
// ten, as few as keep to at most `most` intervals, so the labels read 0, 5, 10 or 0, 0.05, 0.10.
struct AxisTicks {
    std::vector<double> values; // 0 first, the axis' top last
    QStringList texts; // as printed: every tick but 0 with the step's decimals
    double top() const { return values.back(); }
};
AxisTicks axis_ticks(double max, int most = 5);

} // namespace tmu
