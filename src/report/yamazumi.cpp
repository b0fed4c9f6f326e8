/*
 * Computes the rectangles of a stacked station chart from a line's figures and picks colours for
 * its segments. Processes are numbered over all tasks and the axis is fixed from all stations
 * before the requested range is cut out, so charts of different ranges of one line share colours
 * and scale. A segment's process number indexes the layout's process lists and is also what
 * process_color takes.
 */
#include "yamazumi.h"

#include "style/palette.h"

#include <algorithm>
#include <iterator>

namespace tmu {

YamazumiLayout yamazumi_layout(const LineFigures &f, const QRectF &plot, int first, int count)
{
    YamazumiLayout y;
    for (const LineTask &t : f.tasks.tasks)
        if (std::find(y.process_ids.begin(), y.process_ids.end(), t.key.area_id) == y.process_ids.end()) {
            y.process_ids.push_back(t.key.area_id);
            y.processes << t.process;
        }
    double top = f.takt;
    for (const StationLoad &st : f.stations)
        top = std::max(top, st.seconds);
    y.axis = axis_ticks(top);
    const double scale = plot.height() / y.axis.top();
    if (f.takt > 0)
        y.takt_y = plot.bottom() - f.takt * scale;
    const int n = int(f.stations.size());
    // A first beyond the last station is clamped to n and gives no bars, though the axis, takt
    // height and processes are already filled in by then.
    first = std::clamp(first, 0, n);
    const int last = count < 0 ? n : std::min(n, first + count);
    if (last <= first)
        return y;
    // Slots as wide as a full page of them would be, so a short last page keeps the bars' width;
    // a few stations get bars of a readable width, not blocks.
    const int slot_count = count < 0 ? last - first : std::clamp(n, 1, std::max(count, 1));
    // With 25 stations and a count of 10, the last chart has 5 bars, each still in a tenth of the
    // plot's width.
    const double slot = plot.width() / double(slot_count);
    y.slot_width = slot;
    const double bar_w = std::min(slot * 0.64, 90.0);
    for (int s = first; s < last; ++s) {
        const StationLoad &st = f.stations[std::size_t(s)];
        YamazumiBar bar;
        bar.station = s;
        bar.overloaded = st.overloaded;
        const double x = plot.left() + slot * double(s - first) + (slot - bar_w) / 2;
        // Heights grow upwards from the plot's bottom while y grows downwards, hence the
        // subtractions.
        double base = plot.bottom();
        double done = 0;
        for (int t : st.tasks) {
            const LineTask &task = f.tasks.tasks[std::size_t(t)];
            // Stacked from the running sum, so the bar's top is the station's load to the last bit.
            done += f.tasks.problem.times[std::size_t(t)];
            const double top_y = plot.bottom() - done * scale;
            const int process = int(std::find(y.process_ids.begin(), y.process_ids.end(), task.key.area_id)
                - y.process_ids.begin());
            bar.segments.push_back({ t, process, QRectF(QPointF(x, top_y), QPointF(x + bar_w, base)) });
            base = top_y;
        }
        bar.rect = QRectF(QPointF(x, plot.bottom() - st.seconds * scale), QPointF(x + bar_w, plot.bottom()));
        y.bars.push_back(std::move(bar));
    }
    return y;
}

QColor process_color(int index)
{
    static const QString keys[]
        = { QStringLiteral("series_1"), QStringLiteral("series_2"), QStringLiteral("series_3"),
              QStringLiteral("series_4"), QStringLiteral("series_5"), QStringLiteral("series_6"),
              QStringLiteral("series_7"), QStringLiteral("series_8"), QStringLiteral("series_9"),
              QStringLiteral("series_10"), QStringLiteral("series_11"), QStringLiteral("series_12") };
    const int n = int(std::size(keys));
    // The second remainder brings negative indexes into range: -1 gives 11 (series_12), and 12
    // wraps to 0 (series_1).
    return C(keys[((index % n) + n) % n]);
}

} // namespace tmu
