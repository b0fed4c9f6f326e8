#include "scroll_table.h"

#include "style/palette.h"

#include "model/text.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <stdexcept>

namespace tmu {

// A cell that does not hold a string, such as one with a builder, reads as empty.
QString Cell::text() const
{
    if (const QString *s = std::get_if<QString>(&v_))
        return *s;
    return QString();
}

QString Cell::float_text(double d)
{
    return py_float_repr(d);
}

QString ScrollTable::fit_text(const QFontMetrics &fm, const QString &text, int room)
{
    // Most cell texts are far shorter than their cells: those are not measured.
    if (text.isEmpty() || text.size() * fm.maxWidth() <= room || fm.horizontalAdvance(text) <= room)
        return text;
    return fm.elidedText(text, Qt::ElideRight, std::max(0, room));
}

namespace {

    // The fallback replaces an empty string only; an unknown name still throws from resolve.
    QColor colour_or(const QString &key_or_literal, const char *fallback)
    {
        return C.resolve(key_or_literal.isEmpty() ? QString::fromLatin1(fallback) : key_or_literal);
    }

    void fill_widget(QWidget *w, const QColor &fill)
    {
        w->setAutoFillBackground(true);
        QPalette p = w->palette();
        p.setColor(QPalette::Window, fill);
        w->setPalette(p);
    }

    // A header or banner cell: its fill and its text, wrapped at a fixed width when asked. Painted
    // rather than a QLabel so that a wrapped text keeps its line width when the column stretches.
    class HeaderCell : public QWidget {
    public:
        HeaderCell(QWidget *parent, const QString &text, const QColor &bg, const QColor &fg,
            const QFont &font, int wrap_width)
            : QWidget(parent)
            , text_(text)
            , bg_(bg)
            , fg_(fg)
            , wrap_width_(wrap_width)
        {
            setFont(font);
            shown_ = text_;
        }
        QString text() const { return text_; }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            p.fillRect(rect(), bg_);
            p.setPen(fg_);
            p.setFont(font());
            if (wrap_width_ > 0) {
                // Within the declared width, or the narrowed one.
                const int wrap = std::max(1, std::min(wrap_width_, width() - 8));
                const QRect bound = fontMetrics().boundingRect(
                    QRect(0, 0, wrap, 100000), Qt::TextWordWrap | Qt::AlignHCenter, text_);
                QRect r(0, 0, wrap, bound.height());
                r.moveCenter(rect().center());
                p.drawText(r, Qt::TextWordWrap | Qt::AlignHCenter | Qt::AlignTop, text_);
            } else {
                p.drawText(rect(), Qt::AlignCenter, shown_);
            }
        }
        void resizeEvent(QResizeEvent *) override
        {
            if (wrap_width_ > 0)
                return;
            // Cut at one end, never at both: the whole text stays a tooltip away.
            shown_ = ScrollTable::fit_text(fontMetrics(), text_, width() - 2 * ScrollTable::CELL_PAD);
            setToolTip(shown_ == text_ ? QString() : text_);
        }

    private:
        QString text_;
        QString shown_;
        QColor bg_, fg_;
        // 0 turns wrapping off; the text is then centred in the whole cell.
        int wrap_width_;
    };

} // namespace

// The scrolling part: a viewport with the body frame inside, moved by the scroll bars.
class ScrollTable::BodyArea : public QAbstractScrollArea {
public:
    // Runs inside the table's constructor and reads h_scroll_, so that member must already be set.
    BodyArea(ScrollTable *table)
        : QAbstractScrollArea(table)
        , table_(table)
    {
        setFrameShape(QFrame::NoFrame);
        setFocusPolicy(Qt::NoFocus);
        // A bar that is always there keeps the viewport width independent of the number of rows;
        // otherwise the first overflowing row would change the width and force every built row to
        // be rebuilt.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // Any table scrolls sideways when its columns do not fit even narrowed.
        setHorizontalScrollBarPolicy(table->h_scroll_ ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
        fill_widget(viewport(), C(u"surface"));
        QPalette p = viewport()->palette();
        p.setColor(QPalette::Base, C(u"surface"));
        viewport()->setPalette(p);
        viewport()->setMouseTracking(false);
    }

protected:
    bool viewportEvent(QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Resize:
            // Inside a pass, the horizontal bar appearing or going shrinks the viewport: the
            // next pass takes the new height.
            if (table_->in_reconcile_)
                table_->_schedule_render();
            else
                table_->_reconcile();
            break;
        // Entering the viewport binds the wheel for the whole application, so events over child
        // widgets of the cells are caught as well.
        case QEvent::Enter:
            table_->_bind_wheel();
            break;
        case QEvent::Leave:
            table_->_unbind_wheel();
            break;
        case QEvent::Wheel:
            // Reached here when the wheel is not bound (pointer never entered, synthetic events).
            if (table_->_wheel(static_cast<QWheelEvent *>(event)))
                return true;
            break;
        default:
            break;
        }
        return QAbstractScrollArea::viewportEvent(event);
    }
    // Called when either bar's value changes, also through setValue. The deltas are ignored,
    // because _on_scrolled reads the absolute positions from the bars.
    void scrollContentsBy(int, int) override { table_->_on_scrolled(); }

private:
    ScrollTable *table_;
};

ScrollTable::ScrollTable(QWidget *parent, std::vector<ColumnDef> columns, bool h_scroll,
    std::vector<BannerEntry> banner, int header_height, int header_font_size)
    : QFrame(parent)
    , columns_(std::move(columns))
    , banner_(std::move(banner))
    , h_scroll_(h_scroll)
    , header_height_(header_height)
    , header_font_size_(header_font_size)
    , covered_until_(columns_.size(), -1)
    , span_runs_(columns_.size())
{
    setFrameShape(QFrame::NoFrame);
    fill_widget(this, C(u"surface"));

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    header_strip_ = new QWidget(this);
    fill_widget(header_strip_, C(u"surface"));
    header_strip_->installEventFilter(this);
    stack->addWidget(header_strip_);
    _draw_header();

    area_ = new BodyArea(this);
    stack->addWidget(area_, 1);
    for (QScrollBar *bar : { area_->verticalScrollBar(), area_->horizontalScrollBar() })
        connect(bar, &QAbstractSlider::actionTriggered, this, [bar](int action) { _page_by(bar, action); });

    body_ = new QWidget(area_->viewport());
    body_->setObjectName(QStringLiteral("scroll_table_body"));
    // The viewport paints its Base role; the cells, which inherit the role, paint their Window fill.
    body_->setBackgroundRole(QPalette::Window);
    fill_widget(body_, C(u"surface"));
    QFont f = body_->font();
    f.setPixelSize(BODY_FONT);
    body_->setFont(f);
    QPalette bp = body_->palette();
    bp.setColor(QPalette::WindowText, C(u"text"));
    body_->setPalette(bp);
    body_->setGeometry(0, 0, 1, 1);
}

ScrollTable::~ScrollTable()
{
    _unbind_wheel();
}

// --- Header ---------------------------------------------------------------------------------

void ScrollTable::_draw_header()
{
    header_frame_ = new QFrame(header_strip_);
    header_frame_->setObjectName(QStringLiteral("scroll_table_header"));
    fill_widget(header_frame_, C(u"surface"));

    const int ncols = int(columns_.size());
    if (!banner_.empty()) {
        QFont bf = font();
        bf.setFamilies({ QStringLiteral("Segoe UI"), bf.family() });
        bf.setPixelSize(8 * 96 / 72); // point size 8 at 96 dpi, like the other kit sizes in pixels
        bf.setBold(true);
        for (const BannerEntry &e : banner_) {
            auto *cell = new HeaderCell(header_frame_, e.text, C.resolve(e.fill), Qt::white, bf, 0);
            banner_cells_.push_back(cell);
        }
    }

    QFont hf = font();
    hf.setPixelSize(header_font_size_);
    hf.setBold(true);
    for (int c = 0; c < ncols; ++c) {
        const ColumnDef &col = columns_[size_t(c)];
        auto *cell = new HeaderCell(header_frame_, col.header, colour_or(col.bg, "th_bg"),
            colour_or(col.fg, "th_text"), hf, col.wrap ? std::max(1, col.width - 8) : 0);
        header_cells_.push_back(cell);
    }
    // The header's colour runs on above the vertical scroll bar.
    header_filler_ = new QWidget(header_frame_);
    fill_widget(header_filler_, C(u"th_bg"));
    header_strip_->setFixedHeight((banner_.empty() ? 0 : BANNER_H + 1) + header_height_ + 1);
    _place_header();
}

std::vector<int> ScrollTable::column_widths_for(int avail_w) const
{
    const int n = int(columns_.size());
    std::vector<int> w(static_cast<size_t>(n), 0);
    int declared = 0;
    for (int c = 0; c < n; ++c)
        declared += w[size_t(c)] = columns_[size_t(c)].width;
    if (h_scroll_ || n == 0)
        return w;
    // Header cells, with a 1 px margin either side and 1 px after the filler above the scroll bar.
    const int room = avail_w - (2 * n + SB_W + 2);
    if (room >= declared) {
        // Spare width by weight; without weights it stays empty at the right.
        int weights = 0;
        for (const ColumnDef &col : columns_)
            weights += std::max(0, col.weight);
        if (weights == 0)
            return w;
        const int spare = room - declared;
        int given = 0, last = -1;
        for (int c = 0; c < n; ++c)
            if (columns_[size_t(c)].weight > 0) {
                const int share = int(qint64(spare) * columns_[size_t(c)].weight / weights);
                w[size_t(c)] += share;
                given += share;
                last = c;
            }
        w[size_t(last)] += spare - given;
        return w;
    }
    // Too narrow: the columns that may narrow give up width in proportion to what they can give,
    // down to their minimum; what still does not fit scrolls sideways.
    int slack = 0;
    for (const ColumnDef &col : columns_)
        slack += col.width - col.min_px();
    if (slack == 0)
        return w;
    const int deficit = std::min(declared - room, slack);
    int taken = 0;
    for (int c = 0; c < n; ++c) {
        const int can = columns_[size_t(c)].width - columns_[size_t(c)].min_px();
        const int cut = int(qint64(deficit) * can / slack);
        w[size_t(c)] -= cut;
        taken += cut;
    }
    // The rounding remainder, from the right.
    for (int c = n - 1; c >= 0 && taken < deficit; --c) {
        const int more = std::min(deficit - taken, w[size_t(c)] - columns_[size_t(c)].min_px());
        w[size_t(c)] -= more;
        taken += more;
    }
    return w;
}

void ScrollTable::_place_header()
{
    if (!header_frame_)
        return;
    const int n = int(columns_.size());
    const std::vector<int> w = column_widths_for(header_strip_->width());
    const int head_y = banner_.empty() ? 0 : BANNER_H + 1;
    int x = 1;
    std::vector<int> xs(static_cast<size_t>(n), 0);
    for (int c = 0; c < n; ++c) {
        xs[size_t(c)] = x;
        header_cells_[size_t(c)]->setGeometry(x, head_y, w[size_t(c)], header_height_);
        x += w[size_t(c)] + 2;
    }
    header_filler_->setGeometry(x, head_y, SB_W, header_height_);
    // Beside columns that end short of the scroll bar it would be a stray cell of its own.
    header_filler_->setVisible(x + SB_W + 1 >= header_strip_->width());
    for (size_t i = 0; i < banner_.size() && n > 0; ++i) {
        const int first = std::clamp(banner_[i].first_col, 0, n - 1);
        const int last = std::clamp(banner_[i].last_col, first, n - 1);
        banner_cells_[i]->setGeometry(
            xs[size_t(first)], 0, xs[size_t(last)] + w[size_t(last)] - xs[size_t(first)], BANNER_H);
    }
    const int natural = x + SB_W + 1;
    const int width = std::max(natural, header_strip_->width());
    // Kept in step with the body: the same pixel offset, within the header's own range.
    const int range = std::max(0, natural - header_strip_->width());
    const int left = area_ ? std::clamp(area_->horizontalScrollBar()->value(), 0, range) : 0;
    header_frame_->setGeometry(-left, 0, width, head_y + header_height_ + 1);
}

// Reads the geometry back from the header cells instead of computing it again, so body columns
// cannot drift from the header.
void ScrollTable::_effective_col_layout()
{
    _place_header();
    col_x_.assign(columns_.size(), 0);
    col_w_.assign(columns_.size(), 0);
    for (size_t c = 0; c < header_cells_.size(); ++c) {
        const QRect g = header_cells_[c]->geometry();
        col_x_[c] = g.x();
        col_w_[c] = g.width();
    }
}

bool ScrollTable::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == header_strip_) {
        if (event->type() == QEvent::Resize) {
            _place_header();
            // The header may take its new width after the body did: measure again, so the
            // body's columns follow the header's.
            if (!in_reconcile_) {
                // No real width is -1, so the next pass recomputes the columns and rebuilds the
                // rows.
                _last_avail_w = -1;
                _reconcile();
            }
        }
        return false;
    }
    if (event->type() == QEvent::Wheel && wheel_bound_) {
        // Bound while the pointer is over the body: every wheel event whose widget lies in the
        // viewport scrolls the table, whatever the widget under the pointer would do with it.
        for (QObject *o = watched; o; o = o->parent()) {
            if (o == area_->viewport())
                return _wheel(static_cast<QWheelEvent *>(event));
            // The walk up stops at a window: a popup opened from a cell has its parent in the
            // table, yet keeps its own wheel events.
            if (o->isWidgetType() && static_cast<QWidget *>(o)->isWindow())
                break;
        }
    }
    return false;
}

// --- Rows -----------------------------------------------------------------------------------

void ScrollTable::_record(Row row, std::span<const int> spans)
{
    const int r = int(rows_.size());
    const int ncols = int(columns_.size());
    // Kept up to the last span of more than one row: the rest count 1 anyway.
    int nspans = std::min(int(spans.size()), ncols);
    while (nspans > 0 && spans[size_t(nspans - 1)] <= 1)
        --nspans;
    if (nspans > 0) {
        row.spans = int(span_pool_.size());
        span_pool_.push_back(nspans);
        span_pool_.insert(span_pool_.end(), spans.begin(), spans.begin() + nspans);
    }
    rows_.push_back(row);
    for (int c = 0; c < nspans; ++c) {
        const int s = spans[size_t(c)];
        // A cell under a span from above (covered_until_: per column, the last covered row)
        // starts none of its own.
        if (s > 1 && covered_until_[size_t(c)] < r) {
            covered_until_[size_t(c)] = r + s - 1;
            span_runs_[size_t(c)].emplace_back(r, r + s - 1);
        }
    }
    _schedule_render();
}

bool ScrollTable::_covers(int row, int col) const
{
    return col >= 0 && col < int(span_runs_.size()) && span_owner(row, col) < row;
}

int ScrollTable::_span_of(const Row &row, int col) const
{
    if (row.spans < 0 || col < 0 || col >= span_pool_[size_t(row.spans)])
        return 1;
    return std::max(1, span_pool_[size_t(row.spans + 1 + col)]);
}

QRgb ScrollTable::_row_fill(int display, bool highlight, const QString &bg_color)
{
    // Resolved once per distinct fill: a long list names the same one or two on every row.
    if (!bg_color.isEmpty()) {
        // Most often the very text of the last row, which needs no comparing.
        const bool same
            = bg_color.constData() == last_fill_key_.constData() && bg_color.size() == last_fill_key_.size();
        if (!same && bg_color != last_fill_key_) {
            last_fill_rgb_ = C.resolve(bg_color).rgb();
            last_fill_key_ = bg_color;
        }
        return last_fill_rgb_;
    }
    if (highlight)
        return QColor(HIGHLIGHT).rgb();
    if (!row_fills_[0]) {
        row_fills_[0] = C(u"row_b").rgb();
        row_fills_[1] = C(u"row_a").rgb();
    }
    return row_fills_[display % 2 == 0 ? 1 : 0];
}

void ScrollTable::add_row(
    RowValues values, bool highlight, const QString &bg_color, std::vector<int> rowspans)
{
    Row row;
    row.bg = _row_fill(int(rows_.size()) + 1, highlight, bg_color);
    row.at = int(values_.size());
    values_.push_back(std::move(values));
    _record(row, rowspans);
}

void ScrollTable::add_row(
    LazyRowValues values, bool highlight, const QString &bg_color, std::vector<int> rowspans)
{
    if (!values)
        throw std::invalid_argument("ScrollTable::add_row: no values");
    if (rowspans.empty())
        throw std::invalid_argument("ScrollTable::add_row: a lazy row needs its rowspans");
    Row row;
    row.bg = _row_fill(int(rows_.size()) + 1, highlight, bg_color);
    row.source = LAZY;
    row.at = int(lazy_.size());
    lazy_.push_back(std::move(values));
    _record(row, rowspans);
}

RowSource ScrollTable::add_source(IndexedRowValues values)
{
    if (!values)
        throw std::invalid_argument("ScrollTable::add_source: no values");
    sources_.push_back(std::move(values));
    return RowSource { int(sources_.size()) - 1 };
}

void ScrollTable::add_row(
    RowSource source, int index, bool highlight, const QString &bg_color, std::span<const int> rowspans)
{
    if (source.id < 0 || source.id >= int(sources_.size()))
        throw std::invalid_argument("ScrollTable::add_row: not a source of this table");
    Row row;
    row.bg = _row_fill(int(rows_.size()) + 1, highlight, bg_color);
    row.source = source.id;
    row.at = index;
    _record(row, rowspans);
}

void ScrollTable::clear()
{
    _destroy_all_rows();
    // The vectors keep their room: the next list is most often as long as this one.
    rows_.clear();
    values_.clear();
    lazy_.clear();
    sources_.clear();
    span_pool_.clear();
    std::fill(covered_until_.begin(), covered_until_.end(), -1);
    for (auto &runs : span_runs_)
        runs.clear();
    if (area_) {
        const bool was = in_reconcile_;
        in_reconcile_ = true; // only move the body; the pass below does the rest
        area_->verticalScrollBar()->setValue(0);
        in_reconcile_ = was;
        body_->move(body_->x(), 0);
    }
    _schedule_render();
}

RowValues ScrollTable::_values_of(const Row &row) const
{
    switch (row.source) {
    case OWN:
        return values_[size_t(row.at)];
    case LAZY:
        return lazy_[size_t(row.at)]();
    default:
        return sources_[size_t(row.source)](row.at);
    }
}

QString ScrollTable::cell_text(int row, int col) const
{
    if (row < 0 || row >= row_count() || is_occupied(row, col))
        return QString();
    const Row &rec = rows_[size_t(row)];
    if (rec.source == OWN) {
        const RowValues &v = values_[size_t(rec.at)];
        return col >= 0 && col < int(v.size()) ? v[size_t(col)].text() : QString();
    }
    const RowValues v = _values_of(rec);
    return col >= 0 && col < int(v.size()) ? v[size_t(col)].text() : QString();
}

bool ScrollTable::cell_is_builder(int row, int col) const
{
    if (row < 0 || row >= row_count() || is_occupied(row, col))
        return false;
    const RowValues v = _values_of(rows_[size_t(row)]);
    return col >= 0 && col < int(v.size()) && v[size_t(col)].is_builder();
}

QColor ScrollTable::row_fill(int row) const
{
    return row >= 0 && row < row_count() ? QColor(rows_[size_t(row)].bg) : QColor();
}

int ScrollTable::row_span(int row, int col) const
{
    if (row < 0 || row >= row_count())
        return 1;
    return _span_of(rows_[size_t(row)], col);
}

int ScrollTable::max_span(int row) const
{
    if (row < 0 || row >= row_count())
        return 1;
    int most = 1;
    for (int c = 0; c < column_count(); ++c)
        if (!_covers(row, c))
            most = std::max(most, _span_of(rows_[size_t(row)], c));
    return most;
}

bool ScrollTable::is_occupied(int row, int col) const
{
    if (row < 0 || row >= row_count() || col >= column_count())
        return false;
    return _covers(row, col);
}

// Gives the first row of the span that covers the cell, or row itself when none does.
int ScrollTable::span_owner(int row, int col) const
{
    if (col < 0 || col >= int(span_runs_.size()))
        return row;
    const auto &runs = span_runs_[size_t(col)];
    // The last span starting at or above row.
    auto it = std::upper_bound(
        runs.begin(), runs.end(), row, [](int r, const std::pair<int, int> &run) { return r < run.first; });
    if (it == runs.begin())
        return row;
    --it;
    // With runs (2,4) and (7,9), row 3 steps back to the first run and gives 2; row 5 lies past
    // its end and gives 5.
    return it->second >= row ? it->first : row;
}

std::vector<int> ScrollTable::built_rows() const
{
    std::vector<int> out;
    out.reserve(built_.size());
    for (const auto &kv : built_)
        out.push_back(kv.first);
    return out;
}

// Null for a row that is not built at the moment, and for a cell covered by a span from above.
QFrame *ScrollTable::cell_frame(int row, int col) const
{
    auto it = built_.find(row);
    if (it == built_.end() || col < 0 || col >= int(it->second.size()))
        return nullptr;
    return it->second[size_t(col)];
}

int ScrollTable::live_cell_count() const
{
    int n = 0;
    for (const auto &kv : built_)
        for (QFrame *f : kv.second)
            n += f != nullptr;
    return n;
}

// For a spanning builder cell this is the holder that moves along the span; a spanning text cell
// and a single-row cell give their own frame.
QWidget *ScrollTable::pinned_content(int row, int col) const
{
    auto it = pins_.find(row);
    if (it != pins_.end())
        for (const Pin &p : it->second)
            if (p.col == col)
                return p.content ? p.content : p.frame;
    return cell_frame(row, col);
}

QRect ScrollTable::content_rect(int row, int col) const
{
    QFrame *f = cell_frame(row, col);
    if (!f)
        return QRect();
    auto it = pins_.find(row);
    if (it != pins_.end())
        for (const Pin &p : it->second)
            if (p.col == col) {
                if (p.content)
                    return p.content->geometry();
                // A spanning text has no holder: its slot is what the top and bottom margins leave
                // free.
                const QMargins m = f->contentsMargins();
                return QRect(0, m.top(), f->width(), f->height() - m.top() - m.bottom());
            }
    return f->rect();
}

QColor ScrollTable::cell_fill(const QFrame *cell)
{
    return cell ? cell->palette().color(QPalette::Window) : QColor();
}

QAbstractScrollArea *ScrollTable::body_area() const
{
    return area_;
}

QWidget *ScrollTable::body_viewport() const
{
    return area_->viewport();
}

QScrollBar *ScrollTable::v_scrollbar() const
{
    return area_->verticalScrollBar();
}

QScrollBar *ScrollTable::h_scrollbar() const
{
    return area_->horizontalScrollBar();
}

QWidget *ScrollTable::header_cell(int col) const
{
    return col >= 0 && col < int(header_cells_.size()) ? header_cells_[size_t(col)] : nullptr;
}

QWidget *ScrollTable::banner_cell(int index) const
{
    return index >= 0 && index < int(banner_cells_.size()) ? banner_cells_[size_t(index)] : nullptr;
}

// --- Rendering ------------------------------------------------------------------------------

void ScrollTable::_schedule_render()
{
    // A burst of add_row calls shares one pass, run when control returns to the event loop.
    if (render_scheduled_)
        return;
    render_scheduled_ = true;
    // Dropped with the table if it is destroyed before the loop gets there.
    QTimer::singleShot(0, this, [this] { _reconcile(); });
}

void ScrollTable::_reconcile()
{
    render_scheduled_ = false;
    if (!area_ || !body_)
        return;
    ++render_passes_;
    const bool was = in_reconcile_;
    in_reconcile_ = true;
    struct Restore {
        bool &flag;
        bool value;
        ~Restore() { flag = value; }
    } restore { in_reconcile_, was };

    QWidget *vp = area_->viewport();
    const int n = row_count();
    const int avail = vp->width();
    if (avail != _last_avail_w) {
        _effective_col_layout();
        _destroy_all_rows();
        _last_avail_w = avail;
    }
    const int table_w = col_x_.empty() ? 0 : col_x_.back() + col_w_.back();
    const int total_h = n * row_h_;
    const int cw = std::max({ avail, table_w, 1 });
    const int body_h = std::max(total_h, 1);

    const int vis_h = vp->height() <= 1 ? ASSUMED_VIS_H : vp->height();
    QScrollBar *vbar = area_->verticalScrollBar();
    vbar->setRange(0, std::max(0, body_h - vp->height()));
    // The page step is the visible extent, so that the thumb is as long as the part shown;
    // a page click still moves nine tenths of it (_page_by).
    vbar->setSingleStep(std::max(1, vis_h / 10));
    vbar->setPageStep(std::max(1, vis_h));
    QScrollBar *hbar = area_->horizontalScrollBar();
    hbar->setRange(0, std::max(0, cw - avail));
    hbar->setSingleStep(std::max(1, avail / 10));
    hbar->setPageStep(std::max(1, avail));
    const int left = hbar->value();
    const int top = vbar->value();
    body_->setGeometry(-left, -top, cw, body_h);
    _place_header();

    if (n == 0) {
        _materialize_range(0, -1);
        return;
    }
    const int lo = std::max(0, top - BUFFER_PX);
    const int hi = top + vis_h + BUFFER_PX;
    int r_start = std::max(0, std::min(lo / row_h_, n - 1));
    const int r_end = std::min(n - 1, hi / row_h_);
    // Spans starting above the band and reaching into it, however tall: their first rows are
    // built too (only those rows: the rows between draw nothing in the spanning column).
    std::vector<int> owners;
    for (int c = 0; c < int(span_runs_.size()); ++c) {
        const int owner = span_owner(r_start, c);
        if (owner < r_start)
            owners.push_back(owner);
    }
    std::sort(owners.begin(), owners.end());
    owners.erase(std::unique(owners.begin(), owners.end()), owners.end());
    _materialize_range(r_start, r_end, owners);
}

// Removes unwanted rows first, then builds the missing ones, so rows that stay in the band keep
// their widgets and state. extra must be sorted.
void ScrollTable::_materialize_range(int r_start, int r_end, const std::vector<int> &extra)
{
    const auto wanted = [&](int r) {
        return (r >= r_start && r <= r_end) || std::binary_search(extra.begin(), extra.end(), r);
    };
    for (auto it = built_.begin(); it != built_.end();) {
        if (!wanted(it->first)) {
            _destroy_row(it->second);
            pins_.erase(it->first);
            it = built_.erase(it);
        } else {
            ++it;
        }
    }
    const auto build = [&](int r) {
        if (r >= 0 && r < row_count() && !built_.count(r))
            built_.emplace(r, _build_row(r));
    };
    for (int r : extra)
        build(r);
    for (int r = std::max(0, r_start); r <= r_end && r < row_count(); ++r)
        build(r);
    // Needed on each pass, even if no row changed, since pinned content depends on the scroll
    // position.
    _place_pins();
}

void ScrollTable::_place_pins()
{
    if (pins_.empty())
        return;
    const int top = area_->verticalScrollBar()->value();
    const int slot = ROW_H;
    for (auto &kv : pins_)
        for (const Pin &p : kv.second) {
            const int h = p.frame->height();
            const int y0 = p.frame->y(); // body coordinates
            // The first slot of the visible part, kept inside the span: at the span's top while
            // that is in view, then following the view's top edge down to the span's last slot.
            const int off = std::clamp(std::min(top, y0 + h) - y0, 0, std::max(0, h - slot));
            if (p.content) {
                if (p.content->y() != off || p.content->width() != p.frame->width())
                    p.content->setGeometry(0, off, p.frame->width(), std::min(slot, h));
            } else if (p.frame->contentsMargins().top() != off) {
                p.frame->setContentsMargins(0, off, 0, std::max(0, h - off - slot));
            }
        }
}

// One palette per fill, derived from the body's so the text colour is kept. The reference points
// into the cache and should not be kept beyond the next call.
const QPalette &ScrollTable::_fill_palette(QRgb fill)
{
    auto it = fill_palettes_.find(fill);
    if (it == fill_palettes_.end()) {
        QPalette p = body_->palette();
        p.setColor(QPalette::Window, QColor(fill));
        it = fill_palettes_.insert(fill, p);
    }
    return it.value();
}

std::vector<QFrame *> ScrollTable::_build_row(int r)
{
    const Row &row = rows_[size_t(r)];
    const RowValues values = _values_of(row);
    const int n = std::min(int(columns_.size()), int(values.size()));
    const QPalette &pal = _fill_palette(row.bg);
    const int pad = ROW_P;
    std::vector<QFrame *> frames(size_t(n), nullptr);
    std::vector<Pin> pins;
    const QFontMetrics fm(body_->font());
    try {
        for (int c = 0; c < n; ++c) {
            if (_covers(r, c))
                continue;
            const int s = _span_of(row, c);
            const Cell &v = values[size_t(c)];
            QFrame *frame;
            if (v.is_builder()) {
                frame = new QFrame(body_);
            } else {
                // A text cell is its own label: one widget per cell instead of two.
                // Cut at its end when the column is too narrow: a centred text cut at both
                // edges hides where it starts. The row is rebuilt when the width changes.
                const bool left = columns_[size_t(c)].align == QLatin1String("left");
                const QString text = v.text();
                const int room = col_w_[size_t(c)] - (left ? TEXT_INDENT + CELL_PAD : 2 * CELL_PAD);
                const QString shown = fit_text(fm, text, room);
                auto *label = new QLabel(shown, body_);
                label->setTextFormat(Qt::PlainText);
                if (shown != text)
                    label->setToolTip(text);
                if (left) {
                    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
                    label->setIndent(TEXT_INDENT);
                } else {
                    label->setAlignment(Qt::AlignCenter);
                }
                frame = label;
            }
            frames[size_t(c)] = frame;
            frame->setFrameShape(QFrame::NoFrame);
            frame->setAutoFillBackground(true);
            frame->setPalette(pal);
            const int h = s * row_h_ - 2 * pad;
            frame->setGeometry(col_x_[size_t(c)], r * row_h_ + pad, col_w_[size_t(c)], h);
            QWidget *content = nullptr;
            if (s > 1 && v.is_builder()) {
                // The builder fills one row slot, moved along the span by _place_pins.
                auto *holder = new QFrame(frame);
                holder->setObjectName(QStringLiteral("scroll_table_pin"));
                holder->setFrameShape(QFrame::NoFrame);
                holder->setGeometry(0, 0, col_w_[size_t(c)], std::min(ROW_H, h));
                content = holder;
            }
            if (s > 1)
                pins.push_back(Pin { c, frame, content });
            else
                content = frame;
            if (const CellBuilder *b = v.builder())
                (*b)(static_cast<QFrame *>(content));
            if (s > 1 && !v.is_builder())
                frame->setContentsMargins(0, 0, 0, std::max(0, h - ROW_H));
            frame->show();
        }
    } catch (...) {
        // The rest of the pass stays unbuilt; no half-built row is left behind.
        _destroy_row(frames);
        throw;
    }
    if (!pins.empty())
        pins_[r] = std::move(pins);
    return frames;
}

void ScrollTable::_destroy_row(std::vector<QFrame *> &frames)
{
    // Later, not now: the row may hold the very button whose click (or the widget whose wheel
    // event) is being handled.
    for (QFrame *f : frames)
        if (f) {
            // Hidden at once, because deletion waits for the event loop and the old cells would
            // otherwise show among their replacements.
            f->hide();
            f->deleteLater();
        }
    frames.clear();
}

void ScrollTable::_destroy_all_rows()
{
    for (auto &kv : built_)
        _destroy_row(kv.second);
    built_.clear();
    pins_.clear();
}

// --- Scrolling ------------------------------------------------------------------------------

void ScrollTable::_on_scrolled()
{
    const int left = area_->horizontalScrollBar()->value();
    // The body moves before the pass, which then builds the rows now in view. During a pass,
    // moving body and header is all that is needed.
    body_->move(-left, -area_->verticalScrollBar()->value());
    _place_header();
    if (!in_reconcile_)
        _reconcile();
}

void ScrollTable::_page_by(QScrollBar *bar, int action)
{
    // Called before the bar takes the position the action gave it: a page is nine tenths of the
    // visible extent, so a line of the last page stays in view.
    const int page = std::max(1, bar->pageStep() * 9 / 10);
    if (action == QAbstractSlider::SliderPageStepAdd)
        bar->setSliderPosition(bar->value() + page);
    else if (action == QAbstractSlider::SliderPageStepSub)
        bar->setSliderPosition(bar->value() - page);
}

void ScrollTable::_on_xscroll()
{
    _place_header();
}

void ScrollTable::_on_mousewheel(int delta)
{
    const int steps = -delta / 40; // toward zero
    if (steps == 0)
        return;
    QScrollBar *bar = area_->verticalScrollBar();
    const int vis_h = area_->viewport()->height() <= 1 ? ASSUMED_VIS_H : area_->viewport()->height();
    const int before = bar->value();
    bar->setValue(before + steps * std::max(1, vis_h / 10));
    if (bar->value() == before)
        _reconcile();
}

void ScrollTable::_on_shift_mousewheel(int delta)
{
    const int steps = -delta / 40;
    if (steps == 0)
        return;
    QScrollBar *bar = area_->horizontalScrollBar();
    bar->setValue(bar->value() + steps * std::max(1, area_->viewport()->width() / 10));
    _on_xscroll();
}

bool ScrollTable::_wheel(QWheelEvent *event)
{
    const QPoint d = event->angleDelta();
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    // Some systems turn Shift+wheel into a horizontal delta already.
    if (shift || (d.y() == 0 && d.x() != 0))
        _on_shift_mousewheel(d.y() != 0 ? d.y() : d.x());
    else if (d.y() != 0)
        _on_mousewheel(d.y());
    // Accepted even when nothing moved, so a scroll area around the table does not take over at
    // its ends.
    event->accept();
    return true;
}

void ScrollTable::_bind_wheel()
{
    // The flag keeps bind and unbind paired, however often the pointer enters.
    if (wheel_bound_)
        return;
    wheel_bound_ = true;
    qApp->installEventFilter(this);
}

void ScrollTable::_unbind_wheel()
{
    if (!wheel_bound_)
        return;
    wheel_bound_ = false;
    // The application object may already be gone when a table is destroyed late.
    if (qApp)
        qApp->removeEventFilter(this);
}

} // namespace tmu
