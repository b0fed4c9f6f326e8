#pragma once

#include <QColor>
#include <QFrame>
#include <QHash>
#include <QString>

#include <algorithm>
#include <concepts>
#include <functional>
#include <map>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

class QAbstractScrollArea;
class QFontMetrics;
class QScrollBar;
class QWheelEvent;

namespace tmu {

// ---------------------------------------------------------------------------------------------
// ScrollTable: the table of every list. A fixed header row (optionally under a banner row), a body
// that scrolls vertically and, on request, horizontally with the header kept in step.
//
// Rendering is virtualized: add_row only records the row; the widgets of a row exist only while
// the row lies within BUFFER_PX above or below the visible part of the body, and the first row of
// every span that reaches into that band (found in an index of span starts, however far above). Rows leaving
// the band are destroyed and rebuilt when they come back, so any state a cell shows must live outside the
// cell (in the view or the store) and a cell builder binds its widgets to it.
//
// Typical use, once per view:
//     table_ = new ScrollTable(content, { { "NAME", 260, 0, "left" },
//                                         { "DESCRIPTION", 260, 1, "left" },
//                                         { "ACTIONS", 90 } });
// and on every refresh:
//     table_->clear();
//     for (const Recurso &r : store.recursos())
//         table_->add_row({ r.nombre, r.descripcion, [this, id = r.id](QFrame *cell) {
//             action_btn_edit(cell, [this, id] { _edit(id); });
//             action_btn_del(cell, [this, id] { _del(id); });
//         } });
// A list of hundreds of thousands of rows gives one function for all their values instead:
//     const RowSource src = table_->add_source([this](int i) { return values_of_line(i); });
//     table_->add_row(src, i, false, fill, spans); // per line, nothing allocated
//
// Any burst of add_row / clear within one event causes a single render pass at the next idle
// moment. No selection, sorting, editing or keyboard handling of its own. Interface thread only.
// ---------------------------------------------------------------------------------------------

// One column, in display order; a column's index is its position.
struct ColumnDef {
    ColumnDef(QString header_text, int width_px = 120, int weight_share = 0, QString align_to = QString(),
        bool wrap_header = false, QString header_bg = QString(), QString header_fg = QString())
        : header(std::move(header_text))
        , width(width_px)
        , weight(weight_share)
        , align(std::move(align_to))
        , wrap(wrap_header)
        , bg(std::move(header_bg))
        , fg(std::move(header_fg))
    {
    }
    ColumnDef(const char *header_text, int width_px = 120, int weight_share = 0, const char *align_to = "",
        bool wrap_header = false, const char *header_bg = "", const char *header_fg = "")
        : ColumnDef(QString::fromUtf8(header_text), width_px, weight_share, QString::fromUtf8(align_to),
            wrap_header, QString::fromUtf8(header_bg), QString::fromUtf8(header_fg))
    {
    }

    // The same column, narrowing down to px when the table is narrower than its columns.
    ColumnDef with_min(int px) const
    {
        ColumnDef c = *this;
        c.min_width = px;
        return c;
    }
    // The width it narrows down to: min_width when given; else half the declared width, at
    // least 80 px, for a weighted column, and the declared width for the others.
    int min_px() const
    {
        if (min_width >= 0)
            return std::clamp(min_width, 1, std::max(1, width));
        return weight > 0 ? std::min(width, std::max(80, width / 2)) : width;
    }

    QString header; // header text (required)
    int width = 120; // declared width, logical px
    int min_width = -1; // narrowest width, logical px; -1: see min_px
    int weight = 0; // share of the spare width when the table is wider than its columns
    QString align; // "left": body text at the left, 10 px in; anything else: centred
    bool wrap = false; // header text wraps into centred lines no wider than width - 8 px
    QString bg; // header fill: palette key or "#rrggbb"; empty = "th_bg"
    QString fg; // header text colour: palette key or "#rrggbb"; empty = "th_text"
};

// A banner cell above the header row spanning columns first_col..last_col (both inclusive).
struct BannerEntry {
    BannerEntry(QString text_, QString fill_, int first, int last)
        : text(std::move(text_))
        , fill(std::move(fill_))
        , first_col(first)
        , last_col(last)
    {
    }
    BannerEntry(const char *text_, const char *fill_, int first, int last)
        : BannerEntry(QString::fromUtf8(text_), QString::fromUtf8(fill_), first, last)
    {
    }

    QString text;
    QString fill; // palette key or "#rrggbb"
    int first_col = 0;
    int last_col = 0;
};

// Creates a cell's content inside its frame. The frame's fill is the row's fill
// (ScrollTable::cell_fill(frame) reads it); the frame is positioned and sized by the table, so
// place children with a layout or relative to the frame (e.g. action_btn_edit / action_btn_del).
using CellBuilder = std::function<void(QFrame *cell)>;

// One cell value: nothing (empty text), a text, a number shown in its default text form
// (integers as written, floating-point values as their shortest round-trip text "5.0", "4.76"),
// or a cell builder.
class Cell {
public:
    Cell() = default;
    Cell(const QString &text)
        : v_(text)
    {
    }
    Cell(QString &&text)
        : v_(std::move(text))
    {
    }
    Cell(const char *utf8)
        : v_(QString::fromUtf8(utf8))
    {
    }
    Cell(const char16_t *text)
        : v_(QString::fromUtf16(text))
    {
    }
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) Cell(T n)
        : v_(QString::number(n))
    {
    }
    template <std::floating_point T>
    Cell(T d)
        : v_(float_text(double(d)))
    {
    }
    template <class F>
    requires(std::invocable<F &,
                 QFrame *> && !std::convertible_to<F, QString> && !std::is_arithmetic_v<std::decay_t<F>>)
        Cell(F &&builder)
        : v_(CellBuilder(std::forward<F>(builder)))
    {
    }

    bool is_builder() const { return std::holds_alternative<CellBuilder>(v_); }
    bool is_empty() const { return std::holds_alternative<std::monostate>(v_); }
    // The shown text: "" for nothing and for a builder.
    QString text() const;
    const CellBuilder *builder() const { return std::get_if<CellBuilder>(&v_); }

private:
    static QString float_text(double d);
    std::variant<std::monostate, QString, CellBuilder> v_;
};

using RowValues = std::vector<Cell>;
// A lazy row: called each time the row is built, its result is not kept.
using LazyRowValues = std::function<RowValues()>;
// The values of many lazy rows, by the index each row was recorded with.
using IndexedRowValues = std::function<RowValues(int index)>;
// Names an IndexedRowValues of a table (ScrollTable::add_source) until the table is cleared.
struct RowSource {
    int id = -1;
};

class ScrollTable : public QFrame {
    Q_OBJECT
public:
    static constexpr int ROW_H = 32; // height of a row's cells
    static constexpr int ROW_P = 1; // margin above and below a row's cells; slot = 34 px
    static constexpr int SB_W = 16; // header filler above the vertical scroll bar
    static constexpr int BUFFER_PX = 400; // rows this far above / below the view are built too
    static constexpr int BANNER_H = 22;
    static constexpr int BODY_FONT = 12;
    static constexpr int TEXT_INDENT = 10;
    static constexpr int CELL_PAD = 4; // room kept free at a text's open end(s)
    static constexpr int ASSUMED_VIS_H = 600; // visible height while the body is not laid out
    static inline const QString HIGHLIGHT = QStringLiteral("#dbeafe");

    // columns: the column definitions. h_scroll: columns keep their declared widths and the
    // horizontal scroll bar is always shown. Without it the columns take the table's width: weighted
    // ones share the spare width, and narrow down to their minimum (min_px) before the table
    // scrolls sideways; either way the header scrolls with the body (Shift+wheel, the scroll bar). banner:
    // optional row above the header. header_height / header_font_size: height of the header row and size of
    // its bold font.
    ScrollTable(QWidget *parent, std::vector<ColumnDef> columns, bool h_scroll = false,
        std::vector<BannerEntry> banner = {}, int header_height = 34, int header_font_size = 11);
    ~ScrollTable() override;

    // Records one row at the end; creates no widget. Fill: bg_color (palette key or "#rrggbb")
    // when given, else "#dbeafe" when highlight, else "row_b" / "row_a" alternating from the first
    // row. rowspans: cells spanning downward, one entry per column (missing entries count 1); the
    // values a row supplies for cells covered by a span from above are ignored.
    void add_row(RowValues values, bool highlight = false, const QString &bg_color = QString(),
        std::vector<int> rowspans = {});
    // A lazy row: values() runs only when the row is built. rowspans must not be empty (the
    // number of cells cannot be known before values runs): throws std::invalid_argument, before
    // anything is recorded.
    void add_row(LazyRowValues values, bool highlight = false, const QString &bg_color = QString(),
        std::vector<int> rowspans = {});
    // The form for long lists: a lazy row whose values are values(index) of a function given once
    // to add_source, so recording the row allocates nothing of its own. rowspans as above (missing
    // entries count 1, none may be given).
    RowSource add_source(IndexedRowValues values); // throws std::invalid_argument when empty
    void add_row(RowSource source, int index, bool highlight, const QString &bg_color,
        std::span<const int> rowspans = {});
    // Removes every row and scrolls back to the top.
    void clear();
    // Room for n rows in all, so recording a long list moves no row twice.
    void reserve(int n) { rows_.reserve(std::size_t(std::max(n, 0))); }

    // --- Reading the table (views' tests, benchmarks) -------------------------------------------
    int row_count() const { return int(rows_.size()); }
    int column_count() const { return int(columns_.size()); }
    const std::vector<ColumnDef> &columns() const { return columns_; }
    // Text of a recorded cell ("" for a builder, a covered cell or a missing value); runs a lazy
    // row's function. Works for rows that are not built.
    QString cell_text(int row, int col) const;
    bool cell_is_builder(int row, int col) const;
    QColor row_fill(int row) const;
    int row_span(int row, int col) const; // 1 when not given
    int max_span(int row) const;
    bool is_occupied(int row, int col) const; // covered by a span from a row above
    // The row whose cell in col covers row (row itself when nothing from above covers it).
    int span_owner(int row, int col) const;
    // Built rows, ascending, and the frame of a built cell (nullptr when not built or covered).
    // A spanning cell's frame is as tall as its span; its content (text, or what the builder made)
    // sits in one row slot kept at the top of the visible part of the span: pinned_content().
    std::vector<int> built_rows() const;
    bool is_built(int row) const { return built_.count(row) != 0; }
    QFrame *cell_frame(int row, int col) const;
    int live_cell_count() const; // cell frames of the built rows
    // The widget holding a built cell's content: the frame itself for a one-row cell or a text
    // cell (its text is placed by margins), the pinned child the builder filled otherwise.
    QWidget *pinned_content(int row, int col) const;
    // The content's slot within the cell frame, in the frame's coordinates.
    QRect content_rect(int row, int col) const;
    static QColor cell_fill(const QFrame *cell);
    // text as it fits in room px: itself, or cut at its end with an ellipsis. A cell showing less
    // than its text has the whole text as its tooltip.
    static QString fit_text(const QFontMetrics &fm, const QString &text, int room);

    QWidget *body() const { return body_; } // holds the cell frames
    QWidget *body_viewport() const; // the visible part of the body
    QAbstractScrollArea *body_area() const;
    QScrollBar *v_scrollbar() const;
    QScrollBar *h_scrollbar() const; // hidden while the columns fit
    // The columns' widths in a table avail_w px wide (the header's width).
    std::vector<int> column_widths_for(int avail_w) const;
    QWidget *header_frame() const { return header_frame_; }
    QWidget *header_cell(int col) const;
    // The header's colour above the vertical scroll bar: shown only while the columns reach it.
    QWidget *header_filler() const { return header_filler_; }
    QWidget *banner_cell(int index) const;

    bool render_pending() const { return render_scheduled_; }
    int render_passes() const { return render_passes_; }

    // --- Internal steps (public for tests and benchmarks) ---------------------------------------
    // The render pass: measures the layout when the width changed, sizes the body, builds the band.
    void _reconcile();
    void _schedule_render();
    // Vertical / horizontal wheel: trunc(-delta / 40) steps of a tenth of the viewport.
    void _on_mousewheel(int delta);
    void _on_shift_mousewheel(int delta);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class BodyArea;
    friend class BodyArea;

    // One recorded row, small and plain: a long list records hundreds of thousands, and clearing
    // them frees nothing row by row. What varies in size lives in the table's pools; which cells
    // a span from above covers is read from span_runs_.
    struct Row {
        // Where the values come from: OWN: values_[at]; LAZY: lazy_[at]; a source id:
        // sources_[source](at).
        int source = OWN;
        int at = 0;
        QRgb bg = 0;
        // The row's spans: span_pool_[spans] holds their number n, the n spans follow (missing
        // entries count 1); -1: none.
        int spans = -1;
    };
    static constexpr int OWN = -1;
    static constexpr int LAZY = -2;

    void _draw_header();
    void _place_header();
    void _effective_col_layout();
    void _materialize_range(int r_start, int r_end, const std::vector<int> &extra = {});
    void _place_pins();
    std::vector<QFrame *> _build_row(int r);
    void _destroy_row(std::vector<QFrame *> &frames);
    void _destroy_all_rows();
    void _record(Row row, std::span<const int> spans);
    bool _covers(int row, int col) const;
    int _span_of(const Row &row, int col) const;
    QRgb _row_fill(int display, bool highlight, const QString &bg_color);
    void _on_scrolled();
    static void _page_by(QScrollBar *bar, int action);
    void _on_xscroll();
    bool _wheel(QWheelEvent *event);
    void _bind_wheel();
    void _unbind_wheel();
    RowValues _values_of(const Row &row) const;
    const QPalette &_fill_palette(QRgb fill);

    std::vector<ColumnDef> columns_;
    std::vector<BannerEntry> banner_;
    bool h_scroll_ = false;
    int header_height_ = 34;
    int header_font_size_ = 11;

    QWidget *header_strip_ = nullptr; // clips and scrolls the header frame
    QFrame *header_frame_ = nullptr;
    QWidget *header_filler_ = nullptr;
    std::vector<QWidget *> header_cells_;
    std::vector<QWidget *> banner_cells_;
    BodyArea *area_ = nullptr;
    QWidget *body_ = nullptr;

    std::vector<Row> rows_;
    std::vector<RowValues> values_; // rows recorded with their values
    std::vector<LazyRowValues> lazy_; // rows recorded with a function of their own
    std::vector<IndexedRowValues> sources_;
    std::vector<int> span_pool_;
    std::vector<int> covered_until_; // per column: last row covered by a span, -1 for none
    // Per column, the spans of more than one row as (first row, last row), ascending; spans of
    // one column never overlap, so the one covering a row is found by binary search.
    std::vector<std::vector<std::pair<int, int>>> span_runs_;
    std::map<int, std::vector<QFrame *>> built_;
    // Spanning cells of the built rows, with the child holding a builder's content (nullptr
    // for a text cell, whose frame is the label).
    struct Pin {
        int col;
        QFrame *frame;
        QWidget *content;
    };
    std::map<int, std::vector<Pin>> pins_;

    std::vector<int> col_x_, col_w_;
    int _last_avail_w = -1;
    int row_h_ = ROW_H + 2 * ROW_P;

    bool render_scheduled_ = false;
    bool in_reconcile_ = false;
    bool wheel_bound_ = false;
    int render_passes_ = 0;
    QHash<QRgb, QPalette> fill_palettes_;
    QString last_fill_key_;
    QRgb last_fill_rgb_ = 0;
    QRgb row_fills_[2] = { 0, 0 }; // row_b, row_a (0 until first needed: an opaque colour is never 0)
};

} // namespace tmu
