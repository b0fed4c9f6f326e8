#pragma once
// The station chart of a line (one stacked bar per station, a segment per task), as geometry: the
// printed report draws it, and a screen may too, so the bars never disagree with the figures.

#include "chart_axis.h"

#include "balance/line_figures.h"

#include <QColor>
#include <QRectF>
#include <QStringList>

#include <vector>

namespace tmu {

struct YamazumiSegment {
    int task; // task number of the line's tasks
    int process; // index into YamazumiLayout::processes: the segment's colour
    QRectF rect;
};

struct YamazumiBar {
    int station; // 0-based
    QRectF rect; // the whole bar
    bool overloaded = false;
    std::vector<YamazumiSegment> segments; // from the bottom, in the station's order
};

struct YamazumiLayout {
    AxisTicks axis; // seconds, from 0 to at least the largest load and the takt
    double takt_y = -1; // the takt line's height in the plot; below 0 when the line has no takt
    QStringList processes; // the line's processes in task order, one colour each
    std::vector<QString> process_ids; // their ids, as the tasks name them
    std::vector<YamazumiBar> bars;
    double slot_width = 0; // each station's share of the plot's width
};

// The bars of stations first .. first + count − 1 (count −1: the rest) in plot, one slot of equal
// width each, on an axis shared by every station of the line, so charts of a long line continued
// over pages read alike.
YamazumiLayout yamazumi_layout(const LineFigures &f, const QRectF &plot, int first = 0, int count = -1);

// The colour of the line's process at index, in turn from the palette's chart series.
QColor process_color(int index);

} // namespace tmu
