#pragma once

#include "balance/line_figures.h"
#include "report/yamazumi.h"

#include <QColor>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

namespace tmu {

// The station loads of a line as stacked bars, laid out as the printed report lays them out: one
// bar per station, each task a segment in its process's colour with its name where it fits, the
// takt time as a line with its value, the stations above it marked. Tasks on no station wait in a
// column of their own at the right, not to scale. A task dragged onto another bar, or onto the
// free place after the last one (a new station), is offered with task_dropped; the chart itself
// changes nothing.
class YamazumiChart : public QWidget {
    Q_OBJECT
public:
    // One task as drawn: on a station's bar (to scale) or, station −1, among the unassigned.
    struct Segment {
        int task = -1;
        int station = -1;
        QRectF rect;
    };

    explicit YamazumiChart(QWidget *parent = nullptr);

    // What to draw; null draws nothing.
    void set_line(std::shared_ptr<const LineFigures> figures);
    void set_selected_task(int task);
    int selected_task() const { return selected_; }
    // While false a drag moves nothing (a balance is running, say).
    void set_drag_enabled(bool enabled);

    // The layout as drawn, for hit-testing and for tests.
    const std::vector<Segment> &segments() const { return segments_; }
    QRectF plot_rect() const { return plot_; }
    QRectF bar_rect(int station) const; // the whole stack of a station
    // The place of a new station after the last bar (where a drop opens one).
    QRectF new_station_rect() const;
    double y_of(double seconds) const; // the height of seconds on the plot, in widget pixels
    double takt_y() const; // negative when the line has no takt
    double pixels_per_second() const;
    int hidden_unassigned() const { return hidden_unassigned_; } // chips that found no room

    int task_at(const QPointF &pos) const; // −1 off every task
    // The station a drop at pos lands on: 0 .. stations (the count opens a new one); −1 off them.
    int station_at(const QPointF &pos) const;

    static QString short_label(const LineTask &task);

signals:
    void task_dropped(int task, int station);
    void task_selected(int task);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    void relayout();
    void end_drag();
    int column_count() const;
    double slot_width() const;
    QColor colour_of(int task) const;

    std::shared_ptr<const LineFigures> f_;
    YamazumiLayout layout_;
    std::vector<Segment> segments_;
    QRectF plot_, chips_;
    double top_seconds_ = 1.0; // the axis' top
    int hidden_unassigned_ = 0;
    int selected_ = -1;
    bool drag_enabled_ = true;
    // A press on a task, then a drag once it moved far enough.
    int pressed_ = -1;
    QPointF press_pos_, drag_pos_;
    bool dragging_ = false;
    int target_ = -1;
};

} // namespace tmu
