/*
 * Lays out one part's labor standard as portrait pages and draws them: a table by resource, the
 * detail of each process, a bar chart and signature lines. The constructor does the work that
 * needs the store or text measuring; it computes the standard, wraps the headings, lets
 * build_rows() turn the results into text rows and a flat list of items with heights, and lets
 * paginate() place those items on pages. draw() then only walks the finished pages, so the page
 * count is known before anything is drawn. Heights are reserved in one step and used in another,
 * so the two must be changed together.
 */
#include "standard_sheet.h"

#include "model/data_store.h"
#include "model/text.h"

#include <cmath>

namespace tmu::report_detail {

namespace {

    // Table geometry (points): the standard by resource, as the standards view shows it, and the
    // detail of each process on the route.
    constexpr double kStdCols[5] = { 0.22, 0.27, 0.17, 0.17, 0.17 };
    // Fractions of the area's width that add up to 1, like the set above; a new column needs its
    // share taken from the others, a heading in kDetHead and a new column count where columns_x()
    // is called.
    constexpr double kDetCols[6] = { 0.24, 0.17, 0.10, 0.15, 0.17, 0.17 };
    // build_rows() gives each item one of these heights and paginate() adds them up, while the
    // drawing methods fill the same space. Text is not measured again when rows are placed.
    constexpr double kHeadH = 26, kTitleH = 20, kRowH = 13, kSlotH = 14, kProcH = 16, kTotalH = 17;
    constexpr double kFooterH = 16, kSignH = 62, kBarPitch = 13;
    // The chart is one item and cannot be split between pages, so its bars are limited: 30 bars of
    // 13 points take 390.
    constexpr int kMaxBars = 30;

    // The last three headings also name the boxes of the route total in draw_header(), which takes
    // them by index, so their order matters there too.
    const QString kStdHead[5] = { QStringLiteral("RESOURCE"), QStringLiteral("PROCESS"),
        QStringLiteral("PROC. LABOR (man-min per piece)"), QStringLiteral("SETUP LABOR (man-hs per lot)"),
        QStringLiteral("RATE (Pcs/hr)") };
    const QString kDetHead[6] = { QStringLiteral("TMU"), QStringLiteral("VARIANT"), QStringLiteral("COUNT"),
        QStringLiteral("LABOR PER UNIT (man-hs)"), QStringLiteral("PROC. LABOR (man-min per piece)"),
        QStringLiteral("SETUP LABOR (man-hs per lot)") };

    // A count without needless decimals: "3", "1.5", "0.3333".
    QString count_text(double v)
    {
        // The limit keeps the conversion within the range of qint64 and within the numbers a
        // double holds exactly.
        if (std::abs(v) < 1e15 && v == std::floor(v))
            return QString::number(qint64(v));
        // 1.5 becomes "1.5000" and is trimmed to "1.5"; 2.00001 rounds to "2.0000", loses its
        // zeros and then the bare point, and ends as "2". The zeros stop at the point, so a number
        // such as 10 cannot lose its own.
        QString s = fmt_fixed(v, 4);
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
        return s;
    }

    // Returns n + 1 edges, with column i between x[i] and x[i + 1]. For the first table in an area
    // 500 wide they lie 0, 110, 245, 330, 415 and 500 from the left.
    std::vector<double> columns_x(const double *fractions, int n, const QRectF &area)
    {
        std::vector<double> x { area.left() };
        for (int i = 0; i < n; ++i)
            x.push_back(x.back() + fractions[i] * area.width());
        // Sets the last edge exactly, so rounding in the running sum leaves no gap at the right
        // margin.
        x.back() = area.right();
        return x;
    }

} // namespace

// The standard is computed once into ps_, and the first table, the totals, the process results and
// the chart all read from it. The canvas is used only for measuring; no page is started here.
StandardSheet::StandardSheet(
    const DataStore &store, const NumeroParte &parte, const ReportOptions &options, const PdfCanvas &canvas)
    : parte_(parte)
    , options_(options)
    , label_(parte_key_label(parte))
    , ps_(part_standard(parte, store))
    , processes_in_project_(int(store.areas().size()))
{
    // Every sheet is portrait; the area is the same on every page of it.
    const QSizeF page
        = QPageLayout(QPageSize(options.paper == PaperSize::Letter ? QPageSize::Letter : QPageSize::A4),
            QPageLayout::Portrait, {}, QPageLayout::Point)
              .fullRect(QPageLayout::Point)
              .size();
    area_ = QRectF(kMargin, kMargin, page.width() - 2 * kMargin, page.height() - 2 * kMargin);
    description_lines_ = canvas.wrap(parte.descripcion.trimmed(), canvas.font(9), area_.width(), 3);
    // An empty description still takes one line, since draw_header() prints a dash for it. The sum
    // below repeats each step by which draw_header() advances y: 188 points with one line of
    // description, 212 with three.
    const int dl = std::max<qsizetype>(1, description_lines_.size());
    // Title, two rows of fields, the description, the totals and the status line.
    first_header_h_ = 28 + 2 * 26 + 10 + dl * 12 + 6 + 10 + 40 + 24 + 6;
    next_header_h_ = 24;
    for (int t = 0; t < 2; ++t) {
        // Wrapped to the column width less 6, the same inset draw_item() uses when it prints the
        // headings on each page.
        const std::vector<double> x = t == 0 ? columns_x(kStdCols, 5, area_) : columns_x(kDetCols, 6, area_);
        for (std::size_t i = 0; i + 1 < x.size(); ++i)
            head_lines_[t][i] = canvas.wrap(
                t == 0 ? kStdHead[i] : kDetHead[i], canvas.font(6.5, true), x[i + 1] - x[i] - 6, 2);
    }
    build_rows(store);
    paginate();
}

// Builds the text of both tables first and then the items that refer to the rows by index. Process
// labor is held in man-hs and printed in man-min, hence the factor 60 (0.05 becomes 3); setup
// labor stays in man-hs.
void StandardSheet::build_rows(const DataStore &store)
{
    // The standard by resource: one row per route slot, the group's figures merged beside them.
    for (std::size_t gi = 0; gi < ps_.groups.size(); ++gi) {
        const StandardGroup &g = ps_.groups[gi];
        for (const SlotKey &k : g.keys) {
            // Used without a check, so each key of a group must have its entry in the results.
            const LaborResult *r = ps_.results.get(k);
            // Each row carries the group's shared figures although they are shown once, because
            // any row of the group can be the first on a page and then has to draw them.
            rows_.push_back({ Kind::Slot, int(gi),
                { g.nombre, r->area->nombre, fmt_figure(g.proceso * 60, 4), fmt_figure(g.setup, 4),
                    fmt_figure(g.rate, 2) } });
        }
    }
    if (ps_.groups.empty())
        rows_.push_back({ Kind::NoRoute, -1,
            { QStringLiteral("No processes in route"), QString(), fmt_figure(0, 4), fmt_figure(0, 4),
                fmt_figure(0, 2) } });
    // Written even for an empty route, where it follows the placeholder row.
    rows_.push_back({ Kind::Total, -1,
        { QStringLiteral("TOTAL"), QString(), fmt_figure(ps_.total_proceso * 60, 4),
            fmt_figure(ps_.total_setup, 4), fmt_figure(ps_.total_rate, 2) } });
    // Rows before this index belong to the first table, those from it on to the detail; the items
    // below are split at the same point.
    const std::size_t std_rows = rows_.size();

    // The detail: every slot's contributing labor records, its factors and its result, in the
    // order of the standard above.
    const EngineContext ctx(store, &parte_);
    for (const StandardGroup &g : ps_.groups) {
        for (const SlotKey &k : g.keys) {
            const LaborResult *r = ps_.results.get(k);
            const EngineContext::AreaInfo *info = nullptr;
            // Finds the prepared process for the slot's area id, which is the first half of the
            // key. The second half picks the slot within that area.
            for (const auto &a : ctx.areas())
                if (a.area->id == k.first)
                    info = &a;
            const ParteAreaAtrib *slot = parte_.areas.get(k.first)->get(k.second);
            if (!info || !slot) // every result comes from an active slot of a prepared process
                continue;
            rows_.push_back({ Kind::Process, -1,
                { r->area->nombre + QStringLiteral("  —  ") + g.nombre,
                    QStringLiteral("Quantity %1").arg(count_text(slot->cantidad.value())) } });
            const std::vector<LaborLine> lines = labor_lines(*slot, *info);
            double proc = 0.0, setup = 0.0;
            // The record of the previous line in the same slot. It is reset for each slot, so the
            // first line of a process always shows its name.
            const TiempoCiclo *prev = nullptr;
            for (const LaborLine &l : lines) {
                const TiempoCiclo &t = *l.tiempo;
                // When the variable no longer exists the name stored in the record is used and
                // marked as removed, so its labor can still be traced.
                QString tmu = l.var ? l.var->nombre : t.var_nombre;
                if (!l.var)
                    tmu += QStringLiteral(" (removed)");
                if (l.setup)
                    tmu += QStringLiteral(" [setup]");
                const QString variant = t.variante.isEmpty() ? QStringLiteral("(per piece)") : t.variante;
                // A divisor is shown with its sign, such as "÷ 4", and other counts as the plain
                // number. The statement after this adds the line's labor to the setup or the
                // process sum, so the two never mix.
                const QString count
                    = l.divisor ? QStringLiteral("÷ ") + count_text(l.multiplier) : count_text(l.multiplier);
                (l.setup ? setup : proc) += l.labor;
                // The labor goes into the fifth cell for process lines or the sixth for setup
                // lines, and the other stays blank. The last value marks a line of the same
                // variable as the one before; draw_item() then leaves out the repeated name.
                rows_.push_back({ Kind::Line, -1,
                    { tmu, variant, count, fmt_fixed(t.labor_directo.value(), 8),
                        l.setup ? QString() : fmt_figure(l.labor * 60, 4),
                        l.setup ? fmt_figure(l.labor, 4) : QString() },
                    prev && prev->var_id == t.var_id });
                prev = &t;
            }
            // Only this note replaces the lines; the sum, factor and result rows still follow,
            // with sums of zero.
            if (lines.empty())
                rows_.push_back(
                    { Kind::NoLines, -1, { QStringLiteral("No labor recorded for this route slot") } });
            rows_.push_back({ Kind::Before, -1,
                { QStringLiteral("Sum before factors"), QString(), QString(), QString(),
                    fmt_figure(proc * 60, 4), fmt_figure(setup, 4) } });
            int factors = 0;
            // Lists each factor that applies to this area with its own percentage. The combined
            // multiplier printed after them is taken from the prepared process and not worked out
            // from the rounded percentages shown.
            for (const Factor &f : store.factores())
                if (f.applies_to(k.first)) {
                    ++factors;
                    rows_.push_back({ Kind::Factor, -1,
                        { QStringLiteral("Factor: ") + f.nombre, QString(),
                            fmt_fixed(f.porcentaje.value(), 2) + QLatin1Char('%') } });
                }
            if (factors == 0)
                rows_.push_back({ Kind::Factor, -1, { QStringLiteral("No factors applied") } });
            else
                rows_.push_back({ Kind::Factor, -1,
                    { QStringLiteral("Factor multiplier"), QString(),
                        QString::fromUtf8("\u00D7") + fmt_fixed(info->factor, 6) } });
            // Taken from the computed result and not from the sums above, so the printed result
            // does not pick up rounding from the text rows.
            rows_.push_back({ Kind::Result, -1,
                { QStringLiteral("Process result"), QString(), QString(),
                    QStringLiteral("Rate ") + fmt_figure(r->rate, 2) + QStringLiteral(" Pcs/hr"),
                    fmt_figure(r->labor_proceso * 60, 4), fmt_figure(r->labor_setup, 4) } });
        }
    }

    // Items in flow order.
    items_.push_back({ ItemType::Title, 0, 0, kTitleH, true });
    // The values are type, table, row, height and keep_next. For a title the row is not an index
    // into rows_ but selects which of the two titles to print.
    items_.push_back({ ItemType::Head, 0, 0, kHeadH, true });
    for (std::size_t i = 0; i < std_rows; ++i)
        items_.push_back(
            { ItemType::Row, 0, int(i), rows_[i].kind == Kind::Total ? kTotalH : kSlotH, false });
    // An empty route has no detail rows, so that table's title and header are left out as well.
    if (std_rows < rows_.size()) {
        // The 6 extra points are space above the title; draw_item() places the text at the bottom
        // of the item to leave them free.
        items_.push_back({ ItemType::Title, 1, 1, kTitleH + 6, true });
        items_.push_back({ ItemType::Head, 1, 0, kHeadH, true });
        for (std::size_t i = std_rows; i < rows_.size(); ++i) {
            const Kind kind = rows_[i].kind;
            // Only a process heading is tied to the row after it. The other rows may break
            // anywhere, so a long process can run over several pages.
            items_.push_back(
                { ItemType::Row, 1, int(i), kind == Kind::Process ? kProcH : kRowH, kind == Kind::Process });
        }
    }

    // Takes the slots in the order of the tables. From the 31st on they are only counted, and the
    // chart says how many are missing.
    for (const StandardGroup &g : ps_.groups)
        for (const SlotKey &k : g.keys) {
            const LaborResult *r = ps_.results.get(k);
            if (int(bars_.size()) < kMaxBars)
                bars_.push_back({ r->area->nombre + QStringLiteral("  ·  ") + g.nombre, r->labor_proceso });
            else
                ++bars_left_out_;
        }
    // Follows the steps of draw_chart(): with 33 slots it is 8 + 20 + 30 * 13 + 13 + 8 = 439. At
    // least one bar's height is kept for the text shown when there are no bars.
    const double chart_h
        = 8 + kTitleH + std::max<std::size_t>(1, bars_.size()) * kBarPitch + (bars_left_out_ ? kRowH : 0) + 8;
    items_.push_back({ ItemType::Chart, -1, 0, chart_h, false });
    items_.push_back({ ItemType::Signatures, -1, 0, kSignH, false });
}

// Fills pages from top to bottom in item order, starting a new one when the next item, with
// whatever it must stay with, does not fit. Each placed entry keeps its own y, so drawing needs no
// second calculation.
void StandardSheet::paginate()
{
    const double bottom = area_.bottom() - kFooterH;
    std::vector<Placed> page;
    double y = area_.top() + first_header_h_;
    // Closes the current page and starts the next below the short header. A table number of 0 or
    // more puts that table's header there again, stored as -1 for the first table and -2 for the
    // second.
    auto break_page = [&](int continuing_table) {
        pages_.push_back(std::move(page));
        page.clear();
        y = area_.top() + next_header_h_;
        if (continuing_table >= 0) {
            // The table goes on under its header again.
            page.push_back({ -1 - continuing_table, y });
            y += kHeadH;
        }
    };
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const Item &it = items_[i];
        // Keep a title, a header or a process heading with what follows it.
        double need = it.h;
        // Adds the heights along the chain of keep_next. The detail's title needs 26 + 26 + 16 +
        // 13 = 81 points: itself, the header, the first process heading and the row under it.
        for (std::size_t j = i; j + 1 < items_.size() && items_[j].keep_next; ++j)
            need += items_[j + 1].h;
        // A page with nothing on it, or only a repeated header, is not closed; an item taller than
        // the page is placed there anyway instead of leaving a blank page before it.
        const bool empty_page = page.empty() || (page.size() == 1 && page[0].item < 0);
        // Only a table row asks for the header again. A title, a header, the chart or the
        // signatures begin something new and start the page without it.
        if (y + need > bottom && !empty_page)
            break_page(it.type == ItemType::Row ? it.table : -1);
        page.push_back({ int(i), y });
        y += it.h;
    }
    // The last page is added after the loop, as break_page() adds only pages that are followed by
    // another.
    pages_.push_back(std::move(page));
}

// Advances y by exactly the height reserved in the constructor, since the items below were placed
// from that height and do not follow y.
void StandardSheet::draw_header(PdfCanvas &c, bool first, double &y) const
{
    const QRectF a = area_;
    const QColor text = pal("text"), muted = pal("muted"), accent = pal("accent");
    if (!first) {
        c.text(QRectF(a.left(), y, a.width() * 0.45, 16), QStringLiteral("LABOR STANDARD SHEET"),
            c.font(9, true), pal("header"));
        c.text(QRectF(a.left() + a.width() * 0.45, y, a.width() * 0.55, 16), label_, c.font(9, true), text,
            Align::Right);
        c.line({ a.left(), y + 18 }, { a.right(), y + 18 }, accent, 1.0);
        y += next_header_h_;
        return;
    }
    c.text(QRectF(a.left(), y, a.width() * 0.6, 22), QStringLiteral("LABOR STANDARD SHEET"), c.font(15, true),
        pal("header"));
    c.text(QRectF(a.left() + a.width() * 0.6, y, a.width() * 0.4, 22), options_.project_name, c.font(8),
        muted, Align::Right);
    c.line({ a.left(), y + 25 }, { a.right(), y + 25 }, accent, 1.5);
    y += 28;
    const double cw = a.width() / 3;
    // Prints a small name with its value below in one of three equal columns; an empty value shows
    // as a dash so the field is not taken for a printing error.
    auto field = [&](int col, double fy, const QString &name, const QString &value, bool strong) {
        const QRectF r(a.left() + col * cw, fy, cw - 8, 26);
        c.text(QRectF(r.left(), r.top() + 2, r.width(), 9), name, c.font(6.5, true), muted);
        c.text(QRectF(r.left(), r.top() + 11, r.width(), 14), value.isEmpty() ? QStringLiteral("—") : value,
            c.font(strong ? 10.5 : 9, strong), text);
    };
    field(0, y, QStringLiteral("PART NUMBER"), parte_.numero, true);
    field(1, y, QStringLiteral("REVISION"), parte_.revision, true);
    field(2, y, QStringLiteral("FAMILY"), parte_.familia, false);
    y += 26;
    field(0, y, QStringLiteral("PROJECT"), options_.project_name, false);
    field(1, y, QStringLiteral("PRINTED"), options_.printed_at.toString(QStringLiteral("yyyy-MM-dd HH:mm")),
        false);
    field(2, y, QStringLiteral("PROGRAM"),
        QStringLiteral("Norvanta TMU Software ") + options_.program_version, false);
    y += 26;
    c.text(QRectF(a.left(), y, a.width(), 9), QStringLiteral("DESCRIPTION"), c.font(6.5, true), muted);
    y += 10;
    if (description_lines_.isEmpty()) {
        c.text(QRectF(a.left(), y, a.width(), 12), QStringLiteral("—"), c.font(9), text);
        y += 12;
    }
    for (const QString &l : description_lines_) {
        c.text(QRectF(a.left(), y, a.width(), 12), l, c.font(9), text);
        y += 12;
    }
    y += 6;
    // The route's totals, as the standards view's total row.
    c.text(QRectF(a.left(), y, a.width(), 9), QStringLiteral("ROUTE TOTAL"), c.font(6.5, true), muted);
    y += 10;
    const QString names[3] = { kStdHead[2], kStdHead[3], kStdHead[4] };
    const QString values[3] = { fmt_figure(ps_.total_proceso * 60, 4), fmt_figure(ps_.total_setup, 4),
        fmt_figure(ps_.total_rate, 2) };
    for (int i = 0; i < 3; ++i) {
        // The first box starts at the margin and the others 4 points into their column, so the
        // last one ends at the right margin.
        const QRectF r(a.left() + i * cw + (i ? 4 : 0), y, cw - 4, 36);
        c.fill(r, pal("row_b"));
        c.text(QRectF(r.left() + 8, r.top() + 3, r.width() - 16, 10), names[i], c.font(6.5, true), muted);
        c.text(QRectF(r.left() + 8, r.top() + 14, r.width() - 16, 20), values[i], c.font(14, true), accent);
    }
    y += 40;
    const QStringList status
        = c.wrap(part_standard_status(ps_, processes_in_project_), c.font(7), a.width(), 2);
    for (int i = 0; i < status.size(); ++i)
        c.text(QRectF(a.left(), y + i * 10, a.width(), 10), status[i], c.font(7), muted);
    // A fixed step, whether the status took one line or two: two lines of 10 fit in the 24, and 6
    // more separate the header from the first item.
    y += 24 + 6;
}

// first_page is the number printed on the sheet's first page, so a sheet inside a project report
// carries on the report's numbering. Each page is started here and not by the caller.
void StandardSheet::draw(PdfCanvas &c, int first_page, int total_pages) const
{
    for (std::size_t pi = 0; pi < pages_.size(); ++pi) {
        c.new_page(QPageLayout::Portrait);
        double y = area_.top();
        draw_header(c, pi == 0, y);
        const auto &page = pages_[pi];
        // Passes the position on the page and not the item alone, because slot rows and repeated
        // names depend on their neighbors on the same page.
        for (std::size_t i = 0; i < page.size(); ++i)
            draw_item(c, page, i);
        const QRectF foot(area_.left(), area_.bottom() - 10, area_.width(), 10);
        c.line({ foot.left(), foot.top() - 3 }, { foot.right(), foot.top() - 3 }, pal("border"));
        c.text(QRectF(foot.left(), foot.top(), foot.width() * 0.7, foot.height()),
            options_.project_name + QStringLiteral("  ·  ") + label_, c.font(6.5), pal("muted"));
        c.text(QRectF(foot.left() + foot.width() * 0.7, foot.top(), foot.width() * 0.3, foot.height()),
            page_text(first_page + int(pi), total_pages), c.font(6.5), pal("muted"), Align::Right);
    }
}

// Draws one placed entry, or nothing when a slot row was already drawn by the first row of its
// group. Titles, the chart, signatures and headers return early, and the rest are table rows.
void StandardSheet::draw_item(PdfCanvas &c, const std::vector<Placed> &page, std::size_t at) const
{
    const Placed &pl = page[at];
    const QRectF a = area_;
    const QColor text = pal("text"), muted = pal("muted");
    const int item_index = pl.item;
    // A repeated header is stored as -1 - table.
    const ItemType type = item_index < 0 ? ItemType::Head : items_[std::size_t(item_index)].type;
    const int table = item_index < 0 ? -1 - item_index : items_[std::size_t(item_index)].table;
    const double y = pl.y;
    if (type == ItemType::Title) {
        const int which = items_[std::size_t(item_index)].row;
        const double top = y + items_[std::size_t(item_index)].h - kTitleH;
        c.text(QRectF(a.left(), top + 4, a.width(), 14),
            which == 0 ? QStringLiteral("STANDARD BY RESOURCE") : QStringLiteral("DETAIL BY PROCESS"),
            c.font(9, true), pal("header"));
        return;
    }
    if (type == ItemType::Chart) {
        draw_chart(c, y);
        return;
    }
    if (type == ItemType::Signatures) {
        draw_signatures(c, y);
        return;
    }
    const std::vector<double> x = table == 0 ? columns_x(kStdCols, 5, a) : columns_x(kDetCols, 6, a);
    const int ncols = int(x.size()) - 1;
    if (type == ItemType::Head) {
        const QRectF band(a.left(), y, a.width(), kHeadH);
        c.fill(band, pal("th_bg"));
        for (int i = 0; i < ncols; ++i) {
            const double w = x[i + 1] - x[i] - 6;
            const QStringList &lines = head_lines_[table][i];
            // One line of 9 points starts 8.5 below the top of the 26 point header, two lines
            // start 4 below.
            const double top = y + (kHeadH - lines.size() * 9) / 2;
            for (int l = 0; l < lines.size(); ++l)
                c.text(QRectF(x[i] + 3, top + l * 9, w, 9), lines[l], c.font(6.5, true), pal("th_text"),
                    Align::Center);
        }
        return;
    }

    // A repeated header has a negative index and has already returned above, so from here the
    // index refers to a real item with a row.
    const Item &it = items_[std::size_t(item_index)];
    const Row &row = rows_[std::size_t(it.row)];
    const QRectF band(a.left(), y, a.width(), it.h);
    auto cell
        = [&](int from, int to, const QString &s, const QFont &f, const QColor &col, Align al, double top,
              double h) { c.text(QRectF(x[from] + 4, top, x[to + 1] - x[from] - 8, h), s, f, col, al); };
    if (table == 0) {
        if (row.kind == Kind::Total) {
            c.fill(band, QColor(QStringLiteral("#dbeafe")));
            for (int i = 0; i < 5; ++i)
                cell(i, i, row.cells[i], c.font(8.5, true), text, Align::Center, y, it.h);
            return;
        }
        if (row.kind == Kind::NoRoute) {
            for (int i = 0; i < 5; ++i)
                cell(i, i, row.cells[i], c.font(7.5), i == 0 ? text : muted, Align::Center, y, it.h);
            c.line({ a.left(), y + it.h }, { a.right(), y + it.h }, pal("border"));
            return;
        }
        // Slot rows: the first of a group's rows on this page draws the run, with the group's
        // resource and figures once over it.
        const auto slot_group = [&](std::size_t j) {
            // Returns -1 for whatever is not a slot row, including a repeated header. Slot rows
            // have groups from 0 up, so -1 never matches and ends a run.
            if (page[j].item < 0)
                return -1;
            const Item &n = items_[std::size_t(page[j].item)];
            if (n.type != ItemType::Row || n.table != 0 || rows_[std::size_t(n.row)].kind != Kind::Slot)
                return -1;
            return rows_[std::size_t(n.row)].group;
        };
        // An earlier row of the same group on this page has already drawn this one.
        if (at > 0 && slot_group(at - 1) == row.group)
            return;
        const QColor fill = pal(row.group % 2 == 0 ? "row_a" : "row_b");
        double h = 0;
        // The run ends with the group or with the page. If a group of three has two rows here, its
        // figures are centered over 28 points, and on the next page they appear again over the
        // remaining 14.
        for (std::size_t j = at; j < page.size() && slot_group(j) == row.group; ++j) {
            const Item &n = items_[std::size_t(page[j].item)];
            c.fill(QRectF(a.left(), y + h, a.width(), n.h), fill);
            cell(1, 1, rows_[std::size_t(n.row)].cells[1], c.font(7.5), text, Align::Center, y + h, n.h);
            h += n.h;
        }
        for (int i : { 0, 2, 3, 4 })
            cell(i, i, row.cells[i], c.font(8, true), i == 0 ? text : pal("info_text"), Align::Center, y, h);
        c.line({ a.left(), y }, { a.right(), y }, pal("border"));
        return;
    }

    switch (row.kind) {
    case Kind::Process:
        c.fill(band, pal("row_b"));
        cell(0, 3, row.cells[0], c.font(8, true), pal("card_text"), Align::Left, y, it.h);
        cell(4, 5, row.cells[1], c.font(7), muted, Align::Right, y, it.h);
        break;
    case Kind::Line:
        if (it.row % 2)
            c.fill(band, pal("surface2"));
        // A repeated name is left blank, except on the first row of a page or under a repeated
        // header, where the reader could not see the name above it.
        if (!row.same_tmu || at == 0 || page[at - 1].item < 0)
            cell(0, 0, row.cells[0], c.font(7.5), text, Align::Left, y, it.h);
        cell(1, 1, row.cells[1], c.font(7.5), text, Align::Left, y, it.h);
        for (int i = 2; i < 6; ++i)
            cell(i, i, row.cells[i], c.font(7.5), text, Align::Right, y, it.h);
        break;
    case Kind::NoLines:
        cell(0, 5, row.cells[0], c.font(7.5), muted, Align::Left, y, it.h);
        break;
    case Kind::Before:
    // The sum and factor rows share one layout: the sum fills the last two cells and a factor the
    // count cell, and the cells a row does not use are empty.
    case Kind::Factor:
        cell(0, 1, row.cells[0], c.font(7.5), muted, Align::Left, y, it.h);
        cell(2, 3, row.cells[2], c.font(7.5), muted, Align::Right, y, it.h);
        cell(4, 4, row.cells[4], c.font(7.5), muted, Align::Right, y, it.h);
        cell(5, 5, row.cells[5], c.font(7.5), muted, Align::Right, y, it.h);
        break;
    case Kind::Result:
        c.line({ a.left(), y }, { a.right(), y }, pal("accent"), 0.6);
        // Label and rate both reach into the third column, one aligned left from the first and the
        // other right to the end of the fourth, so a longer label here could run into the rate.
        cell(0, 2, row.cells[0], c.font(7.5, true), text, Align::Left, y, it.h);
        cell(2, 3, row.cells[3], c.font(7.5, true), pal("info_text"), Align::Right, y, it.h);
        cell(4, 4, row.cells[4], c.font(7.5, true), pal("info_text"), Align::Right, y, it.h);
        cell(5, 5, row.cells[5], c.font(7.5, true), pal("info_text"), Align::Right, y, it.h);
        break;
    default:
        break;
    }
}

// Draws from y down in the same steps as the height computed in build_rows(), starting with the 8
// points of space above the title.
void StandardSheet::draw_chart(PdfCanvas &c, double y) const
{
    const QRectF a = area_;
    y += 8;
    c.text(QRectF(a.left(), y + 4, a.width(), 14),
        QStringLiteral("PROCESS LABOR PER PIECE BY PROCESS (man-min)"), c.font(9, true), pal("header"));
    y += kTitleH;
    if (bars_.empty()) {
        c.text(QRectF(a.left(), y, a.width(), kBarPitch), QStringLiteral("No processes in route"),
            c.font(7.5), pal("muted"));
        return;
    }
    double max = 0;
    for (const Bar &b : bars_)
        max = std::max(max, b.value);
    const double label_w = a.width() * 0.34, value_w = 60;
    // Leaves room for the value after the longest bar. In an area 500 wide the labels take 170,
    // the bars run from 176 to 434 at most, and the value takes 438 to 498.
    const double bar_x = a.left() + label_w + 6, bar_w = a.width() - label_w - value_w - 12;
    for (const Bar &b : bars_) {
        c.text(QRectF(a.left(), y, label_w, kBarPitch), b.label, c.font(7), pal("text"), Align::Right);
        // Zero when no bar has labor, which avoids dividing by a zero maximum; the value is still
        // printed, next to the empty bar.
        const double w = max > 0 && b.value > 0 ? bar_w * b.value / max : 0;
        // A very small but positive value gets at least 0.8 points, so it can be told apart from
        // zero.
        if (w > 0)
            c.fill(QRectF(bar_x, y + 2, std::max(w, 0.8), kBarPitch - 4), pal("accent"));
        c.text(QRectF(bar_x + w + 4, y, value_w, kBarPitch), fmt_figure(b.value * 60, 4), c.font(7),
            pal("info_text"));
        y += kBarPitch;
    }
    if (bars_left_out_)
        c.text(QRectF(a.left(), y, a.width(), kRowH),
            QStringLiteral("… and %1 more route slot(s), listed above").arg(bars_left_out_), c.font(7),
            pal("muted"));
}

// Three equal columns with gaps of 16: 156 points each in an area 500 wide. The lines lie 52
// points below the start of the item, within the 62 of kSignH, leaving 10 below them.
void StandardSheet::draw_signatures(PdfCanvas &c, double y) const
{
    const QRectF a = area_;
    y += 12;
    const double w = (a.width() - 2 * 16) / 3;
    const QString names[3]
        = { QStringLiteral("Prepared by"), QStringLiteral("Approved by"), QStringLiteral("Date") };
    for (int i = 0; i < 3; ++i) {
        const double x = a.left() + i * (w + 16);
        c.text(QRectF(x, y, w, 10), names[i], c.font(7.5, true), pal("muted"));
        c.line({ x, y + 40 }, { x + w, y + 40 }, pal("text"), 0.6);
    }
}

} // namespace tmu::report_detail
