/*
 * Shows the adjustment factors as an ordered table with their combined multiplier below, and
 * provides the dialog that creates or edits one. The view rebuilds all its rows from the store in
 * refresh, and its row buttons pass a factor's id, not its row, to the edit, delete and move
 * methods. Changes go through the document inside edit_made, both from the view and from the
 * dialog. A factor's scope is a list of process ids in which an empty list stands for every
 * process, a rule that the table and the dialog share.
 */
#include "factors_view.h"

#include "document/change_event.h"

#include "model/calculations.h"

#include "style/palette.h"
#include "ui/kit/bands.h"
#include "ui/kit/busy_cursor.h"
#include "ui/kit/factories.h"
#include "ui/kit/prompts.h"
#include "ui/kit/scroll_table.h"

#include "document/document.h"
#include "model/data_store.h"
#include "model/text.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tmu {

namespace {

    // Returns the position in the list, or -1 if the id is not there. Callers look the id up
    // afresh each time, since positions shift when factors are moved or deleted.
    int find_factor(const std::vector<Factor> &list, const QString &fid)
    {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].id == fid)
                return int(i);
        return -1;
    }

    // The names follow the store's order of processes, not the order of the ids in the factor. Ids
    // that match no process are left out, and if none match the result is a dash, which keeps such
    // a factor apart from one that applies to "All".
    QString scope_text(const DataStore &store, const Factor &f)
    {
        if (f.area_ids.isEmpty())
            return QStringLiteral("All");
        QStringList names;
        for (const Area &a : store.areas())
            if (f.area_ids.contains(a.id))
                names << a.nombre;
        return names.isEmpty() ? QString::fromUtf8("\u2014") : names.join(QStringLiteral(", "));
    }

    // The move buttons' colours are fixed ones with a disabled fill of their own, which the shared
    // style sheet does not carry; a factor list is short, so a sheet per button is affordable.
    QPushButton *move_button(QFrame *cell, const QString &text, bool enabled, std::function<void()> cmd)
    {
        QPushButton *b = btn(cell, text, std::move(cmd), 28, QStringLiteral("#64748b"),
            QStringLiteral("#475569"), QStringLiteral("white"), 13);
        b->setStyleSheet(
            QStringLiteral("QPushButton { background-color: #64748b; color: white; padding: 0px; }"
                           " QPushButton:hover, QPushButton:pressed { background-color: #475569; }"
                           " QPushButton:disabled { background-color: #94a3b8; color: white; }"));
        b->setEnabled(enabled);
        return b;
    }

    // The cell's size is fixed for the life of its widgets (a width change rebuilds the row).
    void centre_at(QFrame *cell, QWidget *w, double relx)
    {
        // Sized explicitly, so that showing it does not shrink it to its hint under the cell rule.
        w->setFixedSize(w->width(), 22);
        // relx is where the button's centre goes, as a share of the cell's width. In a 160 px cell
        // a 28 px button at 0.14 starts at 22 - 14 = 8 px, and at 0.38 at 60 - 14 = 46 px, so the
        // two do not touch.
        w->resize(w->width(), 22);
        w->move(int(cell->width() * relx) - w->width() / 2, (cell->height() - 22) / 2);
    }

} // namespace

QString factor_percent_text(double porcentaje)
{
    return fmt_fixed(porcentaje, 2) + QLatin1Char('%');
}

// The total is a multiplier, so 1.0476 gives "×1.047600" and "+4.76%". The last per cent sign in
// the pattern has no digit after it, so arg leaves it as it is.
QString combined_factor_text(double total)
{
    return QString::fromUtf8("Combined factor: \u00D7%1  (+%2%)")
        .arg(fmt_fixed(total, 6), fmt_fixed((total - 1.0) * 100.0, 2));
}

FactorsView::FactorsView(QWidget *parent, Document &doc)
    : BaseView(parent, doc)
{
    view_header(this, QString::fromUtf8("\u2699   ADJUSTMENT FACTORS"), QStringLiteral("+ Add Factor"),
        [this] { _add(); });

    // The label and the table must both exist before the refresh at the end of the constructor,
    // which writes to them.
    combined_ = footer_label(this, 48, 24, 13, true, QStringLiteral("accent"));
    combined_->setObjectName(QStringLiteral("combined_label"));

    QFrame *content = filled_frame(this, "bg");
    auto *box = new QVBoxLayout(content);
    box->setContentsMargins(20, 12, 20, 12);
    table_ = new ScrollTable(content,
        { { "#", 40 }, { "NAME", 180, 0, "left" }, { "DESCRIPTION", 240, 1, "left" }, { "%", 90 },
            { "PROCESSES", 200, 0, "left" }, { "ACTIONS", 160 } });
    box->addWidget(table_);
    place_content(this, content);

    refresh();
}

// Process changes count as well, because the PROCESSES column shows process names: renaming one
// would otherwise leave old text in the table.
bool FactorsView::concerns(const ChangeSet &changes) const
{
    return changes.touches(RecordKind::Factor) || changes.touches(RecordKind::Process);
}

void FactorsView::refresh()
{
    table_->clear();
    const auto &factores = store.factores();
    // The multiplier is computed from the whole list, and the text under the table is set from it
    // once the rows are in.
    const double total = factor_multiplier(factores);
    const int n = int(factores.size());
    for (int i = 0; i < n; ++i) {
        const Factor &f = factores[size_t(i)];
        // The id is copied because the button handlers run long after this loop, when the
        // reference f may no longer be valid.
        const QString id = f.id;
        // The first row cannot move up and the last cannot move down; a lone factor is both, so
        // both of its arrows are disabled.
        const bool first = i == 0, last = i == n - 1;
        table_->add_row({ i + 1, f.nombre, f.descripcion, factor_percent_text(f.porcentaje.value()),
            scope_text(store, f), [this, id, first, last](QFrame *cell) {
                QPushButton *up
                    = move_button(cell, QString::fromUtf8("\u2191"), !first, [this, id] { _move(id, -1); });
                up->setObjectName(QStringLiteral("up_button"));
                centre_at(cell, up, 0.14);
                QPushButton *down
                    = move_button(cell, QString::fromUtf8("\u2193"), !last, [this, id] { _move(id, 1); });
                down->setObjectName(QStringLiteral("down_button"));
                centre_at(cell, down, 0.38);
                QPushButton *edit = btn(
                    cell, QStringLiteral("Edit"), [this, id] { _edit(id); }, 36, QStringLiteral("accent"),
                    QStringLiteral("accent_h"), QStringLiteral("white"), 11);
                edit->setProperty("tmu_cell", true);
                edit->setObjectName(QStringLiteral("edit_button"));
                centre_at(cell, edit, 0.63);
                QPushButton *del = btn(
                    cell, QString::fromUtf8("\u2715"), [this, id] { _del(id); }, 28, QStringLiteral("danger"),
                    QStringLiteral("danger_h"), QStringLiteral("white"), 12);
                del->setProperty("tmu_cell", true);
                del->setObjectName(QStringLiteral("delete_button"));
                centre_at(cell, del, 0.88);
            } });
    }
    combined_->setText(combined_factor_text(total));
}

void FactorsView::_add()
{
    (new FactorDialog(this, doc, nullptr))->show();
}

void FactorsView::_edit(const QString &fid)
{
    // If the factor is no longer in the store, no dialog opens.
    const int i = find_factor(store.factores(), fid);
    if (i >= 0)
        (new FactorDialog(this, doc, &store.factores()[size_t(i)]))->show();
}

void FactorsView::_del(const QString &fid)
{
    const auto &list = store.factores();
    const int i = find_factor(list, fid);
    // The name is read before the question is asked. After the answer only the id is used, so
    // nothing depends on the position found earlier.
    const QString question = i >= 0
        ? QStringLiteral("Delete \"%1\"? It will no longer be applied to labor calculations.")
              .arg(list[size_t(i)].nombre)
        : QStringLiteral("Delete this factor? It will no longer be applied to labor calculations.");
    if (!confirm_dialog(this, QStringLiteral("Delete Adjustment Factor"), question))
        return;
    edit_made(this, [&] { return doc.delete_factor(fid); });
}

void FactorsView::_move(const QString &fid, int direction)
{
    // A direction of -1 is one place up and 1 is one place down, as the arrow buttons pass it.
    edit_made(this, [&] { return doc.move_factor(fid, direction); });
}

// A null factor means a new one. A given factor is read during construction only and its pointer
// is not kept, so the store's list may change while the dialog is open; later steps find the
// record again by fid_.
FactorDialog::FactorDialog(QWidget *parent, Document &doc, const Factor *factor)
    : ModalForm(parent, QStringLiteral("Adjustment Factor"), 480, 560, true)
    , doc_(doc)
    , store_(doc.store())
    , fid_(factor ? factor->id : make_id())
{
    const DataStore &store = store_;
    setMinimumSize(420, 420);
    belongs_to(doc);
    // A new factor is not watched: its id is not in the store yet, so the check for its existence
    // would fail from the start.
    if (factor)
        watches(
            doc, RecordKind::Factor, [this] { return fid_; },
            [this](const QString &id) { return find_factor(store_.factores(), id) >= 0; },
            QStringLiteral("Factor \"%1\"").arg(factor->nombre));
    dialog_header(this, factor ? QStringLiteral("Edit Factor") : QStringLiteral("New Factor"));
    dialog_footer(
        this, [this] { _save(); }, [this] { close(); });

    QFrame *body = filled_frame(this, "bg");
    auto *grid = new QGridLayout(body);
    grid->setContentsMargins(24, 12, 24, 12);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);

    auto label = [&](const QString &text, int row) {
        QLabel *l = lbl(body, text);
        l->setContentsMargins(4, 6, 4, 6);
        grid->addWidget(l, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
    };
    // The field sits in a cell of its own with a stretch behind it, which keeps it at the left
    // while the grid column takes the spare width.
    auto entry = [&](const QString &text, const QString &placeholder, int row, const char *name) {
        QLineEdit *e = inp(body, text, 300, placeholder);
        e->setObjectName(QLatin1String(name));
        auto *cell = new QWidget(body);
        auto *pad = new QHBoxLayout(cell);
        pad->setContentsMargins(8, 6, 8, 6);
        pad->addWidget(e);
        pad->addStretch(1);
        grid->addWidget(cell, row, 1);
        return e;
    };
    // A percentage stored as an integer is shown without a decimal part, 5 as "5", and other
    // values go through the float formatting. A new factor starts at "0.0".
    QString pct_text = QStringLiteral("0.0");
    if (factor)
        pct_text = factor->porcentaje.is_int ? QString::number(factor->porcentaje.i)
                                             : py_float_repr(factor->porcentaje.d);
    label(QStringLiteral("Name:"), 0);
    name_ = entry(
        factor ? factor->nombre : QString(), QStringLiteral("e.g. Process Tolerance"), 0, "name_entry");
    label(QStringLiteral("Description:"), 1);
    desc_ = entry(factor ? factor->descripcion : QString(), QStringLiteral("brief description"), 1,
        "description_entry");
    label(QStringLiteral("Percentage (%):"), 2);
    pct_ = entry(pct_text, QStringLiteral("e.g. 4.76"), 2, "percentage_entry");

    auto *line_cell = new QWidget(body);
    auto *line_pad = new QVBoxLayout(line_cell);
    line_pad->setContentsMargins(0, 12, 0, 6);
    QFrame *line = filled_frame(line_cell, "border");
    line->setFixedHeight(1);
    line_pad->addWidget(line);
    grid->addWidget(line_cell, 3, 0, 1, 2);

    QLabel *applies = lbl(body, QStringLiteral("Applies to:"), 13, true);
    applies->setContentsMargins(0, 4, 0, 0);
    grid->addWidget(applies, 4, 0, Qt::AlignLeft | Qt::AlignTop);

    auto *scroll = new QScrollArea(body);
    scroll->setObjectName(QStringLiteral("scope_area"));
    scroll->setFocusPolicy(Qt::NoFocus); // Tab goes to its check boxes instead
    scroll->setFrameShape(QFrame::NoFrame);
    // The inner frame follows the width of the viewport, which suits an area without a horizontal
    // scroll bar.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFrame *inner = filled_frame(scroll, "surface");
    auto *stack = new QVBoxLayout(inner);
    // Each box padded 12 px x 4 px.
    stack->setContentsMargins(12, 4, 12, 4);
    stack->setSpacing(8);
    const auto &areas = store.areas();
    if (areas.empty()) {
        QLabel *none
            = lbl(inner, QStringLiteral("(no processes defined)"), 11, false, QStringLiteral("muted"));
        none->setObjectName(QStringLiteral("no_processes_label"));
        none->setContentsMargins(-2, 4, 0, 4); // 10 x 8 px from the frame's edge with the stack's margins
        stack->addWidget(none);
    }
    // Fills three parallel lists: the box, its process id and its state when shown. _save reads
    // them by the same index, so a box must be added to all three at once.
    for (const Area &a : areas) {
        auto *box = new QCheckBox(a.nombre, inner);
        QFont f = box->font();
        f.setPixelSize(12);
        box->setFont(f);
        QPalette p = box->palette();
        p.setColor(QPalette::WindowText, C(u"text"));
        p.setColor(QPalette::Highlight, C(u"accent"));
        box->setPalette(p);
        // Every box starts ticked for a new factor and for one with an empty scope, since both
        // mean every process. Otherwise only the listed processes are ticked.
        box->setChecked(!factor || factor->area_ids.isEmpty() || factor->area_ids.contains(a.id));
        stack->addWidget(box, 0, Qt::AlignLeft);
        boxes_.push_back(box);
        box_ids_ << a.id;
        shown_ticked_.push_back(box->isChecked());
    }
    stack->addStretch(1);
    scroll->setWidget(inner);
    scroll->viewport()->setAutoFillBackground(true);
    QPalette sp = scroll->viewport()->palette();
    sp.setColor(QPalette::Window, C(u"surface"));
    scroll->viewport()->setPalette(sp);
    detail::fast_scroll(scroll);
    grid->addWidget(scroll, 4, 1);
    grid->setColumnStretch(1, 1);
    // The row with the process list takes the spare height, so enlarging the dialog shows more
    // boxes.
    grid->setRowStretch(4, 1);
    place_content(this, body);
    name_->setFocus();
}

// Checks the name and then the percentage, works out the scope and stores the factor. Each failed
// check returns with the dialog still open and the typed values in place.
void FactorDialog::_save()
{
    // Surrounding blanks are dropped first, so a name made of spaces counts as empty.
    const QString name = name_->text().trimmed();
    if (name.isEmpty()) {
        prompts().error(this, QStringLiteral("Factor Name Required"),
            QStringLiteral("Enter a name for this adjustment factor before saving."));
        return;
    }
    double pct = 0.0;
    // Not-a-number and infinity read as numbers but would poison every labor figure.
    if (!parse_user_number(pct_->text(), &pct) || !std::isfinite(pct)) {
        prompts().error(this, QStringLiteral("Invalid Percentage"),
            QStringLiteral("Enter a valid number for the percentage (e.g. 4.76). Use a period or comma as "
                           "the decimal separator."));
        return;
    }
    QStringList ticked;
    bool scope_as_shown = true;
    for (size_t i = 0; i < boxes_.size(); ++i) {
        if (boxes_[i]->isChecked())
            ticked << box_ids_[qsizetype(i)];
        // Turns false at the first box that differs from its opening state and stays false for the
        // rest of the loop.
        scope_as_shown = scope_as_shown && boxes_[i]->isChecked() == shown_ticked_[i];
    }
    // Every process ticked means every process, also those created later.
    if (ticked.size() == qsizetype(boxes_.size()))
        ticked.clear();
    // Boxes left as they were keep the scope as stored: a list naming every process stays such a
    // list, and does not silently take in the processes made later.
    const int at = find_factor(store_.factores(), fid_);
    // Take processes A, B and C and a stored scope of [A, B, C]. All boxes start ticked, so an
    // untouched save has just cleared the list, and this line brings [A, B, C] back. It also keeps
    // stored ids that have no box in the dialog.
    if (scope_as_shown && at >= 0)
        ticked = store_.factores()[size_t(at)].area_ids;

    // A new factor has its id from the start: a Save retried after a failed autosave updates it.
    if (!edit_made(this, [&] { return doc_.upsert_factor(fid_, name, desc_->text(), pct, ticked); }))
        return;
    // Reached only after a successful edit; the signal goes out before the dialog closes.
    emit saved();
    close();
}

} // namespace tmu
