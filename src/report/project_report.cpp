// The project report and the single standard sheet: the public entry points of this layer.
#include "report.h"

#include "chart_axis.h"
#include "pdf_canvas.h"
#include "standard_sheet.h"

#include "exchange/line_sheet.h"
#include "exchange/summary_cache.h"
#include "model/data_store.h"
#include "model/errors.h"
#include "model/text.h"

#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tmu {

using namespace report_detail;

// Fills only the fields still empty, so a second call changes nothing. Options prepared by
// report_options_for() keep their name and time when a write function passes them through here
// again.
ReportOptions report_detail::with_defaults(const DataStore &store, const ReportOptions &o)
{
    // The name is picked in order: the saved document's file name, "Untitled" while the store
    // still uses its temporary backing, else the database's own file name.
    ReportOptions r = o;
    // The document's own file; a new document's temporary backing file is no name to print.
    if (r.project_name.isEmpty())
        r.project_name = store.save_path() ? QFileInfo(*store.save_path()).fileName()
            : store.is_temp_backing()      ? QStringLiteral("Untitled")
                                           : QFileInfo(store.db_path()).fileName();
    // A default QDateTime is invalid, which marks the time as not given. It is read once here,
    // before any page is drawn, so one report carries one printing time.
    if (!r.printed_at.isValid())
        r.printed_at = QDateTime::currentDateTime();
    return r;
}

namespace {

    // Heights in points. The constructor plans rows with them and the drawing methods advance y by
    // them, so a change to the layout of a title, header or footer must be matched here.
    constexpr double kRowH = 12, kBannerH = 13, kHeadH = 30, kFooterH = 16, kTitle1H = 44, kTitleH = 22;
    // Narrowest figure column. It decides how many figures share a page; header_row() then widens
    // them to fill the page, up to 90 points.
    constexpr double kMinFigureW = 50;
    // Also the number of column slots on the chart, so with fewer parts the right side stays empty
    // and the bars keep their width.
    constexpr int kParetoParts = 20;

    // The summary table on landscape pages: the figure columns split into bands that fit the
    // page width, each band over as many pages as the rows need, the part column and the header
    // rows on every page.
    class SummaryPages {
    public:
        // Plans bands and pages without drawing, so the page total is known before the first page
        // is started. The figures are held by reference and must outlive this object; the area
        // must be that of the landscape pages new_page() starts later.
        SummaryPages(const SummaryFigures &f, const PdfCanvas &c, const QRectF &area)
            : f_(f)
            , area_(area)
        {
            const int n = int(f.columns.size());
            double longest = 0;
            for (const auto &r : f.rows)
                longest = std::max(longest, c.width(c.font(7, true), r.label));
            // Row labels are drawn with 5 points of padding on each side, and the 14 leaves a
            // little more. A longest label of 80 gives 94, raised to 110; one of 250 is held at
            // 200 and gets elided.
            part_w_ = std::clamp(longest + 14, 110.0, 200.0);
            // Each resource has a process and a setup figure, plus one total for each group. Even
            // without resources there are two figures, so there is at least one band.
            const int figures = 2 * n + 2;
            // On A4 the area is about 770 wide: with a part column of 110, 660 / 50 gives 13
            // figures per band, so 10 resources (22 figures) make bands of 13 and 9. The minimum
            // of 1 keeps the loop below advancing.
            const int per_band = std::max(1, int((area.width() - part_w_) / kMinFigureW));
            for (int i = 0; i < figures; i += per_band) {
                std::vector<int> band;
                for (int j = i; j < std::min(figures, i + per_band); ++j)
                    band.push_back(j);
                bands_.push_back(std::move(band));
            }
            head_lines_.resize(std::size_t(figures));
            // Height left for the title and rows. On A4, about 523 - 13 - 30 - 16 = 464, which
            // gives (464 - 44) / 12 = 35 rows on a band's first page and (464 - 22) / 12 = 36 on
            // the next ones.
            const double body = area.height() - kBannerH - kHeadH - kFooterH;
            first_rows_ = std::max(1, int((body - kTitle1H) / kRowH));
            next_rows_ = std::max(1, int((body - kTitleH) / kRowH));
            const int rows = int(f.rows.size()) + 1; // the total row too
            // Rounds the remaining rows up to whole pages. With 35 and 36 rows per page, 100 parts
            // and the total make 101 rows: 1 + (66 + 35) / 36 = 3 pages.
            pages_per_band_
                = rows <= first_rows_ ? 1 : 1 + (rows - first_rows_ + next_rows_ - 1) / next_rows_;
        }

        // Summary pages only; the caller adds the chart and the sheets.
        int page_count() const { return int(bands_.size()) * pages_per_band_; }

        // Figure column j: 0..n-1 process, n the total, n+1..2n setup, 2n+1 the total.
        QString header(int j) const
        {
            const int n = int(f_.columns.size());
            if (j == n || j == 2 * n + 1)
                return QStringLiteral("TOTAL");
            // Setup figures start after the process total, hence the extra 1. With three
            // resources, j = 5 is setup column 5 - 3 - 1 = 1.
            return summary_column_header(f_.columns[std::size_t(j < n ? j : j - n - 1)].nombre);
        }
        // A null row stands for the total row and reads the project sums. The tests run in
        // ascending order, so u - n - 1 is evaluated only when u is above n and the unsigned
        // subtraction cannot wrap.
        double value(const SummaryRow *r, int j) const
        {
            const std::size_t n = f_.columns.size();
            const std::size_t u = std::size_t(j);
            if (!r)
                return u < n        ? f_.sum_proc[u]
                    : u == n        ? f_.total_proc
                    : u < 2 * n + 1 ? f_.sum_setup[u - n - 1]
                                    : f_.total_setup;
            return u < n        ? r->proc[u]
                : u == n        ? r->total_proc
                : u < 2 * n + 1 ? r->setup[u - n - 1]
                                : r->total_setup;
        }
        // True for the setup total as well, but not for the process total at j == n, so each total
        // falls under its own group's banner.
        bool is_setup(int j) const { return j > int(f_.columns.size()); }
        bool is_total(int j) const
        {
            return j == int(f_.columns.size()) || j == 2 * int(f_.columns.size()) + 1;
        }

        // page_done runs after each page.
        template <class PageDone>
        void draw(PdfCanvas &c, const ReportOptions &o, int total_pages, PageDone &&page_done) const
        {
            // Each band goes through all the rows from the start, so its pages follow one another
            // before the next band begins.
            for (std::size_t b = 0; b < bands_.size(); ++b) {
                std::size_t next = 0; // next row; rows.size() is the total row
                for (int p = 0; p < pages_per_band_; ++p) {
                    c.new_page(QPageLayout::Landscape);
                    const bool first = b == 0 && p == 0;
                    double y = area_.top();
                    title(c, o, first, b, y);
                    // The planned capacity depends on the page within the band, not on the title
                    // drawn. The first page of a later band has the short title but still takes
                    // first_rows_ rows, which keeps every band at pages_per_band_ pages.
                    const int capacity = p == 0 ? first_rows_ : next_rows_;
                    // The returned edges place the cells of row() under their headers. y is passed
                    // by value here, so the header's height is added afterwards.
                    const std::vector<double> x = header_row(c, bands_[b], y);
                    y += kBannerH + kHeadH;
                    // The comparison includes rows.size(), so one extra pass draws the total row,
                    // passed as null. It then stops, however much of the page is left.
                    for (int k = 0; k < capacity && next <= f_.rows.size(); ++k, ++next) {
                        row(c, bands_[b], x, next < f_.rows.size() ? &f_.rows[next] : nullptr, int(next), y);
                        y += kRowH;
                    }
                    // new_page() has already counted this page, so pages() is its own number.
                    footer(c, o, c.pages(), total_pages);
                    page_done();
                }
            }
        }

    private:
        // Moves y below the title by the height the constructor reserved: kTitle1H for the full
        // title on the report's first page, kTitleH for the short one on the others.
        void title(PdfCanvas &c, const ReportOptions &o, bool first, std::size_t band, double &y) const
        {
            const QRectF a = area_;
            // Counts bands, not figure columns, and stays empty when the whole table fits one page
            // width.
            const QString cols = bands_.size() > 1
                ? QStringLiteral("  ·  columns %1 of %2").arg(band + 1).arg(bands_.size())
                : QString();
            if (first) {
                c.text(QRectF(a.left(), y, a.width() * 0.55, 22),
                    QStringLiteral("PROJECT REPORT — SUMMARY TABLE"), c.font(14, true), pal("header"));
                c.text(QRectF(a.left() + a.width() * 0.55, y, a.width() * 0.45, 11), o.project_name,
                    c.font(8), pal("muted"), Align::Right);
                c.text(QRectF(a.left() + a.width() * 0.55, y + 11, a.width() * 0.45, 11),
                    QStringLiteral("Printed %1  ·  Norvanta TMU Software %2")
                        .arg(o.printed_at.toString(QStringLiteral("yyyy-MM-dd HH:mm")), o.program_version),
                    c.font(7), pal("muted"), Align::Right);
                c.line({ a.left(), y + 25 }, { a.right(), y + 25 }, pal("accent"), 1.5);
                c.text(QRectF(a.left(), y + 28, a.width(), 12),
                    QStringLiteral("%1 part(s)%2  |  %3 resource(s)")
                            .arg(f_.rows.size())
                            .arg(o.selection.isEmpty() ? QString() : QStringLiteral(", ") + o.selection)
                            .arg(f_.columns.size())
                        + cols + QStringLiteral("  ·  labor in man-hs: process per piece, setup per lot"),
                    c.font(7.5), pal("muted"));
                y += kTitle1H;
                return;
            }
            c.text(QRectF(a.left(), y, a.width() * 0.6, 16),
                QStringLiteral("PROJECT REPORT — SUMMARY TABLE") + cols, c.font(9, true), pal("header"));
            c.text(QRectF(a.left() + a.width() * 0.6, y, a.width() * 0.4, 16), o.project_name, c.font(8),
                pal("muted"), Align::Right);
            c.line({ a.left(), y + 18 }, { a.right(), y + 18 }, pal("accent"), 1.0);
            y += kTitleH;
        }

        // Returns the column edges: x[0] and x[1] bound the part column, and figure i of the band
        // lies between x[i + 1] and x[i + 2].
        std::vector<double> header_row(PdfCanvas &c, const std::vector<int> &band, double y) const
        {
            const QRectF a = area_;
            // Few figures do not stretch over the page: with 660 points free, 13 of them get about
            // 50.8 each, but 4 get 90 instead of 165, and the table ends before the right margin.
            const double fw = std::min(90.0, (a.width() - part_w_) / double(band.size()));
            std::vector<double> x { a.left(), a.left() + part_w_ };
            for (std::size_t i = 0; i < band.size(); ++i)
                x.push_back(x.back() + fw);
            const QColor setup_fill(QStringLiteral("#075985"));
            // Banner cells over the process and the setup columns of the band.
            for (int setup = 0; setup < 2; ++setup) {
                // A band lists its figures in ascending order, so each group is one unbroken run
                // and a single start and end describe it. Edges begin at the page margin, so -1
                // can mean that none was found.
                double from = -1, to = -1;
                for (std::size_t i = 0; i < band.size(); ++i)
                    if (is_setup(band[i]) == bool(setup)) {
                        if (from < 0)
                            from = x[i + 1];
                        to = x[i + 2];
                    }
                // A band can hold figures of one group only, and then the other banner is left
                // out.
                if (from < 0)
                    continue;
                const QRectF r(from, y, to - from, kBannerH - 1);
                c.fill(r, setup ? setup_fill : pal("th_bg"));
                c.text(r, setup ? QStringLiteral("SETUP LABOR") : QStringLiteral("PROCESS LABOR"),
                    c.font(6.5, true), pal("th_text"), Align::Center);
            }
            const double hy = y + kBannerH;
            c.fill(QRectF(x[0], hy, part_w_, kHeadH), pal("th_bg"));
            c.text(QRectF(x[0] + 5, hy, part_w_ - 10, kHeadH), QStringLiteral("PART NO."), c.font(6.5, true),
                pal("th_text"));
            for (std::size_t i = 0; i < band.size(); ++i) {
                const int j = band[i];
                const QRectF r(x[i + 1], hy, x[i + 2] - x[i + 1], kHeadH);
                // The total is tested first because the setup total also counts as setup.
                c.fill(r, is_total(j) ? pal("accent") : is_setup(j) ? setup_fill : pal("th_bg"));
                c.frame(r, pal("border"), 0.3);
                // A figure belongs to one band, so its column width is the same on each page that
                // shows it and the wrapped lines can be reused.
                QStringList &lines = head_lines_[std::size_t(j)];
                if (lines.isEmpty())
                    lines = c.wrap(header(j), c.font(6, true), r.width() - 4, 3);
                const double top = hy + (kHeadH - lines.size() * 8) / 2;
                for (int l = 0; l < lines.size(); ++l)
                    c.text(QRectF(r.left() + 2, top + l * 8, r.width() - 4, 8), lines[l], c.font(6, true),
                        pal("th_text"), Align::Center);
            }
            return x;
        }

        // index is the row's position in the whole table, so the alternating shading continues
        // from page to page. It has no effect on the total row.
        void row(PdfCanvas &c, const std::vector<int> &band, const std::vector<double> &x,
            const SummaryRow *r, int index, double y) const
        {
            const QRectF a = area_;
            const QRectF line(a.left(), y, x.back() - a.left(), kRowH);
            if (!r) {
                c.fill(line, pal("th_bg"));
                c.text(QRectF(x[0] + 5, y, part_w_ - 10, kRowH), QStringLiteral("TOTAL"), c.font(7, true),
                    QColor(Qt::white));
            } else {
                c.fill(line, pal(index % 2 == 0 ? "row_a" : "row_b"));
                c.text(QRectF(x[0] + 5, y, part_w_ - 10, kRowH), r->label, c.font(7, true), pal("text"));
            }
            for (std::size_t i = 0; i < band.size(); ++i) {
                const int j = band[i];
                const double v = value(r, j);
                // The total row is white on its dark fill whatever the value. In part rows the
                // totals stand out, and zeros are muted so the real figures are easier to find.
                const QColor col = !r ? QColor(Qt::white)
                    : is_total(j)     ? pal("accent")
                    : v > 0           ? pal("info_text")
                                      : pal("muted");
                c.text(QRectF(x[i + 1] + 2, y, x[i + 2] - x[i + 1] - 4, kRowH), fmt_figure(v, 4),
                    c.font(7, r == nullptr || is_total(j) || v > 0), col, Align::Center);
            }
        }

        void footer(PdfCanvas &c, const ReportOptions &o, int page, int total) const
        {
            // Text and rule take the last 13 points of the area, inside the kFooterH the
            // constructor kept free of rows.
            const QRectF f(area_.left(), area_.bottom() - 10, area_.width(), 10);
            c.line({ f.left(), f.top() - 3 }, { f.right(), f.top() - 3 }, pal("border"));
            c.text(QRectF(f.left(), f.top(), f.width() * 0.7, f.height()), o.project_name, c.font(6.5),
                pal("muted"));
            c.text(QRectF(f.left() + f.width() * 0.7, f.top(), f.width() * 0.3, f.height()),
                page_text(page, total), c.font(6.5), pal("muted"), Align::Right);
        }

        const SummaryFigures &f_;
        QRectF area_;
        double part_w_ = 0;
        std::vector<std::vector<int>> bands_;
        mutable std::vector<QStringList> head_lines_; // wrapped once, by figure column
        int first_rows_ = 1, next_rows_ = 1, pages_per_band_ = 1;
    };

    // The parts with the most process labor per piece, with the cumulative share of the project's.
    void draw_pareto(PdfCanvas &c, const SummaryFigures &f, const ReportOptions &o, int total_pages)
    {
        // One page, whatever the number of parts, which is why the page total and the progress
        // steps count it as exactly 1.
        c.new_page(QPageLayout::Landscape);
        const QRectF a = c.area();
        c.text(QRectF(a.left(), a.top(), a.width() * 0.7, 20),
            QStringLiteral("TOP %1 PARTS BY TOTAL PROCESS LABOR (PARETO)").arg(kParetoParts),
            c.font(13, true), pal("header"));
        c.text(QRectF(a.left() + a.width() * 0.7, a.top(), a.width() * 0.3, 20), o.project_name, c.font(8),
            pal("muted"), Align::Right);
        c.line({ a.left(), a.top() + 24 }, { a.right(), a.top() + 24 }, pal("accent"), 1.5);
        c.text(QRectF(a.left(), a.top() + 27, a.width(), 12),
            QStringLiteral(
                "Bars: total process labor (man-hs per piece)  ·  Line: cumulative share of the %1 "
                "total process labor")
                .arg(o.selection.isEmpty() ? QStringLiteral("project's") : QStringLiteral("reported parts'")),
            c.font(7.5), pal("muted"));

        std::vector<std::size_t> order;
        double whole = 0;
        // Parts without process labor get no bar. The whole adds up all the others, not just those
        // shown, so the curve ends below 100% when there are more than kParetoParts of them.
        for (std::size_t i = 0; i < f.rows.size(); ++i)
            if (f.rows[i].total_proc > 0) {
                order.push_back(i);
                whole += f.rows[i].total_proc;
            }
        const std::size_t shown = std::min<std::size_t>(kParetoParts, order.size());
        // Only the front of the list needs sorting. Equal labor falls back to table order, so the
        // same data gives the same chart each time.
        std::partial_sort(order.begin(), order.begin() + std::ptrdiff_t(shown), order.end(),
            [&](std::size_t x, std::size_t y) {
                return f.rows[x].total_proc > f.rows[y].total_proc
                    || (f.rows[x].total_proc == f.rows[y].total_proc && x < y);
            });
        // Leaves 60 points above for the title, caption and top bar's figure, 110 below for the
        // shares, turned labels and footer, and 50 on each side for the axis texts.
        const QRectF plot(a.left() + 50, a.top() + 60, a.width() - 100, a.height() - 60 - 110);
        const QRectF foot(a.left(), a.bottom() - 10, a.width(), 10);
        c.line({ foot.left(), foot.top() - 3 }, { foot.right(), foot.top() - 3 }, pal("border"));
        c.text(QRectF(foot.left(), foot.top(), foot.width() * 0.7, 10), o.project_name, c.font(6.5),
            pal("muted"));
        c.text(QRectF(foot.left() + foot.width() * 0.7, foot.top(), foot.width() * 0.3, 10),
            page_text(c.pages(), total_pages), c.font(6.5), pal("muted"), Align::Right);
        // Must come before the axes, which read order[0] and divide by whole. The title and footer
        // are already drawn, so the page still counts as complete.
        if (shown == 0) {
            c.text(QRectF(a.left(), plot.top(), a.width(), 16),
                QStringLiteral("No part has process labor yet."), c.font(10), pal("muted"), Align::Center);
            return;
        }
        // Round ticks on both axes: labor on the left, with the grid; the share on the right, up to
        // the shown parts' cumulative share, so a project of many similar parts still shows its line.
        const AxisTicks labor = axis_ticks(f.rows[order[0]].total_proc);
        double shown_sum = 0;
        for (std::size_t i = 0; i < shown; ++i)
            shown_sum += f.rows[order[i]].total_proc;
        // Capped at 100 because the summed doubles can come out slightly above the whole. With 100
        // equal parts the 20 shown reach 20%, and the axis is scaled to that.
        const AxisTicks share_axis = axis_ticks(std::min(100.0, 100 * shown_sum / whole));
        const double top = labor.top();
        const double top_share = std::min(1.0, share_axis.top() / 100);
        c.line(plot.bottomLeft(), plot.topLeft(), pal("muted"));
        c.line(plot.bottomLeft(), plot.bottomRight(), pal("muted"));
        c.line(plot.bottomRight(), plot.topRight(), pal("danger"));
        for (std::size_t t = 0; t < labor.values.size(); ++t) {
            // Page y grows downwards, so heights are taken off the plot's bottom edge.
            const double y = plot.bottom() - plot.height() * labor.values[t] / top;
            c.line({ plot.left(), y }, { plot.right(), y }, pal("border"), 0.3);
            c.text(
                QRectF(a.left(), y - 5, 46, 10), labor.texts[int(t)], c.font(6), pal("muted"), Align::Right);
        }
        for (std::size_t t = 0; t < share_axis.values.size(); ++t) {
            const double y = plot.bottom() - plot.height() * share_axis.values[t] / share_axis.top();
            c.line({ plot.right(), y }, { plot.right() + 3, y }, pal("danger"), 0.5);
            c.text(QRectF(plot.right() + 5, y - 5, 45, 10), share_axis.texts[int(t)] + QLatin1Char('%'),
                c.font(6), pal("danger"));
        }
        const double slot = plot.width() / double(kParetoParts);
        // Under the axis, one row of cumulative shares, then the parts' labels.
        c.text(QRectF(a.left(), plot.bottom() + 2, 48, 9), QStringLiteral("Cum. %"), c.font(6, true),
            pal("danger"), Align::Right);
        double cum = 0;
        QPointF prev;
        QPainter &p = c.p();
        for (std::size_t i = 0; i < shown; ++i) {
            const SummaryRow &r = f.rows[order[i]];
            const double x = plot.left() + slot * double(i);
            const double h = plot.height() * r.total_proc / top;
            // The bar takes the middle 70% of its slot, leaving 15% free on each side.
            c.fill(QRectF(x + slot * 0.15, plot.bottom() - h, slot * 0.7, h), pal("accent"));
            c.text(QRectF(x, plot.bottom() - h - 10, slot, 9), fmt_figure(r.total_proc, 4), c.font(5.5),
                pal("info_text"), Align::Center);
            // Running sum in descending order: parts of 6, 3 and 1 give shares of 60%, 90% and
            // 100%.
            cum += r.total_proc;
            const double share = cum / whole;
            // The share is scaled to the top of the right axis: 0.12 on an axis ending at 0.25
            // lies at 48% of the plot's height.
            const QPointF pt(x + slot / 2, plot.bottom() - plot.height() * std::min(1.0, share / top_share));
            if (i > 0)
                c.line(prev, pt, pal("danger"), 1.0);
            // Set on the painter directly, past the canvas helpers. text() compares with the
            // painter's current pen and font before drawing, so it puts its own pen back.
            p.setBrush(pal("danger"));
            p.setPen(Qt::NoPen);
            p.drawEllipse(pt, 1.8, 1.8);
            prev = pt;
            c.text(QRectF(x, plot.bottom() + 2, slot, 9), fmt_fixed(share * 100, 1) + QLatin1Char('%'),
                c.font(6), pal("danger"), Align::Center);
            // The part's label, turned so long labels keep to their own column.
            p.save();
            // The origin moves to just under the share row and the text is right-aligned to it, so
            // each label ends at its bar and runs down to the left. At 60 degrees, 95 points reach
            // about 82 down and 48 across, which stays above the footer.
            p.translate(x + slot / 2 + 3, plot.bottom() + 14);
            p.rotate(-60);
            c.text(QRectF(-95, -5, 95, 10), r.label, c.font(6.5), pal("text"), Align::Right);
            // Without this the next column would be drawn moved and turned as well.
            p.restore();
        }
    }

    QString safe_file_part(const QString &s)
    {
        // Each run of characters that file names may not contain, control characters included,
        // becomes one underscore: "AB//12" gives "AB_12". Blank text becomes "part", and the
        // result is cut to 80 characters.
        QString r = s.trimmed();
        r.replace(QRegularExpression(QStringLiteral("[\\\\/:*?\"<>|\\x00-\\x1f]+")), QStringLiteral("_"));
        return r.isEmpty() ? QStringLiteral("part") : r.left(80);
    }

} // namespace

ReportResult write_standard_sheet(
    const DataStore &store, const NumeroParte &parte, const QString &path, const ReportOptions &options)
{
    const ReportOptions o = with_defaults(store, options);
    // The canvas comes first because the sheet is built with it. The target is replaced only by
    // finish(), so an exception on the way there skips the commit.
    PdfCanvas canvas(path, o.paper, QStringLiteral("Standard sheet ") + parte_key_label(parte));
    const StandardSheet sheet(store, parte, o, canvas);
    sheet.draw(canvas, 1, sheet.page_count());
    canvas.finish();
    return { canvas.pages(), 1 };
}

// Writes the summary table, the chart and then, if asked for, one sheet per part. Each page prints
// the total number of pages, so everything is counted before the first page is started.
ReportResult write_project_report(
    const DataStore &store, SummaryCache &cache, const QString &path, const ReportOptions &options)
{
    const ReportOptions o = with_defaults(store, options);
    const SummaryFigures f = summary_figures(store, cache, o.include);
    PdfCanvas canvas(path, o.paper, QStringLiteral("Project report ") + o.project_name);
    // Worked out from the paper size, since the canvas has no area of its own until its first
    // page.
    const QRectF area = landscape_area(o.paper);
    const SummaryPages summary(f, canvas, area);
    // Progress in steps of about equal time (as measured): planning a sheet is one, a summary page
    // or the chart about ten, drawing a sheet about 25.
    constexpr qint64 kPageSteps = 10, kDrawSteps = 25;
    const qint64 sheets = o.sheets ? qint64(f.rows.size()) : 0;
    // With 3 summary pages and 40 sheets: (3 + 1) * 10 + 40 * 26 = 1080 steps. The step() calls
    // below must add up to the same sum, or the progress ends short of or past its end.
    const qint64 steps = (summary.page_count() + 1) * kPageSteps + sheets * (1 + kDrawSteps);
    qint64 done = 0;
    const auto step = [&](qint64 n) {
        done += n;
        report_progress(o.progress, done, steps);
    };
    report_progress(o.progress, 0, steps);
    int total = summary.page_count() + 1;
    // The sheets are planned once to count their pages and again when drawn, one at a time.
    if (o.sheets)
        for (const SummaryRow &r : f.rows) {
            total += StandardSheet(store, *r.parte, o, canvas).page_count();
            step(1);
        }
    summary.draw(canvas, o, total, [&] { step(kPageSteps); });
    draw_pareto(canvas, f, o, total);
    step(kPageSteps);
    if (o.sheets)
        for (const SummaryRow &r : f.rows) {
            const StandardSheet sheet(store, *r.parte, o, canvas);
            // The sheet has not started its first page yet, so its number is one more than the
            // pages so far.
            sheet.draw(canvas, canvas.pages() + 1, total);
            step(kDrawSteps);
        }
    canvas.finish();
    // The part count is that of the summary rows, also when no sheets were asked for.
    return { canvas.pages(), int(f.rows.size()) };
}

// Letter where the system's locale uses US units, A4 elsewhere. The project name and printing time
// stay empty for with_defaults().
ReportOptions report_options(const QString &program_version)
{
    ReportOptions o;
    o.paper = QLocale::system().measurementSystem() == QLocale::ImperialUSSystem ? PaperSize::Letter
                                                                                 : PaperSize::A4;
    o.program_version = program_version;
    return o;
}

ReportOptions report_options_for(const DataStore &store, const QString &program_version)
{
    return with_defaults(store, report_options(program_version));
}

QString export_failed_text(const std::exception &e)
{
    // The pointer form of the cast gives null for other exceptions instead of throwing. Those
    // carry only what(), read in the local 8-bit encoding.
    const auto *tmu_error = dynamic_cast<const TmuError *>(&e);
    return QStringLiteral("The file could not be saved. It may be open in another program, or you may not "
                          "have permission to write there.\n\nDetails: %1")
        .arg(tmu_error ? tmu_error->text() : QString::fromLocal8Bit(e.what()));
}

QString standard_sheet_file_name(const NumeroParte &parte)
{
    QString name = safe_file_part(parte.numero);
    // A blank revision is tested here because safe_file_part() would turn it into "part". Number
    // "AB/12" with revision "C" gives "AB_12_C_standard.pdf".
    if (!parte.revision.trimmed().isEmpty())
        name += QLatin1Char('_') + safe_file_part(parte.revision);
    return name + QStringLiteral("_standard.pdf");
}

QString project_report_file_name(const QString &project_path)
{
    // Drops only the last extension: "plant.v2.db" gives "plant.v2_report.pdf". An empty path
    // gives "project_report.pdf".
    const QString base = QFileInfo(project_path).completeBaseName();
    return (base.isEmpty() ? QStringLiteral("project") : safe_file_part(base))
        + QStringLiteral("_report.pdf");
}

QString line_report_file_name(const Linea &line)
{
    return line_file_base(line) + QStringLiteral(".pdf");
}

} // namespace tmu
