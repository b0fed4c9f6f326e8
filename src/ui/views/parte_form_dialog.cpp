/*
 * Builds the modal form for a part number and writes the result into the data store itself. The
 * constructor fills the fields from the part, if one is given, and turns the store's areas into
 * slots, one per area and resource key, which back the check boxes of the route table. Saving
 * checks the number first, then that number and revision are unique, and only then changes the
 * store, so a refused save leaves the records as they were. After the store is saved, the callback
 * runs and the dialog closes.
 */
#include "parte_form_dialog.h"

#include "model/data_store.h"
#include "model/grouping.h"
#include "model/records.h"
#include "ui/kit/bands.h"
#include "ui/kit/factories.h"
#include "ui/kit/palette.h"
#include "ui/kit/prompts.h"
#include "ui/kit/scroll_table.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

namespace tmu {

namespace {

    // A widget inside a margin box, so grid cells can be padded like the rest of the program.
    QWidget *padded(QWidget *parent, QWidget *w, int left, int top, int right, int bottom)
    {
        // Adding w to the layout makes it a child of box, so the grid handles the margin and the
        // widget as one item.
        auto *box = new QWidget(parent);
        auto *l = new QHBoxLayout(box);
        l->setContentsMargins(left, top, right, bottom);
        l->setSpacing(0);
        l->addWidget(w);
        return box;
    }

    // Fields are at least 140 px wide and take their cell's width.
    template <class W> W *stretch(W *w)
    {
        // The minimum keeps a field usable in a narrow window; the raised maximum lets the
        // expanding policy widen it to the cell.
        w->setMinimumWidth(140);
        w->setMaximumWidth(QWIDGETSIZE_MAX);
        w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        return w;
    }

} // namespace

// Keeps the part's id and not the pointer, because saving looks the part up afresh. An empty
// parte_id_ selects creation, and created_id_ stays empty until a first attempt to save gives it a
// value.
ParteFormDialog::ParteFormDialog(
    QWidget *parent, DataStore &store, const NumeroParte *parte, std::function<void()> on_done)
    : ModalForm(parent, parte ? QStringLiteral("Edit Part") : QStringLiteral("New Part"), 680, 640, false)
    , store_(store)
    , parte_id_(parte ? parte->id : QString())
    , on_done_(std::move(on_done))
{
    const QString title = parte ? QStringLiteral("Edit Part") : QStringLiteral("New Part");
    dialog_header(this, title);
    dialog_footer(
        this, [this] { _save(); }, [this] { close(); });

    auto *body = new QFrame(this);
    // The window colour set below shows only because the frame fills its own background.
    body->setAutoFillBackground(true);
    QPalette pal = body->palette();
    pal.setColor(QPalette::Window, C(u"bg"));
    body->setPalette(pal);
    auto *grid = new QGridLayout(body);
    grid->setContentsMargins(24, 16, 24, 16);
    grid->setSpacing(0);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(5, 1);

    auto label = [&](const QString &text, int row, int col) {
        QLabel *l = lbl(body, text, 13);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(padded(body, l, 4, 6, 4, 6), row, col);
    };
    // Column 1 keeps 18 px to the next label; every other field 4 px.
    auto field = [&](QWidget *w, int row, int col, int span = 1) {
        // A single field in column 1 gets 18 px; the description, with span 3, reaches the last
        // column and gets 4 px.
        const int right = (col == 1 && span == 1) ? 18 : 4;
        grid->addWidget(padded(body, stretch(w), 0, 6, right, 6), row, col, 1, span);
    };
    // With no part to edit, each field starts from an empty string.
    auto text_of = [&](QString NumeroParte::*field_ptr) { return parte ? parte->*field_ptr : QString(); };

    numero_ = inp(body, text_of(&NumeroParte::numero), 140, QStringLiteral("e.g. 525917G1"));
    familia_ = cmb(body, store.get_familias(), text_of(&NumeroParte::familia), 140);
    descripcion_ = inp(body, text_of(&NumeroParte::descripcion), 140, QStringLiteral("product description"));
    cliente_ = cmb(body, store.get_clientes(), text_of(&NumeroParte::cliente), 140);
    revision_ = inp(body, text_of(&NumeroParte::revision), 140, QStringLiteral("e.g. A"));
    codigo_modelo_ = inp(body, text_of(&NumeroParte::codigo_modelo), 140, QStringLiteral("model code"));
    cotizador_ = cmb(body, store.get_cotizadores(), text_of(&NumeroParte::cotizador), 140);
    numero_->setObjectName(QStringLiteral("numero"));
    familia_->setObjectName(QStringLiteral("familia"));
    descripcion_->setObjectName(QStringLiteral("descripcion"));
    cliente_->setObjectName(QStringLiteral("cliente"));
    revision_->setObjectName(QStringLiteral("revision"));
    codigo_modelo_->setObjectName(QStringLiteral("codigo_modelo"));
    cotizador_->setObjectName(QStringLiteral("cotizador"));

    label(QStringLiteral("Part Number:"), 0, 0);
    field(numero_, 0, 1);
    label(QStringLiteral("Family:"), 0, 2);
    field(familia_, 0, 3);
    label(QStringLiteral("Description:"), 1, 0);
    field(descripcion_, 1, 1, 3);
    label(QStringLiteral("Client:"), 2, 0);
    field(cliente_, 2, 1);
    label(QStringLiteral("Revision:"), 2, 2);
    field(revision_, 2, 3);
    label(QStringLiteral("Model Code:"), 3, 0);
    field(codigo_modelo_, 3, 1);
    label(QStringLiteral("Quoted By:"), 3, 2);
    field(cotizador_, 3, 3);

    QLabel *route = lbl(body, QStringLiteral("Route \u2014 processes this part goes through:"), 13, true,
        QStringLiteral("accent"));
    grid->addWidget(padded(body, route, 0, 10, 0, 4), 4, 0, 1, 4);

    table_ = new ScrollTable(body,
        {
            { QStringLiteral("RESOURCE"), 150, 0 },
            { QStringLiteral("PROCESS"), 200, 1 },
            { QStringLiteral("CHECKBOX"), 90, 0 },
        });
    grid->addWidget(table_, 5, 0, 1, 4);

    // The label goes in row 6, under the empty table, and is made only when the store has no
    // areas; otherwise no_processes_ stays null.
    if (store.areas().empty()) {
        no_processes_
            = lbl(body, QStringLiteral("No processes defined yet."), 12, false, QStringLiteral("muted"));
        grid->addWidget(padded(body, no_processes_, 0, 10, 0, 10), 6, 0, 1, 4);
    }
    place_content(this, body);

    // Ticked: the edited part has the slot and it is active.
    const NumeroParte *editing = parte;
    using Group = RecursoGroup<const Area *>;
    // Borrowed pointers for the grouping call; what outlives the constructor is the copied id in
    // each slot.
    std::vector<const Area *> areas;
    for (const Area &a : store.areas())
        areas.push_back(&a);
    const std::vector<Group> groups
        = _group_by_recurso<const Area *>(store, areas, [](const Area *const &a) { return a->recurso_ids; });
    for (const Group &g : groups)
        for (const Area *a : g.items) {
            // The box starts ticked only if the area entry and the key both exist and the slot is
            // active. For a new part they all start clear.
            bool on = false;
            if (editing)
                if (const AreaSlots *s = editing->areas.get(a->id))
                    if (const ParteAreaAtrib *at = s->get(g.recurso_key))
                        on = at->activa;
            // The order matters: _build_route finds a group by its run of equal keys, so a group's
            // slots must be pushed together.
            slots_.push_back({ a->id, g.recurso_key, on });
        }
    _build_route();
}

// Called once slots_ is complete; it adds one table row per slot, in slot order.
void ParteFormDialog::_build_route()
{
    // The resource's name once per group, spanning the group's rows.
    std::size_t i = 0;
    // Each pass handles one run of equal keys and then jumps to its end. For keys A, A, A, B the
    // spans are 3 and 1, with i going 0, 3, 4.
    while (i < slots_.size()) {
        const QString key = slots_[i].recurso_key;
        std::size_t end = i;
        while (end < slots_.size() && slots_[end].recurso_key == key)
            ++end;
        const int span = int(end - i);
        const QString group_name = _recurso_label(store_, key);
        for (std::size_t k = i; k < end; ++k) {
            RouteSlot *state = &slots_[k];
            // The area may not be found, in which case the row still appears, with an empty
            // process name.
            const Area *area = store_.get_area(state->area_id);
            // The slot outlives the box, so a box built again shows the last choice. The check box
            // is also the connection's context, which ends the connection when the box is
            // destroyed.
            Cell box([state](QFrame *cell) {
                auto *check = new QCheckBox(cell);
                check->setFixedWidth(20);
                QPalette p = check->palette();
                p.setColor(QPalette::Text, C(u"accent"));
                p.setColor(QPalette::Highlight, C(u"accent_h"));
                check->setPalette(p);
                check->setChecked(state->checked);
                QObject::connect(
                    check, &QCheckBox::toggled, check, [state](bool on) { state->checked = on; });
                auto *l = new QHBoxLayout(cell);
                l->setContentsMargins(0, 0, 0, 0);
                l->addWidget(check, 0, Qt::AlignCenter);
            });
            // The spans are given per column: the name cell covers the whole group, while process
            // and box keep one row each.
            if (k == i)
                table_->add_row({ group_name, area ? area->nombre : QString(), std::move(box) }, false,
                    QString(), { span, 1, 1 });
            else
                table_->add_row({ Cell(), area ? area->nombre : QString(), std::move(box) });
        }
        i = end;
    }
}

void ParteFormDialog::_save()
{
    // Trimmed before the checks, so a number of spaces alone counts as empty and outer spaces
    // cannot hide a duplicate.
    const QString numero = numero_->text().trimmed();
    if (numero.isEmpty()) {
        prompts().error(this, QStringLiteral("Part Number Required"),
            QStringLiteral("Enter a part number before saving."));
        return;
    }
    const QString revision = revision_->text().trimmed();
    const NumeroParte *same = store_.get_parte_by_key(numero, revision);
    // A retry after a failed autosave must not find the part its first attempt added.
    const QString self = parte_id_.isEmpty() ? created_id_ : parte_id_;
    // A match is a clash unless it is this dialog's own part. Editing part X without changing its
    // key finds X itself and passes; on a first attempt to create, self is empty and any match is
    // refused.
    if (same && (self.isEmpty() || same->id != self)) {
        prompts().error(this, QStringLiteral("Duplicate Part Number + Revision"),
            QStringLiteral(
                "A part with Number \"%1\" and Revision \"%2\" already exists.\n\nPart Number + Revision "
                "together must be unique. If this is a design change to an existing part, use a different "
                "Revision instead of repeating the same one.")
                .arg(numero, revision.isEmpty() ? QStringLiteral("(blank)") : revision));
        return;
    }

    // Stays null when creating, which is what selects the branch below. When editing, it points
    // into the store's list and remains valid because nothing is added to that list before it is
    // used.
    NumeroParte *target = nullptr;
    if (!parte_id_.isEmpty()) {
        for (NumeroParte &p : store_.partes())
            if (p.id == parte_id_) {
                target = &p;
                break;
            }
        if (!target) { // deleted meanwhile: nothing left to edit
            close();
            return;
        }
    }

    // Shared by both branches, so a new and an edited part get the same trimmed texts. It leaves
    // the id and the route alone.
    auto fill = [&](NumeroParte &p) {
        p.numero = numero;
        p.revision = revision;
        p.descripcion = descripcion_->text().trimmed();
        p.familia = familia_->currentText().trimmed();
        p.cliente = cliente_->currentText().trimmed();
        p.codigo_modelo = codigo_modelo_->text().trimmed();
        p.cotizador = cotizador_->currentText().trimmed();
    };
    if (!target) {
        NumeroParte p;
        // A retry takes the id of the first attempt again, which is how the search below
        // recognises the part already added.
        p.id = created_id_.isEmpty() ? make_id() : created_id_;
        fill(p);
        // A new part gets entries for its ticked slots only, each marked active.
        for (const RouteSlot &s : slots_)
            if (s.checked) {
                ParteAreaAtrib at;
                at.activa = true;
                p.areas[s.area_id].set(s.recurso_key, std::move(at));
            }
        auto &partes = store_.partes();
        const auto again
            = std::find_if(partes.begin(), partes.end(), [&](const NumeroParte &q) { return q.id == p.id; });
        // Must come before p is moved from, and before the save, so that a later attempt knows the
        // id.
        created_id_ = p.id;
        // On a retry the earlier copy is replaced whole, so a text changed or a box cleared
        // between the attempts takes effect and no second part is added.
        if (again != partes.end())
            *again = std::move(p);
        else
            partes.push_back(std::move(p));
    } else {
        // Changes the record in place, keeping its id and its position in the list.
        fill(*target);
        // Clearing a box only deactivates the slot: its counts come back when it is ticked again.
        for (const RouteSlot &s : slots_)
            target->areas[s.area_id][s.recurso_key].activa = s.checked;
    }

    // The store already holds the change at this point; the callback therefore sees the new data.
    store_.save();
    // The callback is optional, and calling an empty std::function would throw.
    if (on_done_)
        on_done_();
    close();
}

} // namespace tmu
