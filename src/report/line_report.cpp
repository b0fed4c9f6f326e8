// The report of one line: its figures, the station chart and the station table, on landscape
// pages in the project report's style.
#include "report.h"

#include "pdf_canvas.h"
#include "yamazumi.h"

#include "balance/line_figures.h"
#include "model/data_store.h"
#include "model/text.h"

#include <algorithm>
#include <cmath>

namespace tmu {

using namespace report_detail;

namespace {

    // Heights in points, used both for drawing and for the page arithmetic in the constructor.
    // kTitle1H must clear the first page's title, which ends 40 below its start; kTitleH clears
    // the rule drawn at 18 on the other pages.
    constexpr double kTitle1H = 44, kTitleH = 22, kFooterH = 16, kRowH = 12, kHeadH = 16;
    constexpr double kFigureH = 26, kFigureGap = 4;
    constexpr int kBarsPerPage = 30;
    // Table columns: station, task, task time, station time, load, idle; the task takes the rest.
    constexpr double kColW[6] = { 70, 0, 85, 85, 75, 75 };

    QString count_text(double v)
    {
        // The magnitude test comes first so that the cast to qint64 stays in range; NaN and
        // infinity fail it and go to fmt_fixed. So 450 prints as a grouped whole number, while 7.5
        // goes to fmt_fixed with 2 decimals.
        if (std::abs(v) < 1e15 && v == std::floor(v))
            return grouped(qint64(v));
        return fmt_fixed(v, 2);
    }

    QString percent_text(double share)
    {
        // Takes a fraction, not a percentage: 0.853 becomes 85.3 before the sign is added.
        return fmt_fixed(share * 100, 1) + QStringLiteral(" %");
    }

    // The name a segment carries: its TMU, or the slot for a whole route slot.
    QString segment_name(const LineTask &t)
    {
        return t.tmu.isEmpty() ? t.slot : t.tmu;
    }

    // One box of the first page: the label sits at the top left, the note at the top right of the
    // same line in small type, and the value below them. An empty note leaves that corner blank.
    struct Figure {
        QString label, value, note;
    };

    // One printed line of the table, and the kind decides which cells count. Station fills all
    // six, Task cells 1 and 2, Loose cells 0 to 2, Gone cell 1, while Heading and Note keep one
    // text in cell 0 that runs across the page. A cell set outside that pattern on a Heading, Note
    // or Gone row is not drawn.
    struct Row {
        enum Kind { Station, Task, Heading, Loose, Gone, Note } kind;
        QString cells[6];
        int band = 0; // the station's, for the alternating fill
        bool overloaded = false;
    };

    // The constructor works out all figures, rows and page counts, and draw() then paints them
    // without changing the object. The split is needed because every footer prints the total
    // number of pages, which must be known before the first page is drawn.
    class LineReport {
    public:
        // The line and the options are kept as references, so both must outlive the report. The
        // canvas is used here just to measure and wrap text; nothing is drawn on it yet.
        LineReport(const DataStore &store, const Linea &line, const ReportOptions &o, const PdfCanvas &c)
            : line_(line)
            , o_(o)
            , f_(line_figures(line, store))
        {
            // The page size is taken in points with the landscape turn already applied, so width
            // is the long side. The area has to be known before build_rows(), which wraps text to
            // its width, and before the rows per page are worked out.
            const QSizeF land
                = QPageLayout(QPageSize(o.paper == PaperSize::Letter ? QPageSize::Letter : QPageSize::A4),
                    QPageLayout::Landscape, {}, QPageLayout::Point)
                      .fullRect(QPageLayout::Point)
                      .size();
            area_ = QRectF(kMargin, kMargin, land.width() - 2 * kMargin, land.height() - 2 * kMargin);
            for (const LineaParte &lp : line.partes) {
                const auto it = std::find_if(store.partes().begin(), store.partes().end(),
                    [&](const NumeroParte &p) { return p.id == lp.parte_id; });
                // An entry whose part is not in the store is passed over: it is neither named in
                // the title nor counted in the result.
                if (it == store.partes().end())
                    continue;
                ++parts_;
                QString label = parte_key_label(*it).simplified();
                // The test looks at the line's own entries, not at the parts found, so a line of
                // two entries still prints the share when one of them was skipped above.
                if (line.partes.size() > 1)
                    label += QStringLiteral(" (share %1)").arg(count_text(lp.participacion));
                builds_ << label;
            }
            // The order matters from here: the table's page count needs the finished rows, and the
            // figures and rows need f_, which the initializer list has already filled.
            build_figures();
            build_rows(c);
            const int m = int(f_.stations.size());
            // Rounds up to whole pages: 31 stations give (31 + 29) / 30 = 2. With no station the
            // division gives 0, and the floor of 1 keeps the first page, which carries the title
            // and the figures.
            chart_pages_ = std::max(1, (m + kBarsPerPage - 1) / kBarsPerPage);
            // What is left of the height after the title, the 14 of the caption line, the column
            // heads and the footer, cut down to whole rows: a height of 500 leaves 432, which is
            // 36 rows. These amounts must match the steps y takes in title() and table(), or rows
            // would run into the footer. The floor of 1 also keeps the next division from dividing
            // by zero.
            rows_per_page_ = std::max(1, int((area_.height() - kTitleH - 14 - kHeadH - kFooterH) / kRowH));
            table_pages_ = std::max(
                1, int((rows_.size() + std::size_t(rows_per_page_) - 1) / std::size_t(rows_per_page_)));
        }

        // Fixed once the constructor has run; draw() must open exactly this many pages for the
        // footers and the progress to add up.
        int page_count() const { return chart_pages_ + table_pages_; }
        int parts() const { return parts_; }

        // Paints the chart pages first and then the table pages. On each page y starts at the top
        // of the area and is passed by reference to title() and figures(), which move it down past
        // what they drew; chart() and table() take it by value because only the footer, placed
        // from the bottom, follows them.
        void draw(PdfCanvas &c) const
        {
            const int total = page_count();
            report_progress(o_.progress, 0, total);
            for (int p = 0; p < chart_pages_; ++p) {
                c.new_page(QPageLayout::Landscape);
                double y = area_.top();
                title(c, p == 0, p == 0 ? QString() : chart_range(p), y);
                // The boxes appear on the first page alone, so the chart there gets less height
                // than on the pages after it.
                if (p == 0)
                    figures(c, y);
                chart(c, p, y);
                footer(c, total);
                // c.pages() already counts the page just drawn, so the progress ends at total on
                // the last table page.
                report_progress(o_.progress, c.pages(), total);
            }
            for (int p = 0; p < table_pages_; ++p) {
                c.new_page(QPageLayout::Landscape);
                double y = area_.top();
                title(c, false,
                    table_pages_ > 1 ? QStringLiteral("stations, page %1 of %2").arg(p + 1).arg(table_pages_)
                                     : QStringLiteral("stations"),
                    y);
                table(c, p, y);
                footer(c, total);
                report_progress(o_.progress, c.pages(), total);
            }
        }

    private:
        // A line counts as balanced as soon as it has one station. Figures that mean nothing
        // without stations are replaced by a dash on this test.
        bool balanced() const { return !f_.stations.empty(); }

        QString chart_range(int page) const
        {
            // Turns the page index, counted from 0, into station numbers, counted from 1. Page 1
            // of a line with 45 stations gives 31 and min(45, 60), so "stations 31 to 45".
            const int from = page * kBarsPerPage + 1;
            const int to = std::min(int(f_.stations.size()), from + kBarsPerPage - 1);
            return QStringLiteral("station chart, stations %1 to %2").arg(from).arg(to);
        }

        // Fills the ten boxes in reading order, which figures() lays out five to a row. It sets
        // aside height for two rows, so an eleventh entry would need that height changed as well.
        void build_figures()
        {
            const QString none = QStringLiteral("—");
            const bool takt = f_.takt > 0;
            // The available time comes in seconds, and the box shows minutes so that it agrees
            // with the note under it, which spells out shifts times minutes less break.
            const double minutes = line_.available_seconds() / 60;
            figures_ = {
                { QStringLiteral("DEMAND"), count_text(line_.demanda_dia) + QStringLiteral(" pcs/day"), {} },
                { QStringLiteral("WORKING TIME"), count_text(minutes) + QStringLiteral(" min/day"),
                    QStringLiteral("%1 × (%2 − %3) min")
                        .arg(count_text(line_.turnos), count_text(line_.minutos_turno),
                            count_text(line_.descanso_turno)) },
                { QStringLiteral("TAKT TIME"), takt ? seconds_text(f_.takt) : none, {} },
                { QStringLiteral("STATIONS"), balanced() ? QString::number(f_.stations.size()) : none,
                    f_.station_limit > 0 ? QStringLiteral("the line has %1").arg(f_.station_limit)
                                         : QStringLiteral("fewest for the takt") },
                { QStringLiteral("CYCLE"), balanced() && f_.cycle > 0 ? seconds_text(f_.cycle) : none, {} },
                { QStringLiteral("LINE EFFICIENCY"), balanced() ? percent_text(f_.efficiency) : none, {} },
                { QStringLiteral("BALANCE DELAY"), balanced() ? percent_text(f_.balance_delay) : none, {} },
                { QStringLiteral("SMOOTHNESS INDEX"), balanced() ? seconds_text(f_.smoothness) : none, {} },
                { QStringLiteral("THEORETICAL MINIMUM"),
                    takt ? QStringLiteral("%1 station(s)").arg(f_.theoretical_min) : none,
                    QStringLiteral("⌈work / takt⌉") },
                { QStringLiteral("TOTAL WORK"), seconds_text(f_.work),
                    QStringLiteral("%1 task(s)").arg(f_.tasks.tasks.size()) },
            };
        }

        // Builds the table top to bottom: the stations, a note if there are none, the tasks on no
        // station, and last the items that are gone. table() slices this list by index alone, so
        // the order here is the order on paper.
        void build_rows(const PdfCanvas &c)
        {
            for (std::size_t s = 0; s < f_.stations.size(); ++s) {
                const StationLoad &st = f_.stations[s];
                for (std::size_t i = 0; i < st.tasks.size(); ++i) {
                    // A station holds indexes into the line's task list, not the tasks themselves,
                    // so f_.tasks.tasks must keep its order as long as f_ is in use.
                    const LineTask &t = f_.tasks.tasks[std::size_t(st.tasks[i])];
                    // The first task shares its row with the station's number and totals, and the
                    // others leave those cells empty. A station without tasks therefore gets no
                    // row. Band and overload go on every row, since a page may begin in the middle
                    // of a station.
                    Row r { i == 0 ? Row::Station : Row::Task, {}, int(s), st.overloaded };
                    r.cells[1] = task_label(t);
                    r.cells[2] = seconds_text(t.seconds);
                    if (i == 0) {
                        r.cells[0] = QString::number(s + 1);
                        r.cells[3] = seconds_text(st.seconds);
                        r.cells[4] = percent_text(st.load);
                        r.cells[5] = seconds_text(st.idle);
                    }
                    rows_.push_back(r);
                }
            }
            if (f_.tasks.tasks.empty())
                rows_.push_back({ Row::Note,
                    { QStringLiteral(
                        "The line has no tasks: its parts carry no process labor per piece.") } });
            else if (!balanced())
                rows_.push_back({ Row::Note,
                    { QStringLiteral(
                        "The line has not been balanced yet: none of its tasks is on a station.") } });
            // The same list serves two cases: on a balanced line these are the tasks left over, on
            // an unbalanced one they are listed as the line's own tasks, so just the heading
            // changes.
            if (!f_.unassigned.empty()) {
                rows_.push_back({ Row::Heading,
                    { balanced()
                            ? QStringLiteral("ON NO STATION: tasks the line gained since it was balanced")
                            : QStringLiteral("THE LINE'S TASKS, ON NO STATION") } });
                for (int t : f_.unassigned) {
                    const LineTask &task = f_.tasks.tasks[std::size_t(t)];
                    // The band stays 0 and the overload false, so these rows all take the first
                    // fill colour and no warning colour.
                    rows_.push_back({ Row::Loose,
                        { QStringLiteral("—"), task_label(task), seconds_text(task.seconds) } });
                }
            }
            if (!f_.tasks.gone.isEmpty()) {
                rows_.push_back({ Row::Heading,
                    { QStringLiteral("NO LONGER IN THE PROJECT: left out of the line's balance") } });
                const double w = area_.width() - kColW[0] - 8;
                // Wrapping happens here and not while drawing, because each wrapped line becomes a
                // row of its own: the fixed row height holds and the page count takes the extra
                // lines in. The font size must stay the one table() uses for these rows.
                for (const QString &g : f_.tasks.gone)
                    for (const QString &l : c.wrap(g, c.font(7), w, 4))
                        rows_.push_back({ Row::Gone, { QString(), l } });
            }
        }

        // Draws the tall title on the first page or the short one on the others, and moves y below
        // it. The first branch returns without looking at the section, which is why draw() can
        // pass an empty text there.
        void title(PdfCanvas &c, bool first, const QString &section, double &y) const
        {
            const QRectF a = area_;
            const QString name = QStringLiteral("LINE REPORT — ") + line_.nombre.simplified();
            if (first) {
                c.text(QRectF(a.left(), y, a.width() * 0.6, 22), name, c.font(14, true), pal("header"));
                c.text(QRectF(a.left() + a.width() * 0.6, y, a.width() * 0.4, 11), o_.project_name, c.font(8),
                    pal("muted"), Align::Right);
                c.text(QRectF(a.left() + a.width() * 0.6, y + 11, a.width() * 0.4, 11),
                    QStringLiteral("Printed %1  ·  Norvanta TMU Software %2")
                        .arg(o_.printed_at.toString(QStringLiteral("yyyy-MM-dd HH:mm")), o_.program_version),
                    c.font(7), pal("muted"), Align::Right);
                c.line({ a.left(), y + 25 }, { a.right(), y + 25 }, pal("accent"), 1.5);
                const QString builds = builds_.isEmpty() ? QStringLiteral("no part in the project")
                                                         : builds_.join(QStringLiteral(", "));
                // The three texts go in through one call of arg(), which replaces all markers in a
                // single pass. With chained calls, a "%2" inside a part's name would be taken for
                // a marker.
                c.text(QRectF(a.left(), y + 28, a.width(), 12),
                    QStringLiteral("Builds %1  |  tasks: %2  |  %3")
                        .arg(builds,
                            line_.tareas_ruta ? QStringLiteral("whole route slots")
                                              : QStringLiteral("TMU lines"),
                            f_.station_limit > 0
                                ? QStringLiteral("the shortest cycle for %1 station(s)").arg(f_.station_limit)
                                : QStringLiteral("the fewest stations for the takt")),
                    c.font(7.5), pal("muted"));
                y += kTitle1H;
                return;
            }
            c.text(QRectF(a.left(), y, a.width() * 0.6, 16), name + QStringLiteral("  ·  ") + section,
                c.font(9, true), pal("header"));
            c.text(QRectF(a.left() + a.width() * 0.6, y, a.width() * 0.4, 16), o_.project_name, c.font(8),
                pal("muted"), Align::Right);
            c.line({ a.left(), y + 18 }, { a.right(), y + 18 }, pal("accent"), 1.0);
            y += kTitleH;
        }

        // Two rows of five boxes, then what the reader must know before trusting the chart.
        void figures(PdfCanvas &c, double &y) const
        {
            const QRectF a = area_;
            // Five boxes with four gaps between them fill the width exactly: for a width of 770,
            // (770 − 16) / 5 = 150.8 each.
            const double w = (a.width() - 4 * kFigureGap) / 5;
            for (std::size_t i = 0; i < figures_.size(); ++i) {
                // Box 7, for example, falls in row 1 and column 2, so it is the third box of the
                // second row.
                const int row = int(i / 5), col = int(i % 5);
                const QRectF r(
                    a.left() + col * (w + kFigureGap), y + row * (kFigureH + kFigureGap), w, kFigureH);
                c.fill(r, pal("row_a"));
                c.frame(r, pal("border"), 0.5);
                const Figure &fig = figures_[i];
                // The label is measured in the font it is drawn in, so that the note gets just the
                // room to its right and the two do not overlap.
                const double label_w = c.width(c.font(6, true), fig.label) + 8;
                c.text(
                    QRectF(r.left() + 5, r.top() + 2, w - 10, 9), fig.label, c.font(6, true), pal("muted"));
                c.text(QRectF(r.left() + 5 + label_w, r.top() + 2, w - 10 - label_w, 9), fig.note, c.font(6),
                    pal("muted"), Align::Right);
                c.text(QRectF(r.left() + 5, r.top() + 11, w - 10, 13), fig.value, c.font(10, true),
                    pal("info_text"));
            }
            // Two rows of 26, the gap of 4 between them and 6 of air: y moves down by 62.
            y += 2 * kFigureH + kFigureGap + 6;
            QStringList said;
            // At most one of these three sentences is said, since each makes the next pointless.
            // The overloaded stations and the gone items below are independent and may join it on
            // the same line.
            if (f_.tasks.tasks.empty())
                said << QStringLiteral("The line has no tasks: its parts carry no process labor per piece.");
            else if (!balanced())
                said << QStringLiteral(
                    "The line has not been balanced yet: none of its %1 task(s) is on a station.")
                            .arg(f_.tasks.tasks.size());
            else if (!f_.unassigned.empty())
                said << QStringLiteral(
                    "%1 task(s) on no station: the line gained them since it was balanced.")
                            .arg(f_.unassigned.size());
            const auto over = std::count_if(
                f_.stations.begin(), f_.stations.end(), [](const StationLoad &s) { return s.overloaded; });
            if (over > 0)
                said << QStringLiteral("%1 station(s) above the takt.").arg(over);
            if (!f_.tasks.gone.isEmpty())
                said << QStringLiteral("%1 item(s) no longer in the project, listed after the stations.")
                            .arg(f_.tasks.gone.size());
            if (!said.isEmpty())
                c.text(QRectF(a.left(), y, a.width(), 12), said.join(QStringLiteral("  ")), c.font(7.5, true),
                    pal("danger"));
            // The line of warnings takes its height even when there is nothing to say, so the
            // chart starts at the same place either way.
            y += 16;
        }

        void chart(PdfCanvas &c, int page, double y) const
        {
            const QRectF a = area_;
            c.text(QRectF(a.left(), y, a.width() * 0.5, 14), QStringLiteral("STATION LOADS (YAMAZUMI)"),
                c.font(9, true), pal("header"));
            c.text(QRectF(a.left() + a.width() * 0.4, y, a.width() * 0.6, 14),
                QStringLiteral("Seconds per piece, a segment per task coloured by process  ·  dashed line: "
                               "the takt time"),
                c.font(7), pal("muted"), Align::Right);
            const double legend_h = 14;
            // The margins around the plot hold what is drawn outside it: 44 on the left for the
            // axis figures, 64 on the right for the takt label, 26 above for the heading, and
            // below it the station numbers, the legend and the footer.
            const QRectF plot(
                a.left() + 44, y + 26, a.width() - 44 - 64, a.bottom() - kFooterH - legend_h - 22 - (y + 26));
            // The layout gets the index of the page's first station and the number of bars that
            // fit, so page 1 starts at station index 30. The rectangles it returns are used as
            // page coordinates, without any further shift.
            const YamazumiLayout yl = yamazumi_layout(f_, plot, page * kBarsPerPage, kBarsPerPage);
            const double top = yl.axis.top();
            c.line(plot.bottomLeft(), plot.topLeft(), pal("muted"));
            c.line(plot.bottomLeft(), plot.bottomRight(), pal("muted"));
            for (std::size_t t = 0; t < yl.axis.values.size(); ++t) {
                // Page coordinates grow downwards, so the height of a value is taken off the
                // bottom: a value of half the axis top lands in the middle of the plot.
                const double ty = plot.bottom() - plot.height() * yl.axis.values[t] / top;
                if (t > 0)
                    c.line({ plot.left(), ty }, { plot.right(), ty }, pal("border"), 0.3);
                c.text(QRectF(a.left(), ty - 5, 40, 10), yl.axis.texts[int(t)], c.font(6), pal("muted"),
                    Align::Right);
            }
            c.text(QRectF(a.left(), plot.top() - 14, 40, 10), QStringLiteral("s"), c.font(6, true),
                pal("muted"), Align::Right);
            // The axes are drawn in any case, and the text tells apart a line without tasks from
            // one that has tasks but no stations.
            if (yl.bars.empty()) {
                c.text(QRectF(plot.left(), plot.center().y() - 8, plot.width(), 16),
                    f_.tasks.tasks.empty() ? QStringLiteral("The line has no tasks.")
                                           : QStringLiteral("Not balanced yet: no stations to show."),
                    c.font(10), pal("muted"), Align::Center);
            }
            c.text(QRectF(a.left(), plot.bottom() + 2, 40, 9), QStringLiteral("Station"), c.font(6, true),
                pal("muted"), Align::Right);
            const QFont seg_font = c.font(5.5);
            for (const YamazumiBar &bar : yl.bars) {
                for (const YamazumiSegment &sg : bar.segments) {
                    c.fill(sg.rect, process_color(sg.process));
                    // The white top edge keeps two neighbouring tasks of the same process apart,
                    // as they share one colour.
                    c.line(sg.rect.topLeft(), sg.rect.topRight(), QColor(Qt::white), 0.6);
                    const QString name = segment_name(f_.tasks.tasks[std::size_t(sg.task)]);
                    // The name is written across when the segment is at least 8 high and 24 wide,
                    // and up the segment when it is at least 24 high and 7 wide. Smaller segments
                    // keep their colour but carry no name.
                    if (sg.rect.height() >= 8 && sg.rect.width() >= 24) {
                        c.text(sg.rect.adjusted(2, 0, -2, 0), name, seg_font, pal("text"), Align::Center);
                    } else if (sg.rect.height() >= 24 && sg.rect.width() >= 7) {
                        // A narrow bar of many stations: the name runs up the segment.
                        QPainter &p = c.p();
                        // The turn changes the painter for everything drawn after it, so it must
                        // be undone by the restore below before the next segment.
                        p.save();
                        p.translate(sg.rect.center());
                        p.rotate(-90);
                        // After the turn the origin is the segment's centre and its height has
                        // become the text's width. A segment 12 wide and 40 high gives a box from
                        // −18 to 18 along the text and 12 across it.
                        c.text(QRectF(-sg.rect.height() / 2 + 2, -sg.rect.width() / 2, sg.rect.height() - 4,
                                   sg.rect.width()),
                            name, seg_font, pal("text"), Align::Center);
                        p.restore();
                    }
                }
                const QColor edge = bar.overloaded ? pal("danger") : pal("muted");
                // The frame comes after the segments so that their fill does not cover it.
                c.frame(bar.rect, edge, bar.overloaded ? 1.2 : 0.4);
                const double slot_x = bar.rect.center().x();
                const StationLoad &st = f_.stations[std::size_t(bar.station)];
                // Narrow slots keep to their own width: the figure without its unit, smaller.
                const bool narrow = yl.slot_width < 44;
                // The label does not go below a width of 30, even where the slot is narrower than
                // that.
                const double label_w = std::max(yl.slot_width, 30.0);
                QString load = seconds_text(st.seconds);
                // Cuts the last two characters of seconds_text(), the unit. If that function's
                // ending changes length, this number has to follow.
                if (narrow)
                    load.chop(2);
                c.text(QRectF(slot_x - label_w / 2, bar.rect.top() - 10, label_w, 9), load,
                    c.font(narrow ? 5 : 6, true), bar.overloaded ? pal("danger") : pal("info_text"),
                    Align::Center);
                // Sits 8 above the load figure, so an overloaded bar carries two lines of text
                // over its top.
                if (bar.overloaded)
                    c.text(QRectF(slot_x - label_w / 2, bar.rect.top() - 18, label_w, 8),
                        narrow ? QStringLiteral("OVER") : QStringLiteral("OVER TAKT"), c.font(5, true),
                        pal("danger"), Align::Center);
                c.text(QRectF(slot_x - 20, plot.bottom() + 2, 40, 9), QString::number(bar.station + 1),
                    c.font(6.5, true), bar.overloaded ? pal("danger") : pal("text"), Align::Center);
            }
            // A negative takt_y stands for no takt line, and then neither the line nor its label
            // is drawn.
            if (yl.takt_y >= 0) {
                QPainter &p = c.p();
                p.setPen(QPen(pal("danger"), 1.0, Qt::DashLine));
                p.drawLine(QPointF(plot.left(), yl.takt_y), QPointF(plot.right(), yl.takt_y));
                c.text(QRectF(plot.right() + 4, yl.takt_y - 10, 60, 9), QStringLiteral("Takt"),
                    c.font(6.5, true), pal("danger"));
                c.text(QRectF(plot.right() + 4, yl.takt_y + 1, 60, 9), seconds_text(f_.takt),
                    c.font(6.5, true), pal("danger"));
            }
            // The legend: a swatch and the name of each process, as far as the width goes.
            double x = plot.left();
            const double ly = plot.bottom() + 16;
            const QFont lf = c.font(6.5);
            // The position in this list is also the colour index, and segments pass their own
            // process index to the same function. The list must not be sorted or filtered here, or
            // the swatches would no longer match the bars.
            for (int i = 0; i < yl.processes.size(); ++i) {
                const QString name = yl.processes[i].simplified();
                const double w = std::min(140.0, c.width(lf, name) + 4);
                // The process that does not fit is counted among the rest: stopping at i = 9 of 12
                // prints "and 3 more". That text may run 60 into the right margin, so it has room
                // even at the end of the plot.
                if (x + 10 + w > plot.right()) {
                    c.text(QRectF(x, ly, plot.right() - x + 60, 9),
                        QStringLiteral("and %1 more").arg(yl.processes.size() - i), lf, pal("muted"));
                    break;
                }
                c.fill(QRectF(x, ly + 1.5, 7, 7), process_color(i));
                c.text(QRectF(x + 10, ly, w, 10), name, lf, pal("text"));
                x += 10 + w + 10;
            }
        }

        void table(PdfCanvas &c, int page, double y) const
        {
            const QRectF a = area_;
            // Seven edges for six columns, so column i runs from x[i] to x[i + 1]. The fixed
            // columns take 390, and an area 770 wide leaves 380 for the task.
            std::vector<double> x { a.left() };
            const double rest = a.width() - (kColW[0] + kColW[2] + kColW[3] + kColW[4] + kColW[5]);
            for (int i = 0; i < 6; ++i)
                x.push_back(x.back() + (i == 1 ? rest : kColW[i]));
            static const QString heads[6]
                = { QStringLiteral("STATION"), QStringLiteral("TASKS"), QStringLiteral("TASK TIME"),
                      QStringLiteral("STATION TIME"), QStringLiteral("LOAD"), QStringLiteral("IDLE") };
            c.text(QRectF(a.left(), y, a.width(), 12),
                QStringLiteral(
                    "Times in seconds per piece; load and idle against the line's pace of %1 (the larger of "
                    "the takt and the largest load)")
                    .arg(f_.pace > 0 ? seconds_text(f_.pace) : QStringLiteral("—")),
                c.font(7), pal("muted"));
            // This step and kHeadH below are part of the sum behind rows_per_page_, so changing
            // either one here means changing it in the constructor too.
            y += 14;
            c.fill(QRectF(a.left(), y, a.width(), kHeadH), pal("th_bg"));
            for (int i = 0; i < 6; ++i)
                c.text(QRectF(x[i] + 5, y, x[i + 1] - x[i] - 10, kHeadH), heads[i], c.font(6.5, true),
                    pal("th_text"), i == 1 ? Align::Left : Align::Center);
            y += kHeadH;
            // With 36 rows to a page and 50 rows in all, page 1 takes rows 36 to 49; the minimum
            // stops the last page at the end of the list.
            const std::size_t from = std::size_t(page) * std::size_t(rows_per_page_);
            const std::size_t to = std::min(rows_.size(), from + std::size_t(rows_per_page_));
            // y moves in the loop header, not at the end of the body, so the rows that leave early
            // with continue still take up their height.
            for (std::size_t i = from; i < to; ++i, y += kRowH) {
                const Row &r = rows_[i];
                const QRectF line(a.left(), y, a.width(), kRowH);
                switch (r.kind) {
                case Row::Heading:
                    c.fill(line, pal("card_bg"));
                    c.text(line.adjusted(5, 0, -5, 0), r.cells[0], c.font(7, true), pal("card_text"));
                    continue;
                case Row::Note:
                    c.text(line.adjusted(5, 0, -5, 0), r.cells[0], c.font(7.5, true), pal("danger"));
                    continue;
                case Row::Gone:
                    c.text(QRectF(x[1] + 5, y, a.right() - x[1] - 10, kRowH), r.cells[1], c.font(7),
                        pal("text"));
                    continue;
                // Station, Task and Loose rows go on to the six-column drawing below.
                default:
                    break;
                }
                // The fill follows the station and not the row, so all tasks of a station share
                // one shade.
                c.fill(line, pal(r.band % 2 == 0 ? "row_a" : "row_b"));
                // The first row of a page needs no separator, as it lies directly under the column
                // heads.
                if (r.kind == Row::Station && i > from)
                    c.line(line.topLeft(), line.topRight(), pal("border"), 0.5);
                for (int col = 0; col < 6; ++col) {
                    QString text = r.cells[col];
                    // A station split over pages names itself again.
                    if (col == 0 && r.kind == Row::Task && i == from)
                        text = QString::number(r.band + 1) + QStringLiteral(" (cont.)");
                    const bool bold = col == 0 || col == 3;
                    // The warning colour goes to the station, its time and its load. On a Task row
                    // those cells are empty except for the repeated station number at the top of a
                    // page, which turns red as well.
                    const QColor colour = r.overloaded && (col == 0 || col == 3 || col == 4) ? pal("danger")
                        : col == 1                                                           ? pal("text")
                                   : pal("info_text");
                    c.text(QRectF(x[col] + 5, y, x[col + 1] - x[col] - 10, kRowH), text, c.font(7, bold),
                        colour, col == 1 ? Align::Left : Align::Center);
                }
                if (r.kind == Row::Station && r.overloaded)
                    c.text(
                        QRectF(x[0] + 2, y, 14, kRowH), QStringLiteral("▲"), c.font(6, true), pal("danger"));
            }
        }

        // Placed from the bottom of the area, so it does not depend on where the content ended. It
        // must be called after new_page(), since the page number printed is the canvas's current
        // count.
        void footer(PdfCanvas &c, int total) const
        {
            const QRectF f(area_.left(), area_.bottom() - 10, area_.width(), 10);
            c.line({ f.left(), f.top() - 3 }, { f.right(), f.top() - 3 }, pal("border"));
            c.text(QRectF(f.left(), f.top(), f.width() * 0.7, f.height()),
                o_.project_name + QStringLiteral("  ·  line ") + line_.nombre.simplified(), c.font(6.5),
                pal("muted"));
            c.text(QRectF(f.left() + f.width() * 0.7, f.top(), f.width() * 0.3, f.height()),
                page_text(c.pages(), total), c.font(6.5), pal("muted"), Align::Right);
        }

        // Both references point at objects owned by the caller, while the figures below are held
        // by the report itself.
        const Linea &line_;
        const ReportOptions &o_;
        LineFigures f_;
        QRectF area_;
        QStringList builds_;
        int parts_ = 0;
        std::vector<Figure> figures_;
        std::vector<Row> rows_;
        int chart_pages_ = 1, table_pages_ = 1, rows_per_page_ = 1;
    };

} // namespace

// Writes the report to the path and returns the number of pages together with the number of the
// line's parts found in the store.
ReportResult write_line_report(
    const DataStore &store, const Linea &line, const QString &path, const ReportOptions &options)
{
    // The completed options need a local variable here, because the report keeps a reference to
    // them until it has been drawn.
    const ReportOptions o = with_defaults(store, options);
    PdfCanvas canvas(path, o.paper, QStringLiteral("Line report ") + line.nombre);
    // The canvas must exist before the report, whose constructor measures text with its fonts.
    // Drawing follows, and finish() comes after the last page.
    const LineReport report(store, line, o, canvas);
    report.draw(canvas);
    canvas.finish();
    return { canvas.pages(), report.parts() };
}

} // namespace tmu
