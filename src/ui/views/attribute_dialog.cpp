/*
 * Builds a modal form for typing a count per TMU variant in the active route slots of one part,
 * and hands the result to the document as one edit. Choosing a part runs _on_parte_change, which
 * sets current_id_, deletes the old widgets and builds tabs and cards anew from the store. The
 * cards of unselected tabs exist too: _select_tab only shows and hides them, so text typed under
 * one tab survives a visit to another. Typed values live in the line edits alone, and entries_
 * ties each edit to its slot, TMU and variant for _save. The bookkeeping lists hold raw pointers,
 * so they must be emptied whenever the widgets are deleted.
 */
#include "attribute_dialog.h"

#include "model/route.h"

#include "document/document.h"
#include "exchange/attributes_sheet.h"
#include "model/data_store.h"
#include "model/text.h"
#include "style/palette.h"
#include "ui/kit/bands.h"
#include "ui/kit/base_view.h"
#include "ui/kit/busy_cursor.h"
#include "ui/kit/factories.h"
#include "ui/kit/prompts.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tmu {

namespace {

    // A frame painted with rounded corners in a palette colour; cheaper than a style sheet per card.
    class CardFrame : public QFrame {
    public:
        // The palette key is turned into a colour once, here; painting uses the stored colour and
        // does not look the key up again.
        CardFrame(QWidget *parent, const char *fill_key, int radius)
            : QFrame(parent)
            , fill_(C(QString::fromLatin1(fill_key)))
            , radius_(radius)
        {
            setFrameShape(QFrame::NoFrame);
        }

    protected:
        // Replaces QFrame's painting entirely. The area outside the rounded corners is left
        // unpainted, so the parent's background shows there.
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(fill_);
            p.drawRoundedRect(rect(), radius_, radius_);
        }

    private:
        QColor fill_;
        int radius_;
    };

    // addLayout gives the new row to the column, so callers fill the returned pointer but must not
    // delete it.
    QHBoxLayout *row_in(QVBoxLayout *into, int left, int top, int right, int bottom)
    {
        auto *row = new QHBoxLayout();
        row->setContentsMargins(left, top, right, bottom);
        row->setSpacing(0);
        into->addLayout(row);
        return row;
    }

    // takeAt hands each item over to this function, which must delete it. A widget is deleted at
    // once, along with its children, so pointers to them dangle from here on. A nested layout is
    // its own item: it is emptied first and then freed by the final delete. A spacer has neither a
    // widget nor a layout, and only its item is freed.
    void clear_layout(QLayout *layout)
    {
        while (QLayoutItem *item = layout->takeAt(0)) {
            if (QWidget *w = item->widget())
                delete w;
            else if (QLayout *inner = item->layout())
                clear_layout(inner);
            delete item;
        }
    }

    void colour_tab(QPushButton *b, bool selected)
    {
        b->setProperty("tmu_fg", selected ? QStringLiteral("accent") : QStringLiteral("surface"));
        b->setProperty("tmu_hover", selected ? QStringLiteral("accent_h") : QStringLiteral("surface2"));
        b->setProperty("tmu_tc", selected ? QStringLiteral("white") : QStringLiteral("text"));
        // Dynamic properties select the kit's rules only after a re-polish.
        b->style()->unpolish(b);
        b->style()->polish(b);
    }

} // namespace

// The part passed in only picks the label first shown; its pointer is not kept. The document is
// held by reference, as is its store, so both must outlive the dialog.
AttributeDialog::AttributeDialog(QWidget *parent, Document &doc, const NumeroParte *parte)
    : ModalForm(parent, QStringLiteral("Assign Attributes"), 1040, 950, false)
    , doc_(doc)
    , store_(doc.store())
{
    belongs_to(doc);
    // Both callbacks read current_id_ and the part list when they are called, so the watch follows
    // the combo box to another part instead of staying with the one first opened.
    watches(
        doc, RecordKind::Part, [this] { return current_id_; },
        [this](const QString &id) {
            return std::any_of(store_.partes().begin(), store_.partes().end(),
                [&](const NumeroParte &p) { return p.id == id; });
        },
        QStringLiteral("The part number shown"));
    dialog_header(this, QStringLiteral("Assign Attributes"));
    dialog_footer(
        this, [this] { _save(); }, [this] { close(); });

    auto *body = new QFrame(this);
    fill_bg(body, "bg");
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(20, 12, 20, 12);
    col->setSpacing(0);

    // Part selection.
    auto *sel = new CardFrame(body, "surface", 8);
    auto *sel_row = new QHBoxLayout(sel);
    sel_row->setContentsMargins(16, 10, 16, 10);
    sel_row->setSpacing(0);
    sel_row->addWidget(lbl(sel, QStringLiteral("Part Number:"), 13, true));
    sel_row->addSpacing(12);
    QStringList labels;
    for (const NumeroParte &p : store_.partes())
        labels << parte_key_label(p);
    // With no part given, the first label is used, and labels has one entry per part, so front()
    // is valid there. In a project without parts the text stays empty, no part matches it, and the
    // dialog opens without tabs or cards.
    QString initial;
    if (parte)
        initial = parte_key_label(*parte);
    else if (!store_.partes().empty())
        initial = labels.front();
    parte_cmb_ = cmb(sel, labels, initial, 320, [this](const QString &picked) { _on_parte_change(picked); });
    parte_cmb_->setObjectName(QStringLiteral("parte_combo"));
    sel_row->addWidget(parte_cmb_);
    sel_row->addStretch(1);
    col->addWidget(sel);
    col->addSpacing(6);

    // Routing: the tab strip of resources.
    auto *routing = new QHBoxLayout();
    routing->setContentsMargins(0, 0, 0, 0);
    routing->setSpacing(0);
    QLabel *routing_lbl = lbl(body, QStringLiteral("Routing:"), 12, true, QStringLiteral("muted"));
    routing_lbl->setContentsMargins(0, 6, 0, 0);
    routing->addWidget(routing_lbl, 0, Qt::AlignTop);
    routing->addSpacing(8);
    auto *tab_area = new QScrollArea(body);
    tab_area->setObjectName(QStringLiteral("tab_strip"));
    // The areas are no Tab stops of their own (they show no focus); their buttons and entries are.
    tab_area->setFocusPolicy(Qt::NoFocus);
    tab_area->setFrameShape(QFrame::NoFrame);
    // The tabs are 28 px high and aligned to the top, which leaves 12 px below them where the
    // horizontal scroll bar can appear.
    tab_area->setFixedHeight(40);
    tab_area->setWidgetResizable(true);
    tab_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tab_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    fill_bg(tab_area->viewport(), "bg");
    tab_inner_ = new QWidget();
    fill_bg(tab_inner_, "bg");
    tab_layout_ = new QHBoxLayout(tab_inner_);
    tab_layout_->setContentsMargins(0, 0, 0, 0);
    tab_layout_->setSpacing(6);
    tab_layout_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The scroll area takes ownership of the parentless inner widget. Qt wants the widget's layout
    // installed before this call, or the contents may not show.
    tab_area->setWidget(tab_inner_);
    detail::fast_scroll(tab_area, 5, Qt::Horizontal);
    routing->addWidget(tab_area, 1);
    col->addLayout(routing);
    col->addSpacing(8);

    // The cards of the route slots.
    card_area_ = new QScrollArea(body);
    card_area_->setObjectName(QStringLiteral("card_area"));
    card_area_->setFocusPolicy(Qt::NoFocus);
    card_area_->setFrameShape(QFrame::NoFrame);
    card_area_->setWidgetResizable(true);
    card_area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fill_bg(card_area_->viewport(), "bg");
    card_inner_ = new QWidget();
    fill_bg(card_inner_, "bg");
    card_layout_ = new QVBoxLayout(card_inner_);
    // Hidden cards take no room, and the spacing between them goes too.
    card_layout_->setContentsMargins(2, 0, 2, 10);
    card_layout_->setSpacing(10);
    card_layout_->setAlignment(Qt::AlignTop);
    card_area_->setWidget(card_inner_);
    detail::fast_scroll(card_area_);
    col->addWidget(card_area_, 1);

    place_content(this, body);
    // The first fill comes last because it reads the combo box and adds to both layouts. dirty_ is
    // still false, so it cannot raise the discard prompt.
    _on_parte_change();
}

// entries_ can be walked here because _clear_cards empties it in the same call that deletes the
// edits. Without the disconnect, a text change during teardown would write to dirty_ after its
// lifetime.
AttributeDialog::~AttributeDialog()
{
    // The entries are destroyed after the members they report to.
    for (const SlotEntries &se : entries_)
        for (const TmuEntries &t : se.tmus)
            for (const auto &v : t.variants)
                disconnect(v.second, nullptr, this, nullptr);
}

// Buttons come in the order of groups_. The pointers hold only until the next rebuild deletes the
// tabs.
std::vector<QPushButton *> AttributeDialog::tab_buttons() const
{
    std::vector<QPushButton *> out;
    for (const auto &t : tabs_)
        out.push_back(t.second);
    return out;
}

QWidget *AttributeDialog::tab_strip() const
{
    return tab_inner_;
}

// Both ids are compared because one area may have slots under several resource keys. A hidden card
// is found as well.
QFrame *AttributeDialog::card(const QString &area_id, const QString &recurso_key) const
{
    for (const Card &c : cards_)
        if (c.slot.area_id == area_id && c.slot.recurso_key == recurso_key)
            return c.frame;
    return nullptr;
}

// A slot whose area has no TMU never gets a record in entries_, so it yields nullptr here even
// though card() finds its frame.
QLineEdit *AttributeDialog::entry(
    const QString &area_id, const QString &recurso_key, const QString &tmu_id, const QString &variante) const
{
    for (const SlotEntries &se : entries_) {
        if (se.slot.area_id != area_id || se.slot.recurso_key != recurso_key)
            continue;
        for (const TmuEntries &t : se.tmus)
            if (t.tmu_id == tmu_id)
                for (const auto &v : t.variants)
                    if (v.first == variante)
                        return v.second;
    }
    return nullptr;
}

// Deleting the widgets leaves the pointers in these lists dangling until they are cleared, so
// nothing that reads the lists may run in between.
void AttributeDialog::_clear_cards()
{
    clear_layout(tab_layout_);
    clear_layout(card_layout_);
    entries_.clear();
    cards_.clear();
    tabs_.clear();
    groups_.clear();
    selected_key_.reset();
}

// The argument is ignored and the label is read from the combo box, which lets the constructor
// call this without one.
void AttributeDialog::_on_parte_change(const QString &)
{
    const QString label = parte_cmb_->currentText();
    const NumeroParte *shown = current();
    // The prompt needs typed changes, a part that still exists and a different label. If the shown
    // part has been deleted, the switch goes ahead without asking.
    if (dirty_ && shown && label != parte_key_label(*shown)) {
        if (!confirm_dialog(this, QStringLiteral("Unsaved Changes"),
                QStringLiteral("Switching Part Number will discard the quantities you just entered for "
                               "the current part (not saved yet).\n\nDiscard them and continue?"),
                PromptIcon::Warning)) {
            // The combo box already shows the new label, so refusing means putting the old one
            // back. This has to come before current_id_, dirty_ and the cards are changed below.
            parte_cmb_->setCurrentText(parte_key_label(*shown));
            return;
        }
    }

    dirty_ = false;
    // Cleared before the search so that a label matching no part leaves no part selected, not the
    // previous one. If labels are equal, the first part in store order is taken.
    current_id_.clear();
    for (const NumeroParte &p : store_.partes())
        if (parte_key_label(p) == label) {
            current_id_ = p.id;
            break;
        }
    // Runs before the check for a missing part, so an unmatched label empties the dialog and does
    // not leave another part's entries on screen.
    _clear_cards();
    const NumeroParte *part = current();
    if (!part)
        return;

    // Slots are kept as ids, not as pointers into the store, so the cards stay identifiable after
    // the store's records move.
    std::vector<SlotRef> active;
    for_each_active_slot(
        *part, store_.areas(), [&](const Area &a, const QString &key, const ParteAreaAtrib &) {
            active.push_back(SlotRef { a.id, key });
        });

    if (active.empty()) {
        tab_layout_->addWidget(lbl(tab_inner_,
            QStringLiteral("(no routing \u2014 activate processes in 'Part Numbers & Routing')"), 12, false,
            QStringLiteral("muted")));
        QLabel *none = lbl(card_inner_,
            QStringLiteral("This part has no active processes.\nConfigure routing in 'Part Numbers & "
                           "Routing'."),
            12, false, QStringLiteral("muted"));
        none->setAlignment(Qt::AlignCenter);
        none->setContentsMargins(0, 30, 0, 30);
        card_layout_->addWidget(none);
        return;
    }

    groups_ = detail::group_by_recurso<SlotRef>(
        store_, active, [](const SlotRef &s) { return slot_recurso_ids(s.recurso_key); });
    for (const auto &g : groups_) {
        // Copied because the button's callback outlives this loop, and g refers into groups_,
        // which the next rebuild clears.
        const QString key = g.recurso_key;
        QPushButton *b = btn(
            tab_inner_, g.nombre, [this, key] { _select_tab(key); }, 60, QStringLiteral("surface"),
            QStringLiteral("surface2"), QStringLiteral("text"), 12);
        QFont f = b->font();
        f.setBold(true);
        b->setFont(f);
        b->setFixedHeight(28);
        // Measured with the bold font set above, since the regular one could give too small a
        // width. A name 52 px wide gets an 80 px tab, whatever width was passed to btn.
        b->setFixedWidth(QFontMetrics(f).horizontalAdvance(g.nombre) + 28);
        b->setObjectName(QStringLiteral("tab_button"));
        tab_layout_->addWidget(b);
        tabs_.emplace_back(key, b);
    }

    // Cards are built for the slots of every tab up front and start hidden; _select_tab then
    // reveals those of the first group. A slot whose area is not in the store gets no card.
    for (const SlotRef &s : active)
        if (const Area *a = store_.get_area(s.area_id)) {
            QFrame *c = _build_area_card(*a, s.recurso_key);
            c->hide();
            card_layout_->addWidget(c);
            cards_.push_back(Card { s, c });
        }
    card_layout_->addStretch(1);
    reorder_tabs(); // the new tabs and entries were made after the footer

    if (!groups_.empty())
        _select_tab(groups_.front().recurso_key);
}

// Needs current_id_ to be set already, as the starting counts come from current(). It also appends
// to entries_, so calling it twice for one slot would record that slot twice. The caller places
// the returned card in the layout.
QFrame *AttributeDialog::_build_area_card(const Area &area, const QString &recurso_key)
{
    // Stands in when the part has no record for this slot, so the code below can read slot without
    // null checks and each count starts at 0.
    const ParteAreaAtrib empty_slot;
    const ParteAreaAtrib *slot = nullptr;
    const NumeroParte *part = current();
    if (part)
        if (const AreaSlots *slots_of_area = part->areas.get(area.id))
            slot = slots_of_area->get(recurso_key);
    if (!slot)
        slot = &empty_slot;

    auto *card = new CardFrame(card_inner_, "surface", 8);
    card->setObjectName(QStringLiteral("area_card"));
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto *title = new QFrame(card);
    fill_bg(title, "header");
    title->setFixedHeight(30);
    auto *title_row = new QHBoxLayout(title);
    title_row->setContentsMargins(14, 5, 14, 5);
    title_row->addWidget(lbl(title, area.nombre, 12, true, QStringLiteral("header_text")));
    title_row->addStretch(1);
    col->addWidget(title);

    // Returns before anything is added to entries_, so _save leaves this slot out of the counts it
    // submits.
    if (area.variables.empty()) {
        QLabel *none = lbl(card, QStringLiteral("(no TMU defined)"), 11, false, QStringLiteral("muted"));
        none->setContentsMargins(14, 10, 14, 10);
        col->addWidget(none);
        col->addSpacing(4);
        return card;
    }

    SlotEntries se { SlotRef { area.id, recurso_key }, {} };
    for (const VarDef &v : area.variables) {
        QHBoxLayout *line = row_in(col, 14, 10, 14, 4);
        line->addWidget(lbl(card, v.nombre, 12, true));
        if (!v.unidad.isEmpty()) {
            line->addSpacing(6);
            line->addWidget(
                lbl(card, QStringLiteral("(%1)").arg(v.unidad), 11, false, QStringLiteral("muted")));
        }
        line->addStretch(1);

        TmuEntries te { v.id, {} };
        // Only the notice is added here; the TMU is still recorded below with no variants, and
        // _save submits an empty set of counts for it.
        if (v.variantes.isEmpty()) {
            QHBoxLayout *r = row_in(col, 28, 0, 0, 6);
            r->addWidget(
                lbl(card, QStringLiteral("(no variants defined)"), 11, false, QStringLiteral("muted")));
            r->addStretch(1);
        }
        const VariantCounts *counts = slot->vars.get(v.id);
        const QString unit = v.unidad.isEmpty() ? QStringLiteral("veces") : v.unidad;
        for (const QString &variant : v.variantes) {
            QHBoxLayout *wrap = row_in(col, 28, 0, 28, 4);
            auto *row = new CardFrame(card, "surface2", 6);
            auto *rl = new QHBoxLayout(row);
            rl->setContentsMargins(14, 0, 14, 0);
            rl->setSpacing(0);
            QLabel *name = lbl(row, variant, 12, false, QStringLiteral("text"));
            name->setContentsMargins(0, 7, 0, 7);
            rl->addWidget(name);
            rl->addStretch(1);
            const double *c = counts ? counts->get(variant) : nullptr;
            QLineEdit *e = inp(row, attr_count_text(c ? *c : 0.0), 80, QStringLiteral("0"));
            e->setObjectName(QStringLiteral("count_entry"));
            rl->addSpacing(4);
            rl->addWidget(e);
            rl->addSpacing(6);
            rl->addWidget(lbl(row, unit, 11, false, QStringLiteral("muted")));
            // The row fits the taller of the name and the entry plus 8 px. With hints of 30 and 28
            // it is max(30, 36) = 36.
            row->setMinimumHeight(std::max(name->sizeHint().height(), e->sizeHint().height() + 8));
            // Connected after the entry got its stored count, so filling the form does not mark it
            // dirty. Typing a value and then restoring it still does.
            connect(e, &QLineEdit::textChanged, this, [this] { dirty_ = true; });
            wrap->addWidget(row);
            te.variants.emplace_back(variant, e);
        }
        se.tmus.push_back(std::move(te));
    }
    col->addSpacing(6);
    entries_.push_back(std::move(se));
    return card;
}

// Changes only colours and visibility, never the entries. A key without a group deselects every
// tab and hides every card.
void AttributeDialog::_select_tab(const QString &key)
{
    selected_key_ = key;
    for (const auto &[k, b] : tabs_)
        colour_tab(b, k == key);
    const RecursoGroup<SlotRef> *group = nullptr;
    for (const auto &g : groups_)
        if (g.recurso_key == key)
            group = &g;
    // Membership in the group's items decides, not a comparison of the slot's key with the tab's.
    // If the group lists (A1, R1) and (A2, R1), those two cards show and one for (A3, R2) is
    // hidden.
    for (const Card &c : cards_) {
        bool shown = false;
        if (group)
            for (const SlotRef &s : group->items)
                if (s.area_id == c.slot.area_id && s.recurso_key == c.slot.recurso_key)
                    shown = true;
        c.frame->setVisible(shown);
    }
    // The new tab's cards can be shorter than the last one's, so the view starts again from the
    // top.
    card_area_->verticalScrollBar()->setValue(0);
}

// Searches the store on each call and returns a pointer into its list. Use it at once and do not
// keep it across an edit, which may move or remove the part.
const NumeroParte *AttributeDialog::current() const
{
    if (current_id_.isEmpty())
        return nullptr;
    for (const NumeroParte &p : store_.partes())
        if (p.id == current_id_)
            return &p;
    return nullptr;
}

void AttributeDialog::_save()
{
    const QString part_id = current_id_;
    // If the part has gone from the store, nothing is submitted and the dialog stays open.
    if (!current())
        return;
    std::vector<SlotCountsForm> counts;
    // Goes through the entries under hidden tabs too, not just the cards in view. Zeros are
    // submitted like other values, so blanking an entry replaces its old count with 0.
    for (const SlotEntries &se : entries_) {
        SlotVars vars;
        for (const TmuEntries &t : se.tmus) {
            VariantCounts c;
            for (const auto &[variant, edit] : t.variants) {
                double v = 0;
                // Junk, blanks and the words "nan" / "inf" all count as 0.
                if (!parse_user_number(edit->text(), &v) || !std::isfinite(v))
                    v = 0;
                c.set(variant, v);
            }
            vars.set(t.tmu_id, std::move(c));
        }
        counts.push_back({ se.slot.area_id, se.slot.recurso_key, std::move(vars) });
    }
    // When the edit does not go through, the dialog stays open with the typed text intact, and
    // saved() is not emitted.
    if (!edit_made(this, [&] { return doc_.set_part_counts(part_id, counts); }))
        return;
    emit saved();
    close();
}

} // namespace tmu
