// The comparison of two versions of a project as PDF: the records table, then the moved parts
// with their figures, on landscape pages in the project report's style.
#include "report.h"

#include "pdf_canvas.h"

#include "compare/compare.h"

#include <algorithm>
#include <cmath>

namespace tmu {

using namespace report_detail;

namespace {

    // The heights a page is built from: a title block (kTitle1H on a table's first page, kTitleH
    // on later ones), the header, the rows and the footer. The ComparisonPages constructor
    // subtracts them to find how many rows fit, and draw() and title() move y down by the same
    // values, so both stay in step when one changes. The fixed offsets inside title() and footer()
    // must still fit: the first title block uses 40 of its 44, the footer 13 of its 16.
    constexpr double kRowH = 12, kHeadH = 20, kFooterH = 16, kTitle1H = 44, kTitleH = 22;

    // One table over as many pages as its rows need, its header on every page.
    struct Table {
        QString title;
        QString subtitle; // under the title on its first page
        QStringList heads;
        // One entry per column, as in heads, left and each row: header() and row() loop over heads
        // and index the others with the same i.
        std::vector<double> widths; // shares of the page width
        std::vector<bool> left; // text at the left, else centred
        std::vector<QStringList> rows;
        // Pushed together with each entry of rows, because row() looks it up by the row's index.
        std::vector<bool> strong; // a part's total row
        QString empty_text; // shown when there are no rows

        // Set by the ComparisonPages constructor before anything is counted or drawn. Both must be
        // at least 1: next_rows is a divisor in page_count().
        int first_rows = 1, next_rows = 1;
        int page_count() const
        {
            // An empty table counts as one row, so it still gets a page for its title and
            // empty_text.
            const int n = std::max(1, int(rows.size()));
            // Rounds the rows left after the first page up to whole pages. With first_rows 35 and
            // next_rows 36, 71 rows give 1 + (36 + 35) / 36 = 2 pages and 72 rows give 1 + (37 +
            // 35) / 36 = 3.
            return n <= first_rows ? 1 : 1 + (n - first_rows + next_rows - 1) / next_rows;
        }
    };

    QString figure(double v, int decimals)
    {
        return figure_text(v, decimals);
    }

    // Appends three cells in the order of the BEFORE, AFTER and % heads; `decimals` applies to the
    // two figures, not to the percentage.
    void add_figures(QStringList &row, const FigureChange &f, int decimals)
    {
        row << figure(f.before, decimals) << figure(f.after, decimals) << percent_text(f.percent());
    }

    // Three labels and three groups of three figures make 12 cells, in the order of the parts
    // table's 12 heads. A new column needs a change here and in heads, widths and left.
    QStringList standard_cells(
        const QString &part, const QString &family, const QString &slot, const StandardChange &s)
    {
        QStringList row { part, family, slot };
        add_figures(row, s.proceso, 4);
        add_figures(row, s.setup, 4);
        add_figures(row, s.rate, 2);
        return row;
    }

    // Lays out both tables when constructed, so the page total is known before the first footer is
    // drawn; draw() then changes nothing in the object.
    class ComparisonPages {
    public:
        ComparisonPages(const ProjectComparison &c, const ReportOptions &o, const QString &before,
            const QString &after, const QRectF &area)
            : o_(o)
            , names_(before + QStringLiteral("  →  ") + after)
            , area_(area)
        {
            Table records;
            records.title = QStringLiteral("PROJECT COMPARISON — RECORDS");
            // The two-argument arg() puts both names in at one go, so a "%1" or "%2" inside a
            // project name stays as it is. It applies to the literal alone, not to the counts text
            // before it.
            records.subtitle
                = record_counts_text(c) + QStringLiteral("  ·  before: %1  ·  after: %2").arg(before, after);
            records.heads = { QStringLiteral("KIND"), QStringLiteral("NAME"), QStringLiteral("CHANGE"),
                QStringLiteral("BEFORE"), QStringLiteral("AFTER"), QStringLiteral("PARTS MOVED") };
            records.widths = { 0.09, 0.22, 0.06, 0.27, 0.27, 0.09 };
            records.left = { true, true, false, true, true, false };
            for (const RecordChange &r : c.records) {
                records.rows.push_back({ record_kind_label(r.kind), r.name, change_name(r.change),
                    r.before_text(), r.after_text(),
                    r.parts.empty() ? QStringLiteral("—") : QString::number(r.parts.size()) });
                records.strong.push_back(false);
            }
            records.empty_text = c.note();

            Table parts;
            parts.title = QStringLiteral("PROJECT COMPARISON — PARTS MOVED");
            parts.subtitle
                = QStringLiteral("%1 of %2 common part(s), the largest change first  ·  process labor "
                                 "in man-hs per piece, setup labor in man-hs per lot, rate in pieces "
                                 "per hour")
                      .arg(c.parts.size())
                      .arg(c.common_parts);
            parts.heads = { QStringLiteral("PART NO."), QStringLiteral("FAMILY"),
                QStringLiteral("ROUTE SLOT"), QStringLiteral("PROC BEFORE"), QStringLiteral("PROC AFTER"),
                QStringLiteral("PROC %"), QStringLiteral("SETUP BEFORE"), QStringLiteral("SETUP AFTER"),
                QStringLiteral("SETUP %"), QStringLiteral("RATE BEFORE"), QStringLiteral("RATE AFTER"),
                QStringLiteral("RATE %") };
            parts.widths = { 0.13, 0.08, 0.16, 0.07, 0.07, 0.065, 0.07, 0.07, 0.065, 0.07, 0.07, 0.065 };
            parts.left = { true, true, true, false, false, false, false, false, false, false, false, false };
            // Rows keep the order of c.parts, so the "largest change first" of the subtitle rests
            // on the comparison having sorted them.
            for (const PartStandardChange &p : c.parts) {
                parts.rows.push_back(standard_cells(p.label, p.familia, QStringLiteral("TOTAL"), p.total));
                parts.strong.push_back(true);
                for (const SlotStandardChange &s : p.slot_figures) {
                    // Part and family stay blank, so the slot rows read as belonging to the TOTAL
                    // row above them.
                    parts.rows.push_back(standard_cells(QString(), QString(), s.name, s.figures));
                    parts.strong.push_back(false);
                }
            }
            parts.empty_text = c.note().isEmpty() ? QStringLiteral("No part's standard moved.") : c.note();

            const double body = area.height() - kHeadH - kFooterH;
            for (Table *t : { &records, &parts }) {
                // An area 500 high leaves a body of 464: (464 - 44) / 12 = 35 rows on the first
                // page and (464 - 22) / 12 = 36 on later ones, rounded down. The minimum of 1
                // keeps page_count() from dividing by zero on a very low area.
                t->first_rows = std::max(1, int((body - kTitle1H) / kRowH));
                t->next_rows = std::max(1, int((body - kTitleH) / kRowH));
            }
            tables_ = { std::move(records), std::move(parts) };
        }

        int page_count() const
        {
            int n = 0;
            for (const Table &t : tables_)
                n += t.page_count();
            return n;
        }

        void draw(PdfCanvas &c) const
        {
            const int total = page_count();
            for (const Table &t : tables_) {
                // Runs on across the table's pages, so each page starts at the row after the last
                // one drawn.
                std::size_t next = 0;
                for (int p = 0; p < t.page_count(); ++p) {
                    c.new_page(QPageLayout::Landscape);
                    double y = area_.top();
                    title(c, t, p == 0, y);
                    const std::vector<double> x = header(c, t, y);
                    y += kHeadH;
                    if (t.rows.empty())
                        c.text(QRectF(area_.left() + 5, y + 4, area_.width() - 10, kRowH), t.empty_text,
                            c.font(8), pal("muted"));
                    // Must be the same capacities that page_count() uses, or rows would be left
                    // over after the last page.
                    const int capacity = p == 0 ? t.first_rows : t.next_rows;
                    for (int k = 0; k < capacity && next < t.rows.size(); ++k, ++next) {
                        row(c, t, x, next, y);
                        y += kRowH;
                    }
                    // The page number comes from the canvas and the total from these tables alone,
                    // so draw() expects a canvas that has no pages yet.
                    footer(c, c.pages(), total);
                }
            }
        }

    private:
        // Moves y past the title block, unlike header(), which takes y by value and leaves that
        // step to draw().
        void title(PdfCanvas &c, const Table &t, bool first, double &y) const
        {
            const QRectF a = area_;
            if (first) {
                c.text(QRectF(a.left(), y, a.width() * 0.55, 22), t.title, c.font(14, true), pal("header"));
                c.text(QRectF(a.left() + a.width() * 0.55, y, a.width() * 0.45, 11), names_, c.font(8),
                    pal("muted"), Align::Right);
                c.text(QRectF(a.left() + a.width() * 0.55, y + 11, a.width() * 0.45, 11),
                    QStringLiteral("Printed %1  ·  Norvanta TMU Software %2")
                        .arg(o_.printed_at.toString(QStringLiteral("yyyy-MM-dd HH:mm")), o_.program_version),
                    c.font(7), pal("muted"), Align::Right);
                c.line({ a.left(), y + 25 }, { a.right(), y + 25 }, pal("accent"), 1.5);
                c.text(QRectF(a.left(), y + 28, a.width(), 12), t.subtitle, c.font(7.5), pal("muted"));
                y += kTitle1H;
                return;
            }
            c.text(QRectF(a.left(), y, a.width() * 0.6, 16), t.title, c.font(9, true), pal("header"));
            c.text(QRectF(a.left() + a.width() * 0.6, y, a.width() * 0.4, 16), names_, c.font(8),
                pal("muted"), Align::Right);
            c.line({ a.left(), y + 18 }, { a.right(), y + 18 }, pal("accent"), 1.0);
            y += kTitleH;
        }

        std::vector<double> header(PdfCanvas &c, const Table &t, double y) const
        {
            // Column edges, one more than there are columns, so that x[i + 1] is the right edge of
            // the last column too.
            std::vector<double> x { area_.left() };
            for (double w : t.widths)
                x.push_back(x.back() + w * area_.width());
            for (std::size_t i = 0; i < std::size_t(t.heads.size()); ++i) {
                const QRectF r(x[i], y, x[i + 1] - x[i], kHeadH);
                c.fill(r, pal("th_bg"));
                c.frame(r, pal("border"), 0.3);
                // Two lines where one is too narrow ("PROC" over "BEFORE").
                const QStringList lines = c.wrap(t.heads[int(i)], c.font(6, true), r.width() - 6, 2);
                // Centres the lines, 8 high each, in the header's 20: one line starts 6 below the
                // top, two start 2 below.
                const double top = y + (kHeadH - lines.size() * 8) / 2;
                for (int l = 0; l < lines.size(); ++l)
                    c.text(QRectF(r.left() + 3, top + l * 8, r.width() - 6, 8), lines[l], c.font(6, true),
                        pal("th_text"), t.left[i] ? Align::Left : Align::Center);
            }
            return x;
        }

        void row(PdfCanvas &c, const Table &t, const std::vector<double> &x, std::size_t r, double y) const
        {
            // Ends at the last column edge rather than the area's right edge, since the shares
            // need not add up to 1: those of the parts table make 0.985.
            const QRectF line(area_.left(), y, x.back() - area_.left(), kRowH);
            // r counts through the whole table, so the alternating colours carry on over a page
            // break.
            c.fill(line, pal(r % 2 == 0 ? "row_a" : "row_b"));
            const bool strong = t.strong[r];
            for (std::size_t i = 0; i < std::size_t(t.heads.size()); ++i) {
                const QString &text = t.rows[r][int(i)];
                // The dash is tested first, so it stays muted even in a strong row.
                const QColor col = text == QStringLiteral("—") ? pal("muted")
                    : strong                                   ? pal("accent")
                                                               : pal("text");
                c.text(QRectF(x[i] + 3, y, x[i + 1] - x[i] - 6, kRowH), text, c.font(7, strong || i == 0),
                    col, t.left[i] ? Align::Left : Align::Center);
            }
        }

        void footer(PdfCanvas &c, int page, int total) const
        {
            const QRectF f(area_.left(), area_.bottom() - 10, area_.width(), 10);
            c.line({ f.left(), f.top() - 3 }, { f.right(), f.top() - 3 }, pal("border"));
            c.text(QRectF(f.left(), f.top(), f.width() * 0.7, f.height()), names_, c.font(6.5), pal("muted"));
            c.text(QRectF(f.left() + f.width() * 0.7, f.top(), f.width() * 0.3, f.height()),
                page_text(page, total), c.font(6.5), pal("muted"), Align::Right);
        }

        // A reference: the options passed to the constructor must outlive this object.
        const ReportOptions &o_;
        QString names_;
        QRectF area_;
        std::vector<Table> tables_;
    };

} // namespace

ReportResult write_comparison_report(const ProjectComparison &comparison, const QString &path,
    const ReportOptions &options, const QString &before_name, const QString &after_name)
{
    PdfCanvas canvas(path, options.paper,
        QStringLiteral("Project comparison ") + before_name + QStringLiteral(" → ") + after_name);
    // Taken from the same paper as the canvas, so the row capacities fit the pages drawn.
    const QRectF area = landscape_area(options.paper);
    const ComparisonPages pages(comparison, options, before_name, after_name, area);
    pages.draw(canvas);
    canvas.finish();
    // The second figure counts the moved parts, not the table rows, which include the slots.
    return { canvas.pages(), int(comparison.parts.size()) };
}

} // namespace tmu
