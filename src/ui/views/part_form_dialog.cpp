/*
 * Builds the modal form that creates or edits a part number and hands the result to the document
 * as one PartForm. The constructor lays out the fields, flattens the store's areas into one slot
 * per area and resource key, and then has the route table built from those slots. From then on a
 * ticked box writes straight into its slot, so saving reads the slots and not the table. The
 * document's answer to the form settles whether the dialog closes or stays open for another try.
 */
#include "part_form_dialog.h"

#include "document/document.h"
#include "model/data_store.h"
#include "model/grouping.h"
#include "model/records.h"
#include "style/palette.h"
#include "ui/kit/bands.h"
#include "ui/kit/base_view.h"
#include "ui/kit/factories.h"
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
        // The layout makes w a child of box, whatever parent it was built with, so showing, moving
        // or deleting box takes w along.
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
        // The maximum has to be lifted as well as the policy set: with a lower maximum the
        // expanding policy could not fill the cell. Returning W keeps the field's own type for the
        // caller.
        w->setMinimumWidth(140);
        w->setMaximumWidth(QWIDGETSIZE_MAX);
        w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        return w;
    }

} // namespace

// parte is read only while the constructor runs. Later steps go by parte_id_, since the part may
// be gone or moved by the time of a save; an empty parte_id_ means the dialog creates.
PartFormDialog::PartFormDialog(QWidget *parent, Document &doc, const NumeroParte *parte)
    : ModalForm(parent, parte ? QStringLiteral("Edit Part") : QStringLiteral("New Part"), 680, 640, false)
    , doc_(doc)
    , store_(doc.store())
    , parte_id_(parte ? parte->id : QString())
    , created_id_(parte ? QString() : make_id())
{
    const DataStore &store = store_;
    belongs_to(doc);
    // Only an existing part has a record to watch. The check searches by id each time it is
    // called, while the label is fixed here from the part as it was opened.
    if (parte)
        watches(
            doc, RecordKind::Part, [this] { return parte_id_; },
            [this](const QString &id) {
                return std::any_of(store_.partes().begin(), store_.partes().end(),
                    [&](const NumeroParte &p) { return p.id == id; });
            },
            QStringLiteral("Part number %1").arg(parte_key_label(*parte)));
    const QString title = parte ? QStringLiteral("Edit Part") : QStringLiteral("New Part");
    dialog_header(this, title);
    dialog_footer(
        this, [this] { _save(); }, [this] { close(); });

    auto *body = new QFrame(this);
    // Without the automatic fill the frame would not paint the palette's window colour.
    body->setAutoFillBackground(true);
    QPalette pal = body->palette();
    pal.setColor(QPalette::Window, C(u"bg"));
    body->setPalette(pal);
    auto *grid = new QGridLayout(body);
    grid->setContentsMargins(24, 16, 24, 16);
    grid->setSpacing(0);
    // The two field columns share the spare width equally, and row 5, the route table, takes the
    // spare height.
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
        // The description starts in column 1 but spans 3 columns, so it ends at the right edge and
        // gets 4 px, not 18.
        const int right = (col == 1 && span == 1) ? 18 : 4;
        grid->addWidget(padded(body, stretch(w), 0, 6, right, 6), row, col, 1, span);
    };
    // Takes a pointer to member so that one lambda serves each text field; when creating, it gives
    // an empty string.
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

    // no_processes_ stays null when there are areas, so a caller must check it before use.
    if (store.areas().empty()) {
        no_processes_
            = lbl(body, QStringLiteral("No processes defined yet."), 12, false, QStringLiteral("muted"));
        grid->addWidget(padded(body, no_processes_, 0, 10, 0, 10), 6, 0, 1, 4);
    }
    place_content(this, body);

    // Ticked: the edited part has the slot and it is active.
    const NumeroParte *editing = parte;
    using Group = RecursoGroup<const Area *>;
    // Pointers into the store's own list, used only until the slots are filled; the slots copy the
    // ids and so do not depend on them.
    std::vector<const Area *> areas;
    for (const Area &a : store.areas())
        areas.push_back(&a);
    const std::vector<Group> groups = detail::group_by_recurso<const Area *>(
        store, areas, [](const Area *const &a) { return a->recurso_ids; });
    for (const Group &g : groups)
        for (const Area *a : g.items) {
            // A missing area entry, a missing key and an inactive slot all leave the box clear.
            bool on = false;
            if (editing)
                if (const AreaSlots *s = editing->areas.get(a->id))
                    if (const ParteAreaAtrib *at = s->get(g.recurso_key))
                        on = at->activa;
            // An area found under two resource keys gives two slots, each ticked on its own.
            slots_.push_back({ a->id, g.recurso_key, on });
        }
    _build_route();
}

// Runs after slots_ is filled, because each row's box keeps a pointer into it.
void PartFormDialog::_build_route()
{
    // The resource's name once per group, spanning the group's rows.
    std::size_t i = 0;
    // Relies on slots of one key lying next to each other, as the constructor pushes them group by
    // group. With keys A, A, B the first pass has i = 0, end = 2 and span 2, the second i = 2, end
    // = 3 and span 1. An empty slots_ adds no rows.
    while (i < slots_.size()) {
        const QString key = slots_[i].recurso_key;
        std::size_t end = i;
        while (end < slots_.size() && slots_[end].recurso_key == key)
            ++end;
        const int span = int(end - i);
        const QString group_name = detail::recurso_label(store_, key);
        for (std::size_t k = i; k < end; ++k) {
            RouteSlot *state = &slots_[k];
            const Area *area = store_.get_area(state->area_id);
            // The callback makes a fresh box whenever the table builds the row, so it captures the
            // slot and not a widget. Its tick is restored from the slot before toggled is
            // connected.
            Cell box([this, state](QFrame *cell) {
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
                // Rows are made as the table scrolls: each new box takes its place in the Tab order.
                reorder_tabs();
            });
            // Only the group's first row carries the name and the span; the others pass an empty
            // cell for the column it covers.
            if (k == i)
                table_->add_row({ group_name, area ? area->nombre : QString(), std::move(box) }, false,
                    QString(), { span, 1, 1 });
            else
                table_->add_row({ Cell(), area ? area->nombre : QString(), std::move(box) });
        }
        i = end;
    }
}

// Sends the texts as typed and leaves checking them to the document.
void PartFormDialog::_save()
{
    PartForm form;
    form.create = parte_id_.isEmpty();
    form.id = form.create ? created_id_ : parte_id_;
    form.numero = numero_->text();
    form.revision = revision_->text();
    form.descripcion = descripcion_->text();
    form.familia = familia_->currentText();
    form.cliente = cliente_->currentText();
    form.codigo_modelo = codigo_modelo_->text();
    form.cotizador = cotizador_->currentText();
    // Clear slots are sent too, with their state, so the form describes the whole offered route
    // and not just the ticked part.
    for (const RouteSlot &s : slots_)
        form.route_slots.push_back({ s.area_id, s.recurso_key, s.checked });
    EditResult r;
    // The lambda also stores the result in r, so the refusal can be read after edit_made returns
    // false. A refusal with a title, or a failure without a refusal, keeps the dialog and its
    // input.
    if (!edit_made(this, [&] { return r = doc_.upsert_part(form); })) {
        if (r.refusal && r.refusal->title.isEmpty()) // deleted meanwhile: nothing left to edit
            close();
        return;
    }
    // Sent while the dialog is still open, and only on the path where the edit was made.
    emit saved();
    close();
}

} // namespace tmu
