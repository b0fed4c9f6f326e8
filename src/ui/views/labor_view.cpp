/*
 * Shows one process's TMU variants as a table of editable labor values, with factor percentages
 * and computed labor beside them. A full build reads the store into `rows_` and the widgets, and
 * the layout lists gathered on the way let the columns shrink later without a new build. An edit
 * goes from the entry through `_save_recalc` to the document, and then the row's chain is
 * recomputed. Changes made elsewhere come in through `records_changed`, which updates labor in
 * place or leaves the work to the base view. Two flags keep focus events caused by rebuilding or
 * by error boxes from committing a value.
 */
#include "labor_view.h"

#include "document/change_event.h"
#include "document/document.h"
#include "model/calculations.h"
#include "model/data_store.h"
#include "model/text.h"
#include "ui/kit/kit.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace tmu {

namespace {

    // Sized in pixels because the cells have fixed pixel heights; a point size would grow with the
    // screen's resolution and could outgrow them.
    QFont cell_font(int px, bool bold)
    {
        QFont f = QApplication::font();
        f.setFamilies({ QStringLiteral("Segoe UI"), f.family() }); // the family where it exists
        f.setPixelSize(px);
        f.setBold(bold);
        return f;
    }

    // Colors the widget through its palette. An empty `fg` leaves the text roles as they were,
    // which the plain containers use.
    void fill(QWidget *w, const QString &bg, const QString &fg = QString())
    {
        // A plain child widget shows its parent through unless it fills its own background, so the
        // palette colors below would not appear without this.
        w->setAutoFillBackground(true);
        QPalette p = w->palette();
        // Both roles: widgets inside a scroll area's viewport inherit its Base role.
        p.setColor(QPalette::Window, C.resolve(bg));
        p.setColor(QPalette::Base, C.resolve(bg));
        if (!fg.isEmpty()) {
            p.setColor(QPalette::WindowText, C.resolve(fg));
            p.setColor(QPalette::Text, C.resolve(fg));
        }
        w->setPalette(p);
    }

    // The size is fixed, so the row layouts cannot stretch a cell out of line with its header;
    // `fit_columns` changes the width afterwards, for a whole column at once.
    QLabel *cell(QWidget *parent, const QString &text, int w, int h, const QString &bg, const QString &fg,
        int px, bool bold, Qt::Alignment align)
    {
        auto *l = new QLabel(text, parent);
        l->setFixedSize(w, h);
        l->setFont(cell_font(px, bold));
        l->setAlignment(align);
        fill(l, bg, fg);
        return l;
    }

    // The text is rounded to eight decimals, so it must not be read back as the stored value.
    // `_save_recalc` therefore compares texts first and parses only what differs.
    QString labor_text(double v)
    {
        return fmt_fixed(v, 8);
    }

    // Serves both as the entries' object name and as the selector in the body's style sheet; the
    // two must agree or the entries lose their look.
    const char *const kEntryName = "labor_entry";

} // namespace

// The combo, the status label and the content layout must exist before `refresh` runs at the end,
// since the rebuild it starts uses all three without checking them.
LaborView::LaborView(QWidget *parent, Document &doc_)
    : BaseView(parent, doc_)
{
    view_header(this, QStringLiteral("📊   LABOR CALCULATION"));

    QHBoxLayout *bar_row = toolbar_row(this, QStringLiteral("Process:"));
    combo_ = cmb(bar_row->parentWidget(), {}, QString(), 340, [this](const QString &) { _rebuild(); });
    combo_->setObjectName(QStringLiteral("process_combo"));
    bar_row->addWidget(combo_, 0, Qt::AlignVCenter);
    bar_row->addSpacing(4);
    bar_row->addStretch(1);

    status_ = footer_label(this, 38, 20, 12, false, QStringLiteral("muted"));
    status_->setObjectName(QStringLiteral("status"));

    content_ = new QFrame(this);
    content_->setObjectName(QStringLiteral("content"));
    fill(content_, QStringLiteral("bg"));
    content_layout_ = new QVBoxLayout(content_);
    content_layout_->setContentsMargins(20, 6, 20, 0);
    content_layout_->setSpacing(0);
    place_content(this, content_);

    refresh();
}

LaborView::~LaborView()
{
    // The entries are destroyed after this; their focus loss must not commit.
    rebuilding_ = true;
}

// The choice is kept by id, so a renamed process stays chosen under its new name. If the
// remembered process is gone, or none was remembered, the first one in the store is taken; with no
// processes at all the combo shows a placeholder, which matches no process.
void LaborView::refresh()
{
    QStringList names;
    for (const auto &a : store.areas())
        names << a.nombre;
    const Area *chosen = remembered_id_.isEmpty() ? nullptr : store.get_area(remembered_id_);
    if (!chosen && !store.areas().empty())
        chosen = &store.areas().front();
    combo_->clear();
    combo_->addItems(names.isEmpty() ? QStringList { QStringLiteral("(no processes)") } : names);
    combo_->setCurrentText(chosen ? chosen->nombre : QStringLiteral("(no processes)"));
    _rebuild();
}

// Empties the content area and forgets what pointed into it. The column and group lists hold plain
// pointers, so they have to be cleared along with the widgets. The null body area makes
// `fit_columns` return early until a new table stands.
void LaborView::clear_content()
{
    // Hiding or deleting a focused entry sends a focus loss. With the flag up `eventFilter`
    // ignores it, so a half-typed value is not committed while its row is being taken down.
    rebuilding_ = true;
    while (QLayoutItem *item = content_layout_->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            // Deleted at once, not with `deleteLater`, so that the focus loss falls while the flag
            // is still up and no entry outlives its row. The layout item does not own the widget
            // and is deleted separately.
            delete w;
        }
        delete item;
    }
    rows_.clear();
    col_cells_.clear();
    group_cells_.clear();
    col_w_.clear();
    body_ = nullptr;
    header_row_ = nullptr;
    header_area_ = nullptr;
    body_area_ = nullptr;
    rebuilding_ = false;
}

void LaborView::message(const QString &text)
{
    auto *holder = new QWidget(content_);
    auto *col = new QVBoxLayout(holder);
    col->setContentsMargins(0, 30, 0, 30);
    QLabel *l = lbl(holder, text, 12, false, QStringLiteral("muted"));
    l->setObjectName(QStringLiteral("message"));
    col->addWidget(l, 0, Qt::AlignHCenter);
    content_layout_->addWidget(holder);
    content_layout_->addStretch(1);
}

// Builds the table for the process named in the combo: clears the old one, picks the factors, lays
// out the columns, then makes the header, the groups and the rows. Where no process matches, or
// the process has no TMU, it stops early and `rows_` stays empty.
void LaborView::_rebuild()
{
    clear_content();

    const QString name = combo_->currentText();
    const Area *area = nullptr;
    for (const auto &a : store.areas())
        if (a.nombre == name) {
            area = &a;
            break;
        }
    if (!area) {
        status_->setText(QStringLiteral("Select a process"));
        content_layout_->addStretch(1);
        return;
    }
    if (area->variables.empty()) {
        message(QStringLiteral("No TMU defined for this process."));
        return;
    }
    remembered_id_ = area->id;

    // Kept in store order. Below, `chain[i]` is shown beside `factors[i]`, so this selection must
    // match the one `factor_chain` makes, in both number and order.
    std::vector<const Factor *> factors;
    for (const auto &f : store.factores())
        if (f.applies_to(area->id))
            factors.push_back(&f);

    // Columns: variant, entry, then a percentage and a computed labor per factor.
    struct Col {
        QString header;
        int width;
        bool final;
    };
    // With factors A and B the columns are TMU & VARIANT, LABOR 1, % A, LABOR 2, % B, FINAL LABOR.
    // With no factors the typed column is itself the final labor, and the table has just two
    // columns.
    std::vector<Col> cols;
    cols.push_back({ QStringLiteral("TMU & VARIANT"), kFirstColW, false });
    cols.push_back({ factors.empty() ? QStringLiteral("FINAL LABOR") : QStringLiteral("LABOR 1"), kColW,
        factors.empty() });
    for (std::size_t i = 0; i < factors.size(); ++i) {
        const bool last = i + 1 == factors.size();
        cols.push_back({ QStringLiteral("% ") + factors[i]->nombre.toUpper(), kColW, false });
        cols.push_back(
            { last ? QStringLiteral("FINAL LABOR") : QStringLiteral("LABOR %1").arg(i + 2), kColW, last });
    }
    // Slot 0 holds the variant cells, slot 1 the entries, and factor `i` uses slots 2 + 2i and 3 +
    // 2i. The rows below fill them by these numbers, so a new column has to shift them too.
    col_cells_.assign(cols.size(), {});
    int table_w = 0;
    for (const auto &c : cols)
        table_w += c.width;
    // Two factors give six columns: 360 + 5 * 130 = 1010, plus 5 gaps, makes 1015 px.
    table_w += int(cols.size()) - 1; // 1 px between cells

    // Header, outside the vertical scrolling; it follows the body sideways.
    header_area_ = new QScrollArea(content_);
    header_area_->setObjectName(QStringLiteral("header_area"));
    header_area_->setFrameShape(QFrame::NoFrame);
    // The policy only hides the bar. Its value still moves the strip, which is how the body's
    // scroll bar drives it.
    header_area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    header_area_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    header_area_->setFixedHeight(kHeaderH);
    header_area_->setFocusPolicy(Qt::NoFocus);
    fill(header_area_->viewport(), QStringLiteral("bg"));
    header_row_ = new QWidget;
    header_row_->setObjectName(QStringLiteral("header_row"));
    fill(header_row_, QStringLiteral("bg"));
    auto *hrow = new QHBoxLayout(header_row_);
    hrow->setContentsMargins(0, 0, 0, 0);
    hrow->setSpacing(1);
    for (std::size_t ci = 0; ci < cols.size(); ++ci) {
        const Col &c = cols[ci];
        QLabel *h = cell(header_row_, c.header, c.width, kHeaderH,
            c.final ? QStringLiteral("accent") : QStringLiteral("th_bg"),
            c.final ? QStringLiteral("white") : QStringLiteral("th_text"), 10, true, Qt::AlignCenter);
        h->setWordWrap(true);
        h->setContentsMargins(5, 0, 5, 0);
        hrow->addWidget(h);
        col_cells_[ci].push_back(h);
    }
    header_row_->setFixedSize(table_w, kHeaderH);
    header_area_->setWidget(header_row_);
    content_layout_->addWidget(header_area_);
    content_layout_->addSpacing(2);

    body_area_ = new QScrollArea(content_);
    body_area_->setObjectName(QStringLiteral("body_area"));
    body_area_->setFrameShape(QFrame::NoFrame);
    body_area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    body_area_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    fill(body_area_->viewport(), QStringLiteral("bg"));
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("body"));
    fill(body, QStringLiteral("bg"));
    // One sheet for the table's entries: the kit's entry rule has a larger radius.
    body->setStyleSheet(QStringLiteral("QLineEdit#%5 { background-color: %1; border: 1px solid %2;"
                                       " border-radius: 4px; color: %3; padding: 0px 4px; }"
                                       " QLineEdit#%5:focus { border: 1px solid %4; }")
                            .arg(C.hex(u"surface"), C.hex(u"border"), C.hex(u"text"), C.hex(u"accent"),
                                QLatin1String(kEntryName)));
    auto *brows = new QVBoxLayout(body);
    brows->setContentsMargins(0, 0, 0, 0);
    brows->setSpacing(0);

    // Counts rows across the whole table, so the alternating shades run on from one TMU's group to
    // the next.
    int n = 0;
    for (const auto &v : area->variables) {
        QString title = QStringLiteral("  ") + v.nombre;
        if (!v.unidad.isEmpty())
            title += QStringLiteral("  (") + v.unidad + QLatin1Char(')');
        if (v.is_setup)
            title += QStringLiteral("  ⚙ SETUP");
        if (v.is_divisor)
            title += QStringLiteral("  ÷ VARIAS PZAS/U");
        auto *group = new QWidget(body);
        auto *gl = new QVBoxLayout(group);
        gl->setContentsMargins(3, 8, 3, 1);
        // The 6 px are the group layout's left and right margins of 3 each; `fit_columns`
        // subtracts the same amount.
        QLabel *g = cell(group, title, table_w - 6, kGroupH, QStringLiteral("card_bg"),
            QStringLiteral("card_text"), 11, true, Qt::AlignLeft | Qt::AlignVCenter);
        g->setObjectName(QStringLiteral("group_row"));
        group_cells_.push_back(g);
        g->setIndent(10);
        gl->addWidget(g);
        brows->addWidget(group);

        // A TMU without variants gets one row under its own name, and that name is then the
        // variant its labor is looked up and stored by.
        const QStringList variants = v.variantes.isEmpty() ? QStringList { v.nombre } : v.variantes;
        for (const QString &variant : variants) {
            // Allocated on its own so that its address holds when `rows_` grows; the Return
            // handler below keeps a plain pointer to it.
            auto meta = std::make_unique<RowEntry>();
            meta->area_id = area->id;
            meta->var_id = v.id;
            meta->var_nombre = v.nombre;
            meta->variante = variant;
            // A variant with no record shows a labor of 0 and keeps `has_record` false; building
            // the row writes nothing to the store.
            for (const auto &tc : store.tiempos_ciclo())
                if (tc.area_id == area->id && tc.var_id == v.id && tc.variante == variant) {
                    meta->has_record = true;
                    meta->labor = tc.labor_directo.value();
                    break;
                }

            const QString bg = n % 2 == 0 ? QStringLiteral("row_a") : QStringLiteral("row_b");
            auto *row = new QWidget(body);
            row->setObjectName(QStringLiteral("body_row"));
            auto *rl = new QHBoxLayout(row);
            rl->setContentsMargins(0, 0, 0, 1);
            rl->setSpacing(1);
            QLabel *name_cell = cell(row, variant, kFirstColW, kRowH, bg, QStringLiteral("text"), 11, false,
                Qt::AlignLeft | Qt::AlignVCenter);
            name_cell->setIndent(10);
            rl->addWidget(name_cell);
            col_cells_[0].push_back(name_cell);

            auto *entry_cell = new QWidget(row);
            entry_cell->setFixedSize(kColW, kRowH);
            fill(entry_cell, bg);
            meta->committed_text = labor_text(meta->labor);
            auto *entry = new QLineEdit(meta->committed_text, entry_cell);
            entry->setObjectName(QLatin1String(kEntryName));
            entry->setFixedSize(122, 28);
            entry->move((kColW - 122) / 2, (kRowH - 28) / 2);
            entry->setAlignment(Qt::AlignCenter);
            QFont ef = entry->font();
            ef.setPixelSize(11);
            entry->setFont(ef);
            entry->installEventFilter(this);
            RowEntry *raw = meta.get();
            // Return leaves the focus in the entry, so a failure may be told at once, without
            // `later`. `clear_content` deletes the entry before it frees the row, so the signal
            // cannot reach a freed row.
            connect(entry, &QLineEdit::returnPressed, this,
                [this, raw] { run_guarded([&] { _save_recalc(*raw); }); });
            meta->entry = entry;
            rl->addWidget(entry_cell);
            col_cells_[1].push_back(entry_cell);

            const std::vector<double> chain = factor_chain(meta->labor, store.factores(), area->id);
            for (std::size_t i = 0; i < factors.size(); ++i) {
                const bool last = i + 1 == factors.size();
                QLabel *pct = cell(row, fmt_fixed(factors[i]->porcentaje.value(), 2) + QLatin1Char('%'),
                    kColW, kRowH, bg, QStringLiteral("muted"), 11, false, Qt::AlignCenter);
                rl->addWidget(pct);
                col_cells_[2 + 2 * i].push_back(pct);
                meta->computed << labor_text(chain[i]);
                QLabel *c = cell(row, meta->computed.back(), kColW, kRowH, bg,
                    last ? QStringLiteral("accent") : QStringLiteral("info_text"), 11, true, Qt::AlignCenter);
                meta->computed_labels.emplace_back(c);
                rl->addWidget(c);
                col_cells_[3 + 2 * i].push_back(c);
            }
            rl->addStretch(1);
            brows->addWidget(row);
            rows_.push_back(std::move(meta));
            ++n;
        }
    }
    brows->addStretch(1);
    // The body grows with the viewport but not below the table's width; in a narrower area it
    // keeps this width and the horizontal scroll bar appears.
    body->setMinimumWidth(table_w);
    body_area_->setWidget(body);
    body_area_->setWidgetResizable(true);
    body_ = body;
    // Records the widths the cells were built with, so that `fit_columns` can tell whether it has
    // anything to change.
    for (const auto &c : cols)
        col_w_.push_back(c.width);
    body_area_->installEventFilter(this);
    connect(body_area_->horizontalScrollBar(), &QScrollBar::valueChanged, header_area_->horizontalScrollBar(),
        &QScrollBar::setValue);
    content_layout_->addWidget(body_area_, 1);

    fit_columns();
    _update_totals();
}

// Works from the full widths each time, not the current ones, so the columns widen again when the
// room returns. With six columns (1015 px) and 700 px of room, the variant column drops by its
// limit of 160 to 200, leaving 855; the other five then lose 31 each and end at 99. With 600 px
// they stop at 96, the table takes 685, and it scrolls sideways.
void LaborView::fit_columns()
{
    if (!body_area_ || col_cells_.empty())
        return;
    // The room the body has, a vertical scroll bar left out.
    const int avail = body_area_->width() - body_area_->verticalScrollBar()->sizeHint().width();
    if (avail <= 0)
        return;
    const int n = int(col_cells_.size());
    std::vector<int> w(std::size_t(n), kColW);
    w[0] = kFirstColW;
    int total = kFirstColW + (n - 1) * kColW + (n - 1);
    // The variant column gives way first, then every other one evenly, each to its minimum.
    if (total > avail) {
        const int cut = std::min(total - avail, kFirstColW - kFirstColMinW);
        w[0] -= cut;
        total -= cut;
    }
    if (total > avail && n > 1) {
        // Rounded up, so the columns together lose at least the excess: 155 px over five columns
        // is (155 + 4) / 5 = 31. Rounding down could leave a few pixels over and bring up a scroll
        // bar.
        const int per = std::min((total - avail + n - 2) / (n - 1), kColW - kColMinW);
        for (int i = 1; i < n; ++i)
            w[std::size_t(i)] -= per;
        total -= per * (n - 1);
    }
    // The header strip ends with the table: beyond it the content's fill shows, not a stray
    // cell of the strip's own (over the scroll bar, or beside a narrow table).
    header_area_->setMaximumWidth(total);
    // Most resizes of a wide window change no width; leaving here spares a new layout of all the
    // cells.
    if (w == col_w_)
        return;
    col_w_ = w;
    for (int i = 0; i < n; ++i)
        for (QWidget *cellw : col_cells_[std::size_t(i)]) {
            cellw->setFixedWidth(w[std::size_t(i)]);
            if (i == 1)
                if (auto *e = cellw->findChild<QLineEdit *>()) {
                    // Keeps 4 px on either side, as at full width, where 130 - 8 gives the 122 the
                    // entry was built with. The header cell in this column has no entry inside and
                    // is passed over.
                    e->setFixedWidth(w[1] - 8);
                    e->move(4, e->y());
                }
        }
    for (QWidget *g : group_cells_)
        g->setFixedWidth(total - 6);
    header_row_->setFixedSize(total, kHeaderH);
    body_->setMinimumWidth(total);
}

// Null for anything that is not a row's entry. The filter also watches the body area, so callers
// must check.
LaborView::RowEntry *LaborView::row_of(QObject *entry) const
{
    for (const auto &r : rows_)
        if (r->entry == entry)
            return r.get();
    return nullptr;
}

// Refits the columns when the body area is resized, commits an entry that loses the focus, and
// decides who gets the undo keys. Except for those keys, the event still goes on to the base
// filter, so the entry handles its own focus loss as usual.
bool LaborView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == body_area_ && event->type() == QEvent::Resize)
        fit_columns();
    if (event->type() == QEvent::FocusOut && !rebuilding_) {
        // A context menu takes the focus only for a moment; the entry is still being edited.
        if (static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason)
            if (RowEntry *meta = row_of(watched))
                run_guarded([&] { _save_recalc(*meta, true); });
    }
    if (event->type() == QEvent::ShortcutOverride) {
        // An entry with nothing typed has nothing of its own to undo: the keys undo the last edit.
        auto *key = static_cast<QKeyEvent *>(event);
        // Ctrl+Y and Ctrl+Shift+Z are named outright because the platform's standard redo binding
        // may cover only one of them. Returning true hides the event from the line edit, which
        // would otherwise claim the key for its own undo; unclaimed, it can reach a shortcut.
        const bool history_key = key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo)
            || key->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_Y)
            || key->keyCombination() == QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z);
        if (history_key)
            if (RowEntry *meta = row_of(watched))
                if (meta->entry && meta->entry->text() == meta->committed_text)
                    return true;
    }
    return BaseView::eventFilter(watched, event);
}

// Commits one entry: skips unchanged text, parses and clamps the rest, updates the row, then hands
// the value to the document. There are two ways to fail: a refusal puts the stored value back in
// the row, while a thrown error is reported and the row keeps the new value.
void LaborView::_save_recalc(RowEntry &meta, bool later)
{
    // The error box takes the focus from the entry; that focus loss is not a second commit.
    if (committing_ || !meta.entry)
        return;
    // Passing through an entry, or leaving one just committed, is no edit: the shown text stands
    // for the stored value, which may hold more decimals than it shows.
    const QString typed = meta.entry->text();
    if (typed == meta.committed_text)
        return;
    QString text = typed;
    // A decimal comma is accepted: "0,5" is read as 0.5. Blank text skips the parsing and counts
    // as 0.
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    double v = 0.0;
    if (!text.trimmed().isEmpty()) {
        // Infinity and NaN would poison every standard that uses the value: ignored like junk.
        if (!parse_float_text(text, &v) || !std::isfinite(v))
            return;
    }
    const double labor = clamp_labor(v);

    // Lowered by the destructor on each way out, the early return after a refusal and an exception
    // included; left up, it would block further commits in this view.
    committing_ = true;
    struct Reset {
        bool &flag;
        ~Reset() { flag = false; }
    } reset { committing_ };

    // Set before the document is told. If the change comes back through `_show_stored_values`, the
    // row already holds that labor and is skipped, so the text stays as typed instead of turning
    // into eight decimals.
    meta.has_record = true;
    meta.labor = labor;
    meta.committed_text = typed;

    // A background failure may arrive after the view is gone; the guarded pointer is then null
    // instead of dangling.
    QPointer<LaborView> self(this);
    const auto report_failure
        = [self](const QString &details) { report_unsaved(self.data(), details, Unsaved::Value); };
    // A write that fails later, in the background, is told the same way.
    auto in_background = [report_failure](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const TmuError &e) {
            report_failure(e.text());
        }
    };
    try {
        const EditResult made = doc.set_labor(
            { meta.area_id, meta.var_id, meta.var_nombre, meta.variante }, labor, in_background);
        if (!made.ok()) {
            // Turned down (a team project's server): the entry shows the value the project holds,
            // which the catch-up after the refusal may have brought, and the refusal is said once.
            _show_stored_values();
            if (!made.refusal->title.isEmpty()) {
                // Copied because the timer fires after `made` has gone out of scope.
                const Refusal no = *made.refusal;
                if (later)
                    QTimer::singleShot(
                        0, this, [self, no] { prompts().error(self.data(), no.title, no.text); });
                else
                    prompts().error(this, no.title, no.text);
            }
            return;
        }
    } catch (const TmuError &e) {
        if (later) {
            // The focus is on its way to another widget or window; a box now would run its own
            // event loop inside that change.
            const QString details = e.text();
            QTimer::singleShot(0, this, [report_failure, details] { report_failure(details); });
        } else {
            report_failure(e.text());
        }
    }

    // Also reached after a thrown error, so the computed cells agree with the value the row has
    // kept.
    _show_chain(meta);
    _update_totals();
}

// The chain has one value per applied factor, in the order of the labels. The checks cover a
// factor list that no longer matches the built columns, and labels already deleted.
void LaborView::_show_chain(RowEntry &meta)
{
    meta.computed.clear();
    const std::vector<double> chain = factor_chain(meta.labor, store.factores(), meta.area_id);
    for (std::size_t i = 0; i < chain.size(); ++i) {
        meta.computed << labor_text(chain[i]);
        if (i < meta.computed_labels.size() && meta.computed_labels[i])
            meta.computed_labels[i]->setText(meta.computed.back());
    }
}

bool LaborView::concerns(const ChangeSet &changes) const
{
    return changes.touches(RecordKind::Process) || changes.touches(RecordKind::Factor)
        || changes.touches(RecordKind::LaborRecord);
}

// Updates in place only when the view is shown and neither processes nor factors changed, as those
// decide which rows and columns there are. Other cases, a hidden view among them, go to the base
// class.
void LaborView::records_changed(const ChangeSet &changes)
{
    // Labor values alone change no row: they are shown where they stand.
    if (is_shown() && !changes.everything() && !changes.touches(RecordKind::Process)
        && !changes.touches(RecordKind::Factor)) {
        if (changes.touches(RecordKind::LaborRecord))
            _show_stored_values();
        return;
    }
    BaseView::records_changed(changes);
}

// Indexes the process's records once, then compares each row with its own. A row whose labor is
// unchanged is left alone, with any text being typed in it; a row whose record is gone, as after
// undoing its first entry, goes back to 0.
void LaborView::_show_stored_values()
{
    if (rows_.empty())
        return;
    QHash<QString, const TiempoCiclo *> stored;
    const QString area_id = rows_.front()->area_id;
    for (const TiempoCiclo &tc : store.tiempos_ciclo())
        if (tc.area_id == area_id)
            stored.insert(tc.var_id + QChar(0x1f) + tc.variante, &tc);
    bool any = false;
    for (const auto &meta : rows_) {
        const TiempoCiclo *tc = stored.value(meta->var_id + QChar(0x1f) + meta->variante);
        const double labor = tc ? tc->labor_directo.value() : 0.0;
        meta->has_record = tc != nullptr;
        // The row just committed already shows its value as typed.
        if (labor == meta->labor)
            continue;
        any = true;
        meta->labor = labor;
        meta->committed_text = labor_text(labor);
        if (meta->entry)
            meta->entry->setText(meta->committed_text);
        _show_chain(*meta);
    }
    if (any)
        _update_totals();
}

// Counts the factors for `remembered_id_`, so `_rebuild` has to set that before it calls this.
// Five rows and two factors read "5 variant(s)  |  2 factor(s)".
void LaborView::_update_totals()
{
    int factors = 0;
    for (const auto &f : store.factores())
        if (!remembered_id_.isEmpty() && f.applies_to(remembered_id_))
            ++factors;
    status_->setText(QStringLiteral("%1 variant(s)  |  %2 factor(s)").arg(rows_.size()).arg(factors));
}

} // namespace tmu
