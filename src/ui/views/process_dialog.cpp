/*
 * Edits one process: its name, the resources it applies to and a list of TMU cards with their
 * flags and variants. The constructor fills the widgets from a stored Area or leaves them blank
 * for a new process. From then on var_rows_ holds the cards in their current order, and the
 * numbering, the layout and saving all follow that order. Adding or deleting a card changes only
 * the dialog. _save() gathers the widgets into a ProcessForm, has the document check it, asks
 * about renamed variants and then hands everything over as one upsert.
 */
#include "process_dialog.h"

#include "tmu_sequence_dialog.h"

#include "document/document.h"
#include "model/data_store.h"
#include "model/records.h"
#include "model/text.h"
#include "style/palette.h"
#include "ui/kit/bands.h"
#include "ui/kit/base_view.h"
#include "ui/kit/busy_cursor.h"
#include "ui/kit/factories.h"
#include "ui/kit/prompts.h"
#include "ui/kit/tmu_application.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace tmu {

namespace {

    // A check box coloured through its palette: the mark in box_key, hover ring in hover_key.
    QCheckBox *check(QWidget *parent, const QString &text, const char *box_key, const char *hover_key,
        const char *text_key, int size, bool checked)
    {
        auto *box = new QCheckBox(text, parent);
        QFont f = box->font();
        f.setPixelSize(size);
        box->setFont(f);
        QPalette p = box->palette();
        p.setColor(QPalette::Text, C(QString::fromLatin1(box_key)));
        p.setColor(QPalette::Highlight, C(QString::fromLatin1(hover_key)));
        p.setColor(QPalette::WindowText, C(QString::fromLatin1(text_key)));
        box->setPalette(p);
        box->setChecked(checked);
        return box;
    }

    // The keys that press a button (Space, Return) on a card's Delete run on_key instead: a key hit
    // while tabbing through a card must not drop what was typed in it unasked. A click deletes at
    // once, as it always did.
    class KeyedDelete : public QObject {
    public:
        // The filter is a child of the button, which deletes it along with itself, so the caller
        // can create it with new and keep no pointer.
        KeyedDelete(QPushButton *button, std::function<void()> on_key)
            : QObject(button)
            , on_key_(std::move(on_key))
        {
            button->installEventFilter(this);
        }

        // Returning true keeps the key press from the button, which therefore never goes down; the
        // release of Space that follows passes through and clicks nothing. Other keys, Tab among
        // them, and other kinds of event go on as usual.
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() != QEvent::KeyPress)
                return false;
            auto *key = static_cast<QKeyEvent *>(event);
            switch (key->key()) {
            case Qt::Key_Space:
            case Qt::Key_Select:
            case Qt::Key_Return:
            case Qt::Key_Enter:
                break;
            default:
                return false;
            }
            // A held key sends repeated presses. Only the first runs on_key_, so holding Space
            // asks once, and the repeats are swallowed as well so that they cannot press the
            // button.
            if (!key->isAutoRepeat())
                run_guarded(on_key_);
            return true;
        }

    private:
        std::function<void()> on_key_;
    };

    // The new row belongs to the layout it is added to, so callers only fill it. The side margin
    // applies to both left and right.
    QHBoxLayout *row_layout(QVBoxLayout *into, int side, int above, int below)
    {
        auto *row = new QHBoxLayout();
        row->setContentsMargins(side, above, side, below);
        row->setSpacing(0);
        into->addLayout(row);
        return row;
    }

} // namespace

// The fill colour is looked up once, here, and paintEvent() uses the stored value each time.
RoundedFrame::RoundedFrame(QWidget *parent, const QString &fill_key, int radius)
    : QFrame(parent)
    , fill_(C(fill_key))
    , radius_(radius)
{
    setFrameShape(QFrame::NoFrame);
}

// Draws the whole look of the frame itself and does not call the base class. Only the rounded
// shape is filled, so the corners outside it show what lies behind.
void RoundedFrame::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill_);
    p.drawRoundedRect(rect(), radius_, radius_);
}

// A card whose name field has not been made yet reads as one without a name.
QString TmuCard::name_text() const
{
    return nombre ? nombre->text() : QString();
}

ProcessDialog::ProcessDialog(QWidget *parent, Document &doc, const Area *area)
    : ModalForm(parent, QStringLiteral("Process"), 980, 980, true)
    , doc_(doc)
    , store_(doc.store())
{
    setMinimumSize(700, 560);
    belongs_to(doc);
    // Only the id is kept, not the pointer: the store may change while the dialog is open, so
    // saving looks the record up again. For a new process area_id_ stays empty and there is no
    // stored record to watch.
    if (area) {
        area_id_ = area->id;
        watches(
            doc, RecordKind::Process, [this] { return area_id_.value_or(QString()); },
            [this](const QString &id) { return store_.get_area(id) != nullptr; },
            QStringLiteral("Process \"%1\"").arg(area->nombre));
    }

    dialog_header(this, area ? QStringLiteral("Edit Process") : QStringLiteral("New Process"));
    dialog_footer(
        this, [this] { _save(); }, [this] { close(); });

    auto *body = new QWidget(this);
    fill_bg(body, "bg");
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(20, 14, 20, 14);
    col->setSpacing(0);

    // Name card.
    auto *name_card = new RoundedFrame(body, QStringLiteral("surface"), 8);
    auto *name_row = new QHBoxLayout(name_card);
    name_row->setContentsMargins(16, 12, 16, 12);
    name_row->setSpacing(12);
    name_row->addWidget(lbl(name_card, QStringLiteral("Process Name:"), 13, true));
    name_ = inp(name_card, area ? area->nombre : QString(), 400, QStringLiteral("e.g. BENDING"));
    name_->setObjectName(QStringLiteral("process_name"));
    name_row->addWidget(name_);
    name_row->addStretch(1);
    col->addWidget(name_card);
    col->addSpacing(12);

    // Resources card.
    auto *res_card = new RoundedFrame(body, QStringLiteral("surface"), 8);
    auto *res_col = new QVBoxLayout(res_card);
    res_col->setContentsMargins(16, 12, 16, 12);
    res_col->setSpacing(0);
    res_col->addWidget(lbl(res_card, QStringLiteral("Applies to Resources:"), 13, true));
    const auto &recursos = store_.recursos();
    if (recursos.empty()) {
        res_col->addSpacing(6);
        QLabel *none = lbl(res_card,
            QStringLiteral("  (no resources defined \u2014 add them in Configuration \u25B8 Resources)"), 11,
            false, QStringLiteral("muted"));
        none->setContentsMargins(10, 0, 0, 0);
        res_col->addWidget(none);
    } else {
        res_col->addSpacing(8);
        auto *grid = new QGridLayout();
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(14);
        grid->setVerticalSpacing(6);
        for (std::size_t i = 0; i < recursos.size(); ++i) {
            const Recurso &r = recursos[i];
            const bool ticked = area && area->recurso_ids.contains(r.id);
            // "&" would mark a shortcut in a check box's text.
            QString shown = r.nombre;
            shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
            QCheckBox *box = check(res_card, shown, "accent", "accent_h", "text", 12, ticked);
            // _save() reads the id back from this property. The text could not serve for that,
            // since its "&" characters have been doubled for display.
            box->setProperty("recurso_id", r.id);
            // Five boxes to a row: the one at index 7 lands in row 1, column 2, counting from 0.
            grid->addWidget(box, int(i / 5), int(i % 5), Qt::AlignLeft);
            resource_boxes_.push_back(box);
        }
        // The boxes fill columns 0 to 4. The empty column 5 takes the spare width, which keeps
        // them together at the left.
        grid->setColumnStretch(5, 1);
        res_col->addLayout(grid);
    }
    col->addWidget(res_card);
    col->addSpacing(12);

    // Section title.
    auto *title_row = new QHBoxLayout();
    title_row->setContentsMargins(0, 0, 0, 0);
    title_row->setSpacing(10);
    title_row->addWidget(lbl(body, QStringLiteral("TMU & Variants"), 13, true, QStringLiteral("accent")));
    title_row->addWidget(lbl(body, QStringLiteral("Each TMU can have multiple possible variants."), 11, false,
        QStringLiteral("muted")));
    title_row->addStretch(1);
    col->addLayout(title_row);
    col->addSpacing(6);

    // The cards.
    scroll_ = new QScrollArea(body);
    scroll_->setObjectName(QStringLiteral("tmu_cards"));
    // No Tab stop of its own: it would show no focus. Tab reaches the cards' fields and scrolls.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fill_bg(scroll_->viewport(), "bg");
    card_host_ = new QWidget();
    fill_bg(card_host_, "bg");
    card_stack_ = new QVBoxLayout(card_host_);
    card_stack_->setContentsMargins(2, 0, 2, 0);
    card_stack_->setSpacing(8);
    card_stack_->addStretch(1);
    scroll_->setWidget(card_host_);
    detail::fast_scroll(scroll_, 5);
    col->addWidget(scroll_, 1);
    col->addSpacing(10);

    auto *buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    add_tmu_ = btn(
        body, QStringLiteral("+ Add TMU"), [this] { _on_click_add_tmu(); }, 160, QStringLiteral("success"),
        QStringLiteral("success_h"));
    add_tmu_->setObjectName(QStringLiteral("add_tmu_button"));
    sequence_ = btn(
        body, QStringLiteral("\u2195  TMU Sequence"), [this] { _open_sequence_dialog(); }, 160);
    sequence_->setObjectName(QStringLiteral("sequence_button"));
    buttons->addWidget(add_tmu_);
    buttons->addWidget(sequence_);
    buttons->addStretch(1);
    col->addLayout(buttons);

    place_content(this, body);

    // Passing each stored id along is what later ties a card to its variable, even after a new
    // name or a new place in the order. This runs last because _add_variable() needs the card host
    // and its layout.
    if (area)
        for (const VarDef &v : area->variables)
            _add_variable(v.nombre, v.variantes, v.unidad, v.is_setup, v.is_divisor, v.id);
}

ProcessDialog::~ProcessDialog() = default;

// Builds one card, appends it to var_rows_ and lets _renumber_cards() put it on screen. An empty
// var_id marks a TMU that is not stored yet; _save() gives it an id. The returned pointer is good
// only while var_rows_ holds the card.
TmuCard *ProcessDialog::_add_variable(const QString &nombre, const QStringList &variantes,
    const QString &unidad, bool is_setup, bool is_divisor, const std::optional<QString> &var_id)
{
    auto card = std::make_unique<TmuCard>();
    // The button handlers below capture this address and not a position. Moving the unique_ptr
    // into the list, or within it, leaves the card where it is in memory, so the address holds
    // through any reordering until the card is erased.
    TmuCard *c = card.get();
    c->var_id = var_id;
    c->frame = new RoundedFrame(card_host_, QStringLiteral("surface"), 8);
    c->frame->setObjectName(QStringLiteral("tmu_card"));
    auto *col = new QVBoxLayout(c->frame);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto *strip = new QFrame(c->frame);
    strip->setFixedHeight(30);
    fill_bg(strip, "surface2");
    auto *strip_row = new QHBoxLayout(strip);
    strip_row->setContentsMargins(12, 0, 8, 0);
    strip_row->setSpacing(0);
    c->header = lbl(strip, QString(), 14, true, QStringLiteral("accent"));
    c->header->setObjectName(QStringLiteral("card_header"));
    strip_row->addWidget(c->header);
    strip_row->addStretch(1);
    c->delete_button = btn(
        strip, QStringLiteral("\u2715 Delete"), [this, c] { _delete_card(c); }, 90, QStringLiteral("danger"),
        QStringLiteral("danger_h"), QStringLiteral("white"), 11);
    c->delete_button->setObjectName(QStringLiteral("delete_card_button"));
    new KeyedDelete(c->delete_button, [this, c] { _ask_delete_card(c); });
    strip_row->addWidget(c->delete_button);
    col->addWidget(strip);

    QHBoxLayout *fields = row_layout(col, 14, 10, 2);
    fields->addWidget(lbl(c->frame, QStringLiteral("Name:"), 12, false, QStringLiteral("muted")));
    fields->addSpacing(6);
    c->nombre = inp(c->frame, nombre, 320, QStringLiteral("e.g. Machine"));
    c->nombre->setObjectName(QStringLiteral("tmu_name"));
    fields->addWidget(c->nombre);
    fields->addSpacing(20);
    fields->addWidget(lbl(c->frame, QStringLiteral("Unit:"), 12, false, QStringLiteral("muted")));
    fields->addSpacing(6);
    c->unidad = cmb(c->frame, store_.get_unidades(), unidad, 150);
    c->unidad->setObjectName(QStringLiteral("tmu_unit"));
    fields->addWidget(c->unidad);
    fields->addStretch(1);

    QHBoxLayout *flags = row_layout(col, 14, 0, 6);
    c->is_setup = check(c->frame, QStringLiteral("SETUP"), "danger", "danger_h", "muted", 10, is_setup);
    c->is_setup->setObjectName(QStringLiteral("setup_flag"));
    c->is_divisor = check(
        c->frame, QStringLiteral("Varias piezas por Unidad"), "accent", "accent_h", "muted", 10, is_divisor);
    c->is_divisor->setObjectName(QStringLiteral("divisor_flag"));
    flags->addWidget(c->is_setup);
    flags->addSpacing(24);
    flags->addWidget(c->is_divisor);
    flags->addStretch(1);

    QHBoxLayout *labels = row_layout(col, 14, 4, 2);
    labels->addWidget(lbl(c->frame, QStringLiteral("Variants:"), 12, false, QStringLiteral("muted")));
    labels->addSpacing(6);
    labels->addWidget(lbl(c->frame, QStringLiteral("\u2193"), 13, false, QStringLiteral("accent")));
    labels->addStretch(1);

    c->variant_stack = new QVBoxLayout();
    c->variant_stack->setContentsMargins(14, 0, 14, 0);
    c->variant_stack->setSpacing(0);
    col->addLayout(c->variant_stack);

    QHBoxLayout *add_row = row_layout(col, 14, 0, 12);
    c->add_variant_button = btn(
        c->frame, QStringLiteral("+ Variant"), [this, c] { _add_variante(c); }, 120, QString(), QString(),
        QStringLiteral("white"), 12);
    c->add_variant_button->setObjectName(QStringLiteral("add_variant_button"));
    add_row->addWidget(c->add_variant_button);
    add_row->addStretch(1);

    // The stored variants go in first and in stored order, because _handle_variant_renames() pairs
    // fields with stored variants by position.
    for (const QString &v : variantes)
        _add_variante(c, v);

    // After this move the local pointer is empty, so only c can be returned.
    var_rows_.push_back(std::move(card));
    _renumber_cards();
    return c;
}

QLineEdit *ProcessDialog::_add_variante(TmuCard *card, const QString &value)
{
    QLineEdit *e = inp(card->frame, value, 420, QStringLiteral("variant"));
    e->setObjectName(QStringLiteral("variant"));
    // Stretches across the card, never narrower than 420 px.
    e->setMinimumWidth(420);
    e->setMaximumWidth(QWIDGETSIZE_MAX);
    card->variant_stack->addWidget(e);
    card->variant_stack->addSpacing(6);
    // Fields are appended here, and clearing one leaves it in place. So field i of a stored card
    // goes on standing for stored variant i, which the rename check depends on.
    card->variantes.push_back(e);
    reorder_tabs(); // made after the card's "+ Variant", shown above it
    return e;
}

void ProcessDialog::_ask_delete_card(TmuCard *card)
{
    auto it
        = std::find_if(var_rows_.begin(), var_rows_.end(), [card](const auto &c) { return c.get() == card; });
    if (it == var_rows_.end())
        return;
    // A card with a stored id counts as holding something even when its fields have been emptied,
    // because saving without it takes a stored TMU away. A new card that is blank throughout is
    // deleted without a question.
    bool holds = card->var_id.has_value() || !card->name_text().trimmed().isEmpty()
        || !card->unidad->currentText().trimmed().isEmpty() || card->is_setup->isChecked()
        || card->is_divisor->isChecked();
    for (QLineEdit *e : card->variantes)
        holds = holds || !e->text().trimmed().isEmpty();
    if (holds) {
        // Counted from 1 to match the card's header: the third card is at offset 2 and is called
        // "TMU 3".
        const int n = int(it - var_rows_.begin()) + 1;
        const QString name = card->name_text().trimmed();
        const QString what = name.isEmpty() ? QStringLiteral("TMU %1").arg(n)
                                            : QStringLiteral("TMU %1 \"%2\"").arg(n).arg(name);
        if (!confirm_dialog(this, QStringLiteral("Delete TMU"),
                QStringLiteral(
                    "Delete %1 and its variants?\n\nThe process loses it when this dialog is saved.")
                    .arg(what)))
            return;
    }
    _delete_card(card);
}

void ProcessDialog::_delete_card(TmuCard *card)
{
    // A card that is no longer in the list is ignored, so a second request for the same card does
    // nothing. The card is not dereferenced before this test.
    auto it
        = std::find_if(var_rows_.begin(), var_rows_.end(), [card](const auto &c) { return c.get() == card; });
    if (it == var_rows_.end())
        return;
    // Focus inside the card goes to the next card's name (the previous one's after the last),
    // never on to the next card's Delete, where one more Space would delete that card too.
    if (QWidget *f = focusWidget(); f && card->frame->isAncestorOf(f)) {
        // With cards 1, 2 and 3, deleting 2 moves the focus to 3, and deleting 3 moves it to 2.
        // When the only card goes, it lands on "+ Add TMU". This has to come before hide(),
        // because Qt passes the focus along the tab order when a focused widget is hidden.
        QWidget *to = add_tmu_;
        if (it + 1 != var_rows_.end())
            to = (*(it + 1))->nombre;
        else if (it != var_rows_.begin())
            to = (*(it - 1))->nombre;
        to->setFocus(Qt::OtherFocusReason);
    }
    // The click that asked for this runs inside the card: destroy it once that has returned.
    card->frame->hide();
    card->frame->deleteLater();
    // Frees the TmuCard record at once, while its frame, already hidden, waits for the event loop.
    // The neighbours had to be read before this, since erasing invalidates the iterator.
    // Renumbering then closes the gap in the headers.
    var_rows_.erase(it);
    _renumber_cards();
}

void ProcessDialog::_on_click_add_tmu()
{
    // Shown and scrolled to at once, within the click: a scroll that came later could take the
    // view away from wherever the user has gone by then (a Tab, a wheel turn).
    _add_variable()->frame->show();
    _scroll_to_bottom();
}

void ProcessDialog::_scroll_to_bottom()
{
    if (!scroll_)
        return;
    // The new card may not be laid out yet; settle the layout so the maximum includes it.
    card_host_->adjustSize();
    if (QScrollBar *bar = scroll_->verticalScrollBar())
        bar->setValue(bar->maximum());
}

void ProcessDialog::_open_sequence_dialog()
{
    if (var_rows_.size() < 2) {
        prompts().info(this, QStringLiteral("TMU Sequence"),
            QStringLiteral("Add at least two TMUs before reordering their sequence."));
        return;
    }
    // The dialog is given this list of cards and a callback. When it calls back, the frames are
    // stacked again and the headers renumbered to match the order the list has then.
    auto *dlg = new TmuSequenceDialog(this, var_rows_, [this] { _renumber_cards(); });
    dlg->show();
}

void ProcessDialog::_renumber_cards()
{
    // Re-stack the same frames in list order; their contents stay as typed.
    while (card_stack_->count() > 0) {
        // takeAt() gives up only the layout item. Deleting that leaves the frame alive as a child
        // of card_host_, so it can be added again below. The stretch at the end is removed in the
        // same way.
        QLayoutItem *item = card_stack_->takeAt(0);
        delete item;
    }
    int n = 0;
    for (const auto &card : var_rows_) {
        card_stack_->addWidget(card->frame);
        card->header->setText(QStringLiteral("TMU %1").arg(++n));
    }
    // Takes the leftover height, so that a few cards stay at the top and are not spread over the
    // whole area. It must follow the last card, which is why it is added anew each time.
    card_stack_->addStretch(1);
    // Tab order follows the order in which widgets were made unless it is set, so it has to be
    // redone whenever the frames change places.
    reorder_tabs();
}

void ProcessDialog::_save()
{
    ProcessForm form;
    // A new process uses the same member on each attempt, so one that was refused and is saved
    // again keeps its id.
    form.id = area_id_.value_or(new_id_);
    form.nombre = name_->text();
    for (const auto &card : var_rows_) {
        const QString n = card->nombre->text().trimmed();
        const QString u = card->unidad->currentText().trimmed();
        QStringList vs;
        // Blank fields are dropped, so emptying a field is how a variant is removed: "A", "" and
        // "B" are saved as "A" and "B". Positions in vs can therefore differ from those of the
        // fields.
        for (QLineEdit *e : card->variantes) {
            const QString t = e->text().trimmed();
            if (!t.isEmpty())
                vs << t;
        }
        const bool setup = card->is_setup->isChecked();
        const bool divisor = card->is_divisor->isChecked();
        // A card left wholly blank is no TMU; one with only its name missing is refused.
        if (n.isEmpty() && u.isEmpty() && vs.isEmpty() && !setup && !divisor)
            continue;
        VarDef v;
        // A stored TMU keeps its id whatever it is called now, so a new name does not turn it into
        // a different variable. Only a card that was never stored gets a fresh id.
        v.id = card->var_id.value_or(make_id());
        v.nombre = n;
        v.unidad = u;
        v.variantes = vs;
        v.is_setup = setup;
        v.is_divisor = divisor;
        form.variables.push_back(std::move(v));
    }
    // Null for a new process, and also when the stored one has gone in the meantime. In both cases
    // the ticked boxes alone make up the list.
    const Area *stored = area_id_ ? store_.get_area(*area_id_) : nullptr;
    bool resources_as_stored = stored != nullptr;
    for (QCheckBox *box : resource_boxes_) {
        const QString rid = box->property("recurso_id").toString();
        if (box->isChecked())
            form.recurso_ids << rid;
        // Stays true only while each box agrees with the stored list. If r3, r1 is stored and the
        // boxes stand in the order r1, r3, the loop collects r1, r3; with no tick changed, the
        // stored r3, r1 replaces it. Changing one tick makes the collected order count.
        resources_as_stored = resources_as_stored && box->isChecked() == stored->recurso_ids.contains(rid);
    }
    // Boxes left as stored keep the stored list, its order included.
    if (resources_as_stored)
        form.recurso_ids = stored->recurso_ids;

    // Refused forms say so before any question about renamed variants.
    if (const std::optional<Refusal> no = doc_.check_process(form)) {
        // The dialog stays open with its fields as typed, so the entry can be corrected and saved
        // again.
        prompts().error(this, no->title, no->text);
        return;
    }
    if (!_handle_variant_renames())
        return;
    // The renames travel inside the form, so the new texts and what is carried over to them go in
    // as one edit. A moved-from vector has no promised content, hence the clear(). If the edit
    // does not go through, the dialog stays open, and the next save asks about the renames again.
    form.carry_over = std::move(pending_renames_);
    pending_renames_.clear();
    if (!edit_made(this, [&] { return doc_.upsert_process(form); }))
        return;
    emit saved();
    close();
}

// Returns false only when the user cancels, which stops the save before anything is written. The
// answers gather in a local list and reach pending_renames_ once all questions are answered, so a
// cancel halfway leaves that member empty.
bool ProcessDialog::_handle_variant_renames()
{
    pending_renames_.clear();
    const Area *area = area_id_ ? store_.get_area(*area_id_) : nullptr;
    if (!area)
        return true;
    std::vector<VariantRename> yes;
    for (const auto &card : var_rows_) {
        // A card that was never stored has no earlier variant names to compare with.
        if (!card->var_id)
            continue;
        const auto old = std::find_if(area->variables.begin(), area->variables.end(),
            [&](const VarDef &v) { return v.id == *card->var_id; });
        if (old == area->variables.end())
            continue;
        QString tmu_name = card->nombre->text().trimmed();
        if (tmu_name.isEmpty())
            tmu_name = old->nombre;
        // Compares only positions that exist on both sides: with 3 stored variants and 5 fields,
        // the first 3 are checked and the other 2 are new variants, not renames.
        const qsizetype n = std::min<qsizetype>(old->variantes.size(), qsizetype(card->variantes.size()));
        for (qsizetype i = 0; i < n; ++i) {
            const QString &was = old->variantes[i];
            const QString now = card->variantes[std::size_t(i)]->text().trimmed();
            // An emptied field is a removed variant, not a renamed one. With "A" and "B" stored
            // and the fields now "" and "B2", only "B" to "B2" is asked about. The text was
            // trimmed first, so spaces added at its ends do not count as a rename.
            if (now.isEmpty() || now == was)
                continue;
            // The three texts go in through a single arg() call, so a "%2" typed into a name is
            // shown as it is and not replaced by the next text.
            const Choice c = prompts().ask_yes_no_cancel(this, QStringLiteral("Variant Renamed"),
                QStringLiteral(
                    "In TMU \"%1\", the variant \"%2\" was renamed to \"%3\".\n\nKeep the cycle-time "
                    "standard and any part quantities already captured under the old name -- carried "
                    "over to the new name -- or reset them to zero?\n\nYes = Keep them     No = Reset "
                    "to zero     Cancel = Don't save yet")
                    .arg(tmu_name, was, now),
                PromptIcon::Question);
            if (c == Choice::Cancel)
                return false;
            // Answering No records nothing, so the form goes out without that rename and the loop
            // moves on to the next variant.
            if (c == Choice::Yes)
                yes.push_back({ *card->var_id, was, now });
        }
    }
    pending_renames_ = std::move(yes);
    return true;
}

void ProcessDialog::_migrate_variant_name(
    const QString &var_id, const QString &old_variante, const QString &new_variante)
{
    // A process that is not stored has nothing to carry over. The form below is built from the
    // stored record and not from the widgets, so unsaved typing in the cards is not written by
    // this.
    const Area *area = area_id_ ? store_.get_area(*area_id_) : nullptr;
    if (!area)
        return;
    // The process as stored, with only the one text carried over.
    ProcessForm form { area->id, area->nombre, area->variables, area->recurso_ids,
        { VariantRename { var_id, old_variante, new_variante } } };
    edit_made(this, [&] { return doc_.upsert_process(form); });
}

} // namespace tmu
