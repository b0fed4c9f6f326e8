#include "chart_axis.h"

#include "model/text.h"

#include <cmath>

namespace tmu {

AxisTicks axis_ticks(double max, int most)
{
    AxisTicks t;
    if (!(max > 0) || !std::isfinite(max))
        max = 1;
    most = std::max(1, most);
    // The smallest round step that covers max in `most` intervals.
    double step = 0;
    int intervals = 0;
    for (int k = int(std::floor(std::log10(max / most))); step == 0; ++k)
        for (const double m : { 1.0, 2.0, 5.0 }) {
            const double s = m * std::pow(10.0, k);
            // A hair of slack: 0.3 / 0.1 is 2.9999999999999996.
            const int n = int(std::ceil(max / s - 1e-9));
            if (n <= most) {
                step = s;
                intervals = std::max(1, n);
                break;
            }
        }
    const int decimals = std::max(0, -int(std::floor(std::log10(step) + 1e-9)));
    // Fixed decimals while they stay short; very small or large figures in exponent form.
    const bool plain = decimals <= 6 && step * intervals < 1e7;
    for (int i = 0; i <= intervals; ++i) {
        const double v = step * i;
        t.values.push_back(v);
        t.texts << (i == 0 ? QStringLiteral("0")
                : plain    ? fmt_fixed(v, decimals)
                           : QString::number(v, 'g', 3));
    }
    return t;
}

} // namespace tmu
