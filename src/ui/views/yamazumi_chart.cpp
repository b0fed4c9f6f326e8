/*
 * Paints the stations of a line as stacked bars of tasks, with the tasks on no station as chips at
 * the side, and lets a task be dragged to another station. set_line stores the figures and
 * relayout turns them into segments_, the list of task rectangles that painting, hit testing and
 * tooltips share. A press, a move and a release pass through pressed_, dragging_ and target_,
 * which end_drag resets together. The chart does not alter the figures: it emits task_selected and
 * task_dropped, and shows a new arrangement when set_line is called again. Tasks and stations are
 * indices into the current figures.
 */
#include "yamazumi_chart.h"

#include "style/palette.h"

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace tmu {

namespace {

    constexpr double kAxisW = 50; // tick labels left of the plot
    constexpr double kTop = 26; // room for the takt's label and the loads over the bars
    constexpr double kBottom = 42; // station names, then the legend
    constexpr double kChipsW = 178; // the unassigned tasks' column, at most
    constexpr double kChipH = 20;
    constexpr double kBarMaxW = 96;

    QFont pixel_font(const QWidget *w, int px, bool bold = false)
    {
        QFont f = w->font();
        f.setPixelSize(px);
        f.setBold(bold);
        return f;
    }

    // White on a dark fill, the text colour on a light one.
    QColor text_on(const QColor &fill)
    {
        // Weighted brightness from 0 to 1, where green counts most. Pure green gives 0.587 and
        // takes white text, while pure yellow gives 0.886 and takes the text colour.
        const double l = 0.299 * fill.redF() + 0.587 * fill.greenF() + 0.114 * fill.blueF();
        return l < 0.6 ? QColor(Qt::white) : C(u"text");
    }

} // namespace

YamazumiChart::YamazumiChart(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("yamazumi_chart"));
    setMouseTracking(true);
    setMinimumSize(320, 220);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QString YamazumiChart::short_label(const LineTask &task)
{
    return task.tmu.isEmpty() ? task.process : task.tmu;
}

// Takes a new set of figures, or null for an empty chart. A press or drag under way is ended,
// since its task index belongs to the old figures. The selection is carried over by index and
// cleared only when that index no longer exists.
void YamazumiChart::set_line(std::shared_ptr<const LineFigures> figures)
{
    f_ = std::move(figures);
    if (dragging_ || pressed_ >= 0)
        end_drag();
    if (!f_ || selected_ >= int(f_->tasks.tasks.size()))
        selected_ = -1;
    relayout();
    update();
}

// Emits no signal, so a listener of task_selected can call it back without a loop; after a mouse
// press the value is already equal and it returns at once.
void YamazumiChart::set_selected_task(int task)
{
    if (task == selected_)
        return;
    selected_ = task;
    update();
}

void YamazumiChart::set_drag_enabled(bool enabled)
{
    drag_enabled_ = enabled;
    if (!enabled && (dragging_ || pressed_ >= 0))
        end_drag();
}

// At least 1 even without figures, so slot_width never divides by zero.
int YamazumiChart::column_count() const
{
    // The stations, and the place of a new one after them.
    return f_ ? int(f_->stations.size()) + 1 : 1;
}

double YamazumiChart::slot_width() const
{
    return plot_.width() / column_count();
}

QColor YamazumiChart::colour_of(int task) const
{
    if (!f_ || task < 0 || std::size_t(task) >= f_->tasks.tasks.size())
        return process_color(0);
    const auto &ids = layout_.process_ids;
    const QString &area = f_->tasks.tasks[std::size_t(task)].key.area_id;
    // The colour follows the position of the task's area in process_ids, and the legend uses the
    // same positions. An area that is not listed gets the index just past the last one.
    return process_color(int(std::find(ids.begin(), ids.end(), area) - ids.begin()));
}

// Recomputes all geometry from the widget's size and the figures, so it must run after either
// changes. Bar segments are pushed first and chips after them, an order the painting of the chips
// relies on.
void YamazumiChart::relayout()
{
    segments_.clear();
    layout_ = YamazumiLayout {};
    hidden_unassigned_ = 0;
    const bool chips = f_ && !f_->unassigned.empty();
    // The chips take 30 % of the width within limits. At a width of 800 with unassigned tasks, 240
    // is cut to 178, the plot runs from 50 to 596 and the chips from 610 to 792.
    const double chips_w = std::clamp(width() * 0.3, 120.0, kChipsW);
    const double right = width() - 12 - (chips ? chips_w + 14 : 0);
    // The plot keeps at least 40 pixels each way however small the widget is, so the divisions by
    // its slot width stay valid.
    plot_ = QRectF(QPointF(kAxisW, kTop),
        QPointF(std::max(kAxisW + 40, right), std::max(kTop + 40, height() - kBottom)));
    chips_ = chips ? QRectF(QPointF(plot_.right() + 14, 6), QPointF(width() - 8, height() - 8)) : QRectF();
    if (!f_)
        return;

    // The report's layout of the bars, on the plot less the slot where a drop opens a station.
    const int n = int(f_->stations.size());
    QRectF bars = plot_;
    // With 4 stations and a plot 546 wide, the bars get 436.8 and each column 109.2, which equals
    // slot_width() and so matches the hit testing.
    bars.setWidth(plot_.width() * n / (n + 1));
    layout_ = yamazumi_layout(*f_, bars);
    // y_of and pixels_per_second divide by this, hence 1 when the axis has no height.
    top_seconds_ = layout_.axis.top() > 0 ? layout_.axis.top() : 1.0;
    for (const YamazumiBar &bar : layout_.bars)
        for (const YamazumiSegment &seg : bar.segments)
            segments_.push_back({ seg.task, bar.station, seg.rect });
    if (chips) {
        const double first = chips_.top() + 24;
        // Each chip takes its height plus a gap of 4, and the added 4 is there because the last
        // one needs no gap. In a widget 300 high, 266 / 24 gives room for 11; with 12 tasks, 10
        // are shown and 2 are counted as hidden.
        const int room = std::max(0, int((chips_.bottom() - first + 4) / (kChipH + 4)));
        const int count = int(f_->unassigned.size());
        // With too many, the last place says how many more there are.
        const int shown = count <= room ? count : std::max(0, room - 1);
        for (int i = 0; i < shown; ++i)
            segments_.push_back({ f_->unassigned[std::size_t(i)], -1,
                QRectF(chips_.left(), first + i * (kChipH + 4), chips_.width(), kChipH) });
        hidden_unassigned_ = count - shown;
    }
}

// Zero lies on the plot's bottom edge and top_seconds_ on its top edge. With a top of 60 and a
// plot 240 high, 45 seconds lie 180 pixels above the bottom.
double YamazumiChart::y_of(double seconds) const
{
    return plot_.bottom() - seconds / top_seconds_ * plot_.height();
}

double YamazumiChart::pixels_per_second() const
{
    return plot_.height() / top_seconds_;
}

// Returns -1 when there is no takt to show.
double YamazumiChart::takt_y() const
{
    return f_ && f_->takt > 0 ? y_of(f_->takt) : -1.0;
}

// An index without a bar, including that of the new station's place, gives an empty rectangle.
QRectF YamazumiChart::bar_rect(int station) const
{
    if (station >= 0 && std::size_t(station) < layout_.bars.size())
        return layout_.bars[std::size_t(station)].rect;
    return {};
}

// Centred in the last column, which relayout leaves free of bars. It takes 64 % of the column up
// to the maximum width: a column of 200 gives 96, not 128.
QRectF YamazumiChart::new_station_rect() const
{
    const double slot = slot_width();
    const double w = std::min(kBarMaxW, slot * 0.64);
    return QRectF(
        plot_.left() + slot * (column_count() - 1) + (slot - w) / 2, plot_.top(), w, plot_.height());
}

// Returns the first hit in segments_, or -1. Rectangle edges count as inside, so on an edge shared
// by two tasks the earlier one wins.
int YamazumiChart::task_at(const QPointF &pos) const
{
    for (const Segment &s : segments_)
        if (s.rect.contains(pos))
            return s.task;
    return -1;
}

// Accepts the widget's full height, so a drop on the station names or above a bar still counts.
// Left of the plot or over the chips it returns -1, and the last column returns the number of
// stations, meaning a new one. In a plot from 50 to 596 with 5 columns, x = 300 gives column 2.
int YamazumiChart::station_at(const QPointF &pos) const
{
    if (!f_ || pos.x() < plot_.left() || pos.x() >= plot_.right() || pos.y() < 0 || pos.y() > height())
        return -1;
    return std::clamp(int((pos.x() - plot_.left()) / slot_width()), 0, column_count() - 1);
}

void YamazumiChart::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void YamazumiChart::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillRect(rect(), C(u"surface"));
    if (!f_)
        return;
    const QFont small = pixel_font(this, 10), label = pixel_font(this, 11), bold = pixel_font(this, 11, true);
    const QFontMetricsF fm_small(small), fm_label(label);

    // Axis and grid.
    p.setFont(small);
    const AxisTicks &axis = layout_.axis;
    for (std::size_t i = 0; i < axis.values.size(); ++i) {
        // The half pixel centres the one-pixel line on a pixel row; antialiasing would otherwise
        // smear it over two.
        const double y = std::round(y_of(axis.values[i])) + 0.5;
        p.setPen(QPen(C(u"border"), 1));
        p.drawLine(QPointF(plot_.left(), y), QPointF(plot_.right(), y));
        p.setPen(C(u"muted"));
        const QString text = axis.texts.value(int(i));
        p.drawText(QRectF(0, y - 8, kAxisW - 8, 16), Qt::AlignRight | Qt::AlignVCenter, text);
    }
    p.drawText(
        QRectF(0, plot_.top() - 22, kAxisW - 8, 14), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("s"));
    p.setPen(QPen(C(u"muted"), 1));
    p.drawLine(QPointF(plot_.left() + 0.5, plot_.top()), QPointF(plot_.left() + 0.5, plot_.bottom()));

    const int count = int(f_->stations.size());
    // Where a dragged task would land.
    if (dragging_ && target_ >= 0) {
        const double column = slot_width();
        QColor hl = C(u"accent");
        hl.setAlphaF(0.10);
        p.fillRect(QRectF(plot_.left() + column * target_, plot_.top(), column, plot_.height()), hl);
    }
    if (dragging_) {
        const QRectF slot = new_station_rect();
        p.setPen(QPen(C(u"accent"), 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(slot.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        p.setFont(small);
        p.setPen(C(u"accent"));
        p.drawText(slot, Qt::AlignCenter | Qt::TextWordWrap, QStringLiteral("New\nstation"));
    }

    // The bars.
    const auto &tasks = f_->tasks.tasks;
    for (const Segment &s : segments_) {
        if (s.station < 0)
            continue;
        QColor fill = colour_of(s.task);
        // The task stays faintly visible at its old place while its copy follows the pointer.
        if (dragging_ && s.task == pressed_)
            fill.setAlphaF(0.35);
        p.setPen(QPen(C(u"surface"), 1));
        p.setBrush(fill);
        p.drawRect(s.rect);
        if (s.task == selected_) {
            p.setPen(QPen(C(u"text"), 2));
            p.setBrush(Qt::NoBrush);
            // Drawn one pixel inside the segment, so the neighbour painted next does not cover the
            // thick outline.
            p.drawRect(s.rect.adjusted(1, 1, -1, -1));
        }
        // A segment too low or too narrow for a line of text stays blank; its tooltip still names
        // the task.
        if (s.rect.height() >= fm_small.height() + 2 && s.rect.width() > 24) {
            p.setFont(small);
            p.setPen(text_on(fill));
            const QString text = fm_small.elidedText(
                short_label(tasks[std::size_t(s.task)]), Qt::ElideRight, s.rect.width() - 6);
            p.drawText(s.rect.adjusted(3, 0, -3, 0), Qt::AlignCenter, text);
        }
    }
    // Station names under the bars, loads over them; a station above the takt in red.
    for (int st = 0; st < count; ++st) {
        const StationLoad &load = f_->stations[std::size_t(st)];
        const QRectF bar = bar_rect(st);
        const QColor mark = load.overloaded ? C(u"danger") : C(u"text");
        if (load.overloaded) {
            p.setPen(QPen(C(u"danger"), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRect(bar.adjusted(-1, -1, 1, 0));
        }
        const double column = slot_width();
        const QRectF under(bar.center().x() - column / 2, plot_.bottom() + 2, column, 16);
        p.setFont(load.overloaded ? bold : label);
        p.setPen(mark);
        // Narrow columns take the number alone, and past that every few stations' only.
        const QFontMetricsF fm(load.overloaded ? bold : label);
        QString name
            = (load.overloaded ? QStringLiteral("⚠ ") : QString()) + QStringLiteral("St %1").arg(st + 1);
        if (fm.horizontalAdvance(name) > column - 2)
            name = QString::number(st + 1);
        // How many columns one number needs. If the widest number takes 12 pixels and a column is
        // 8 wide, 18 / 8 rounds up to 3, so stations 1, 4, 7 and so on are named. An overloaded
        // station is named regardless.
        const int every = int(std::ceil((fm.horizontalAdvance(QString::number(count)) + 6) / column));
        if (every <= 1 || st % every == 0 || load.overloaded)
            p.drawText(under, Qt::AlignCenter, name);
        const QString over = seconds_text(load.seconds);
        if (fm_small.horizontalAdvance(over) <= column - 2) {
            p.setFont(small);
            p.setPen(load.overloaded ? C(u"danger") : C(u"muted"));
            p.drawText(
                QRectF(bar.center().x() - column / 2, bar.top() - 15, column, 14), Qt::AlignCenter, over);
        }
    }

    // The takt time, and on a line by its number of stations the cycle it runs at.
    const auto level
        = [&](double seconds, const QColor &colour, Qt::PenStyle style, const QString &text, bool at_right) {
              const double y = y_of(seconds);
              p.setPen(QPen(colour, 1.6, style));
              p.drawLine(QPointF(plot_.left(), y), QPointF(plot_.right(), y));
              p.setFont(bold);
              const double w = QFontMetricsF(bold).horizontalAdvance(text) + 10;
              const QRectF box(at_right ? plot_.right() - w : plot_.left() + 4, y - 17, w, 15);
              QColor back = C(u"surface");
              back.setAlphaF(0.85);
              p.fillRect(box, back);
              p.setPen(colour);
              p.drawText(box, Qt::AlignCenter, text);
          };
    if (f_->takt > 0)
        level(f_->takt, C(u"danger"), Qt::DashLine, QStringLiteral("Takt ") + seconds_text(f_->takt), true);
    // The cycle is left out when it equals the takt within rounding, as its line would lie on the
    // takt's. For a takt of 60 that tolerance is 6e-8 seconds.
    if (f_->station_limit > 0 && count > 0
        && std::fabs(f_->cycle - f_->takt) > 1e-9 * std::max(1.0, f_->takt))
        level(f_->cycle, C(u"text"), Qt::DotLine, QStringLiteral("Cycle ") + seconds_text(f_->cycle), false);

    // The legend, in one line under the station names.
    double x = plot_.left();
    const double ly = plot_.bottom() + 22;
    p.setFont(small);
    for (int i = 0; i < layout_.processes.size(); ++i) {
        const QString &process = layout_.processes[i];
        // The 24 extra pixels hold the colour box of 10, a gap of 4 and 10 of space before the
        // next entry. The legend ends at the first entry that would pass the plot's right edge.
        const double w = fm_small.horizontalAdvance(process) + 24;
        if (x + w > plot_.right())
            break;
        p.setPen(QPen(C(u"muted"), 0.5));
        p.setBrush(process_color(i));
        p.drawRect(QRectF(x, ly + 3, 10, 10));
        p.setPen(C(u"muted"));
        p.drawText(QRectF(x + 14, ly, w - 14, 16), Qt::AlignLeft | Qt::AlignVCenter, process);
        x += w;
    }

    // Tasks on no station, apart.
    if (!chips_.isNull()) {
        p.setFont(pixel_font(this, 10, true));
        p.setPen(C(u"muted"));
        p.drawText(QRectF(chips_.left(), chips_.top(), chips_.width(), 18), Qt::AlignLeft | Qt::AlignVCenter,
            QStringLiteral("ON NO STATION · %1").arg(f_->unassigned.size()));
        p.setFont(small);
        for (const Segment &s : segments_) {
            if (s.station >= 0)
                continue;
            QColor fill = colour_of(s.task);
            if (dragging_ && s.task == pressed_)
                fill.setAlphaF(0.35);
            p.setPen(s.task == selected_ ? QPen(C(u"text"), 2) : QPen(Qt::NoPen));
            p.setBrush(fill);
            p.drawRoundedRect(s.rect.adjusted(1, 1, -1, -1), 4, 4);
            p.setPen(text_on(fill));
            const LineTask &t = tasks[std::size_t(s.task)];
            const QString secs = seconds_text(t.seconds);
            // The time is measured first and the name is cut to what is left: in a chip 182 wide
            // with a time of 30, the name gets 134 pixels.
            const double sw = fm_small.horizontalAdvance(secs);
            p.drawText(s.rect.adjusted(6, 0, -6, 0), Qt::AlignRight | Qt::AlignVCenter, secs);
            p.drawText(s.rect.adjusted(6, 0, -12 - sw, 0), Qt::AlignLeft | Qt::AlignVCenter,
                fm_small.elidedText(QStringLiteral("#%1 ").arg(s.task + 1) + short_label(t), Qt::ElideRight,
                    s.rect.width() - 18 - sw));
        }
        if (hidden_unassigned_ > 0) {
            // Chips come last in segments_, so its last rectangle is the lowest chip, and this
            // text takes the place relayout kept free below it.
            const double y = segments_.empty() ? chips_.top() + 24 : segments_.back().rect.bottom() + 4;
            p.setPen(C(u"muted"));
            p.drawText(QRectF(chips_.left(), y, chips_.width(), kChipH), Qt::AlignLeft | Qt::AlignVCenter,
                QStringLiteral("+ %1 more in the table").arg(hidden_unassigned_));
        }
    }

    // The dragged task under the pointer.
    if (dragging_ && pressed_ >= 0) {
        // Painted last, above everything else. The copy takes its size from the task's own
        // rectangle, raised to 18 pixels high so that a very short task can still be seen, and
        // limited in width.
        const auto it = std::find_if(
            segments_.begin(), segments_.end(), [&](const Segment &s) { return s.task == pressed_; });
        if (it != segments_.end()) {
            QRectF ghost = it->rect;
            ghost.setHeight(std::max(ghost.height(), 18.0));
            ghost.setWidth(std::min(ghost.width(), kBarMaxW));
            ghost.moveCenter(drag_pos_);
            QColor fill = colour_of(pressed_);
            fill.setAlphaF(0.8);
            p.setPen(QPen(C(u"text"), 1, Qt::DashLine));
            p.setBrush(fill);
            p.drawRect(ghost);
            p.setFont(small);
            p.setPen(text_on(fill));
            p.drawText(ghost, Qt::AlignCenter,
                fm_small.elidedText(
                    short_label(tasks[std::size_t(pressed_)]), Qt::ElideRight, ghost.width() - 6));
        }
    }
}

// A press on a task selects it and makes it a candidate for dragging; a press elsewhere leaves the
// selection alone. The state is stored before the signal goes out, so a listener that calls
// set_line can still end the press properly.
void YamazumiChart::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const int t = task_at(event->position());
    pressed_ = t;
    press_pos_ = drag_pos_ = event->position();
    dragging_ = false;
    if (t >= 0) {
        selected_ = t;
        emit task_selected(t);
        update();
    }
}

void YamazumiChart::mouseMoveEvent(QMouseEvent *event)
{
    if (pressed_ < 0 || !drag_enabled_) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    drag_pos_ = event->position();
    // Until the pointer has moved by the platform's drag distance the press remains a plain click,
    // so a slight tremble moves no task.
    if (!dragging_ && (drag_pos_ - press_pos_).manhattanLength() >= QApplication::startDragDistance()) {
        dragging_ = true;
        setCursor(Qt::ClosedHandCursor);
    }
    if (dragging_) {
        target_ = station_at(drag_pos_);
        update();
    }
}

void YamazumiChart::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || pressed_ < 0) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Copied out because end_drag resets these members. The drag is ended before the signal is
    // emitted, so a listener may call set_line at once and finds no drag in progress.
    const int task = pressed_;
    const bool dropped = dragging_;
    const int to = dragging_ ? station_at(event->position()) : -1;
    end_drag();
    // A drop outside the columns or on the task's own station emits nothing. A target equal to the
    // number of stations asks for a new one.
    if (dropped && to >= 0 && f_ && to != f_->station_of(task))
        emit task_dropped(task, to);
}

void YamazumiChart::keyPressEvent(QKeyEvent *event)
{
    // Escape gives up the press or drag without a signal; the release that follows finds pressed_
    // at -1 and moves nothing.
    if (event->key() == Qt::Key_Escape && (dragging_ || pressed_ >= 0)) {
        end_drag();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The one place where a press or drag is cleared, whether it was dropped, cancelled or overtaken
// by new figures. The selection is kept.
void YamazumiChart::end_drag()
{
    pressed_ = -1;
    dragging_ = false;
    target_ = -1;
    unsetCursor();
    update();
}

bool YamazumiChart::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip && f_) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int t = task_at(help->pos());
        // Between tasks the old tooltip is hidden, and the event is ignored so that no new one is
        // shown.
        if (t < 0) {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        const LineTask &task = f_->tasks.tasks[std::size_t(t)];
        // The label and the time are filled in by a single arg call, so a percent sign in a task's
        // name is not taken for a placeholder.
        QToolTip::showText(help->globalPos(),
            QStringLiteral("#%1  %2\n%3").arg(t + 1).arg(task_label(task), seconds_text(task.seconds)), this);
        return true;
    }
    return QWidget::event(event);
}

} // namespace tmu
