/*
 * Draws the processes as a table in which each process is a block of rows, and starts adding,
 * editing and deleting them. refresh() clears the table and builds it again from the store, with
 * merged cells whose spans rest on _area_row_count(). The edit and delete buttons carry just the
 * id of their process, so _edit() and _del() look the record up again when pressed. Add and edit
 * hand over to a ProcessDialog, while a deletion is confirmed here and then made through the
 * document.
 */
#include "processes_view.h"

#include "document/change_event.h"

#include "process_dialog.h"

#include "document/document.h"
#include "model/data_store.h"
#include "model/records.h"
#include "style/palette.h"
#include "ui/kit/bands.h"
#include "ui/kit/factories.h"
#include "ui/kit/prompts.h"
#include "ui/kit/scroll_table.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace tmu {

ProcessesView::ProcessesView(QWidget *parent, Document &doc)
    : BaseView(parent, doc)
{
    view_header(this, QStringLiteral("\U0001F5FA   PROCESSES & TMU"), QStringLiteral("+ Add Process"),
        [this] { _add(); });

    QFrame *content = filled_frame(this, QStringLiteral("bg"));
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(20, 12, 20, 12);
    col->setSpacing(0);
    table_ = new ScrollTable(content,
        {
            { QStringLiteral("PROCESS"), 220, 0 },
            { QStringLiteral("TMU"), 340, 0 },
            { QStringLiteral("UNIT"), 120, 0 },
            { QStringLiteral("VARIANTS"), 360, 1 },
            { QStringLiteral("ACTIONS"), 90, 0 },
        });
    col->addWidget(table_);
    place_content(this, content);

    count_ = footer_label(this, 48, 24, 12, false, QStringLiteral("muted"));
    count_->setObjectName(QStringLiteral("count"));

    refresh();
}

// Adds up the same per-TMU counts that refresh() uses for its inner loop, so both must change
// together: the sum is the row span of the process and action cells. TMUs with 3, 0 and 2 variants
// give 3 + 1 + 2 = 6.
int ProcessesView::_area_row_count(const Area &area)
{
    if (area.variables.empty())
        return 1;
    int n = 0;
    for (const VarDef &v : area.variables)
        n += std::max<int>(1, int(v.variantes.size()));
    return n;
}

bool ProcessesView::concerns(const ChangeSet &changes) const
{
    return changes.touches(RecordKind::Process) || changes.touches(RecordKind::Resource);
}

void ProcessesView::refresh()
{
    table_->clear();
    static const QString fills[2] = { QStringLiteral("row_a"), QStringLiteral("row_b") };
    static const QString dash = QStringLiteral("\u2014");
    static const QString setup_mark = QStringLiteral("  \u2699 SETUP");
    static const QString divisor_mark = QStringLiteral("  \u00F7 VARIAS PZAS/U");

    int k = 0;
    for (const Area &area : store.areas()) {
        // One fill per process, alternating between processes rather than rows.
        const QString &fill = fills[k++ % 2];
        const int total = _area_row_count(area);
        // The id is copied into the handlers because they run after the loop, when area no longer
        // refers to anything.
        Cell actions([this, id = area.id](QFrame *cell) {
            action_btn_edit(cell, [this, id] { _edit(id); });
            action_btn_del(cell, [this, id] { _del(id); });
        });
        if (area.variables.empty()) {
            // actions can be moved here because continue leaves it unused afterwards; the TMU rows
            // below copy it.
            table_->add_row(
                { area.nombre, QStringLiteral("(no TMU)"), dash, dash, std::move(actions) }, false, fill);
            continue;
        }
        bool first = true;
        for (const VarDef &v : area.variables) {
            const int n = std::max<int>(1, int(v.variantes.size()));
            QString label = v.nombre;
            if (v.is_setup)
                label += setup_mark;
            if (v.is_divisor)
                label += divisor_mark;
            for (int i = 0; i < n; ++i) {
                // With no variants n is 1, so the loop runs once and the dash is taken without
                // indexing the empty list.
                const QString &variant = v.variantes.isEmpty() ? dash : v.variantes[i];
                // The numbers are row spans, column by column. For TMUs with 3 variants and none,
                // total is 4: the first row gets 4, 3, 3, 1, 4, the next two fill just the variant
                // column, and the fourth starts the second TMU with spans of 1. Cells under a span
                // are passed empty.
                if (i == 0 && first)
                    table_->add_row({ area.nombre, label, v.unidad, variant, actions }, false, fill,
                        { total, n, n, 1, total });
                else if (i == 0)
                    table_->add_row(
                        { Cell(), label, v.unidad, variant, Cell() }, false, fill, { 1, n, n, 1, 1 });
                else
                    table_->add_row({ Cell(), Cell(), Cell(), variant, Cell() }, false, fill);
            }
            first = false;
        }
    }
    count_->setText(QStringLiteral("%1 process(es) configured").arg(store.areas().size()));
}

void ProcessesView::_add()
{
    auto *dlg = new ProcessDialog(this, doc, nullptr);
    dlg->show();
}

void ProcessesView::_edit(const QString &aid)
{
    // The process may be gone since the row was drawn; then no dialog opens.
    const Area *area = store.get_area(aid);
    if (!area)
        return;
    auto *dlg = new ProcessDialog(this, doc, area);
    dlg->show();
}

void ProcessesView::_del(const QString &aid)
{
    if (!store.get_area(aid))
        return;
    QStringList scoped;
    for (const Factor &f : store.factores())
        if (f.area_ids.contains(aid))
            scoped << f.nombre;
    QString question = QStringLiteral("Delete this process? Its cycle times will also be deleted.");
    if (!scoped.isEmpty())
        question += QStringLiteral("\n\nIt is currently used to scope: ") + scoped.join(QStringLiteral(", "))
            + QStringLiteral(
                ".\nIt will be removed from those factors too -- if a factor ends up with no processes "
                "left, it will apply to ALL processes instead. Review it afterward if that's not what "
                "you want.");
    if (!confirm_dialog(this, QStringLiteral("Delete Process"), question))
        return;

    // A failing autosave leaves the deletion in memory, undoable, and says so once; a refusal (a
    // team project's server) is said once as well.
    edit_made(this, [&] { return doc.delete_process(aid); });
}

} // namespace tmu
