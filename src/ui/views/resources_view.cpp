/*
 * Shows the resources as a table and edits one of them in a small form. A row's buttons pass the
 * resource id to _edit() or _del(), which read the store afresh. ResourceDialog fills its fields
 * from the record it is given, keeps the id rather than the record, and on saving hands id, name
 * and description to the document as one upsert, so adding and editing share a path. Deletion goes
 * through the document too, after a question that names the processes using the resource.
 */
#include "resources_view.h"

#include "document/change_event.h"

#include "style/palette.h"
#include "ui/kit/bands.h"
#include "ui/kit/factories.h"
#include "ui/kit/prompts.h"
#include "ui/kit/scroll_table.h"

#include "document/document.h"
#include "model/data_store.h"
#include "model/text.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace tmu {

ResourcesView::ResourcesView(QWidget *parent, Document &doc)
    : BaseView(parent, doc)
{
    view_header(this, QString::fromUtf8("\U0001F3ED   RESOURCES"), QStringLiteral("+ Add Resource"),
        [this] { _add(); });

    count_ = footer_label(this, 48, 24, 12, false, QStringLiteral("muted"));
    count_->setObjectName(QStringLiteral("count_label"));

    QFrame *content = filled_frame(this, "bg");
    auto *box = new QVBoxLayout(content);
    box->setContentsMargins(20, 12, 20, 12);
    table_ = new ScrollTable(
        content, { { "NAME", 260, 0, "left" }, { "DESCRIPTION", 260, 1, "left" }, { "ACTIONS", 90 } });
    box->addWidget(table_);
    place_content(this, content);

    refresh();
}

bool ResourcesView::concerns(const ChangeSet &changes) const
{
    return changes.touches(RecordKind::Resource);
}

void ResourcesView::refresh()
{
    table_->clear();
    for (const Recurso &r : store.recursos()) {
        // A copy, since r belongs to the loop while the button handlers run later, possibly after
        // the record has gone.
        const QString id = r.id;
        table_->add_row({ r.nombre, r.descripcion, [this, id](QFrame *cell) {
                             action_btn_edit(cell, [this, id] { _edit(id); });
                             action_btn_del(cell, [this, id] { _del(id); });
                         } });
    }
    count_->setText(QStringLiteral("%1 resource(s)").arg(store.recursos().size()));
}

void ResourcesView::_add()
{
    (new ResourceDialog(this, doc, nullptr))->show();
}

void ResourcesView::_edit(const QString &rid)
{
    // A resource deleted since the row was drawn is not found, and the click does nothing.
    if (const Recurso *r = store.get_recurso(rid))
        (new ResourceDialog(this, doc, r))->show();
}

void ResourcesView::_del(const QString &rid)
{
    // A resource in use can still be deleted; the names gathered here just lengthen the question.
    QStringList users;
    for (const Area &a : store.areas())
        if (a.recurso_ids.contains(rid))
            users << a.nombre;
    QString question = QStringLiteral("Delete this resource?");
    if (!users.isEmpty())
        question += QStringLiteral("\n\nIt is currently assigned to: ") + users.join(QStringLiteral(", "))
            + QStringLiteral(".\nIt will be removed from those processes too.");
    if (!confirm_dialog(this, QStringLiteral("Delete Resource"), question))
        return;

    // A failing autosave leaves the deletion in memory, undoable, and says so once; a refusal (a
    // team project's server) is said once as well.
    edit_made(this, [&] { return doc.delete_resource(rid); });
}

// Builds the form for an existing resource or, with recurso null, for a new one. The record is
// read during construction alone; later code goes by rid_, so the pointer need not outlive the
// call.
ResourceDialog::ResourceDialog(QWidget *parent, Document &doc, const Recurso *recurso)
    : ModalForm(parent, QStringLiteral("Resource"), 480, 300, false)
    , doc_(doc)
    , store_(doc.store())
    , rid_(recurso ? recurso->id : make_id())
{
    belongs_to(doc);
    // A new resource is not watched: its id is not in the store until the first save, so the
    // lookup would report it as gone.
    if (recurso)
        watches(
            doc, RecordKind::Resource, [this] { return rid_; },
            [this](const QString &id) { return store_.get_recurso(id) != nullptr; },
            QStringLiteral("Resource \"%1\"").arg(recurso->nombre));
    dialog_header(this, recurso ? QStringLiteral("Edit Resource") : QStringLiteral("New Resource"));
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
    // Wraps the field in a cell with the same 6 pixels above and below as the label, and returns
    // the field for the caller to keep.
    auto entry = [&](const QString &text, const QString &placeholder, int row) {
        QLineEdit *e = inp(body, text, 300, placeholder);
        auto *cell = new QWidget(body);
        auto *pad = new QHBoxLayout(cell);
        pad->setContentsMargins(8, 6, 8, 6);
        pad->addWidget(e);
        grid->addWidget(cell, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
        return e;
    };
    label(QStringLiteral("Name:"), 0);
    name_ = entry(recurso ? recurso->nombre : QString(), QStringLiteral("e.g. Fabrication"), 0);
    name_->setObjectName(QStringLiteral("name_entry"));
    label(QStringLiteral("Description:"), 1);
    desc_ = entry(recurso ? recurso->descripcion : QString(), QStringLiteral("brief description"), 1);
    desc_->setObjectName(QStringLiteral("description_entry"));

    QLabel *hint = lbl(body,
        QString::fromUtf8("Processes are assigned from the process itself\n"
                          "(Processes & TMU \u25B8 Edit \u25B8 Applies to Resources)."),
        11, false, QStringLiteral("muted"));
    hint->setObjectName(QStringLiteral("hint_label"));
    hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    hint->setContentsMargins(0, 10, 0, 0);
    grid->addWidget(hint, 2, 0, 1, 2, Qt::AlignLeft | Qt::AlignTop);
    // The empty row 3 and column 2 take up the spare space and keep the form in the top left
    // corner.
    grid->setRowStretch(3, 1);
    grid->setColumnStretch(2, 1);
    place_content(this, body);
    name_->setFocus();
}

// Saves and closes, or leaves the dialog open with what was typed when edit_made() returns false.
// saved() goes out before close(), so listeners hear of the save first.
void ResourceDialog::_save()
{
    // A new resource has its id from the start: a Save retried after a failed autosave updates
    // the record the first attempt added.
    if (!edit_made(this, [&] { return doc_.upsert_resource(rid_, name_->text(), desc_->text()); }))
        return;
    emit saved();
    close();
}

} // namespace tmu
