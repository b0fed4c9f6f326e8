/*
 * Shows the store's part numbers as a table, narrowed by a search text and a family, with adding,
 * editing, deleting and Excel exchange around it. The constructor lays out the widgets, connects
 * the filters and fills the table; after that refresh() is where the store and the filters are
 * turned into rows. A row's buttons hold only the part's id, so the handlers look the record up
 * again when they run. Deletions go through edit_made() and the import through the document, and
 * none of these handlers alters a record itself.
 */
#include "parts_view.h"

#include "document/change_event.h"

#include "part_form_dialog.h"

#include "appfiles/recent_files.h"
#include "document/document.h"
#include "exchange/import_checks.h"
#include "exchange/parts_sheet.h"
#include "model/data_store.h"
#include "model/records.h"
#include "model/text.h"
#include "style/palette.h"
#include "ui/kit/bands.h"
#include "ui/kit/busy_cursor.h"
#include "ui/kit/factories.h"
#include "ui/kit/long_work.h"
#include "ui/kit/prompts.h"
#include "ui/kit/scroll_table.h"
#include "ui/kit/xl_guard.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace tmu {

namespace {
    const QString dash = QStringLiteral("\u2014");
    // refresh() passes each column but the part number through here, so an empty field reads as a
    // dash instead of a gap in the row.
    QString or_dash(const QString &s)
    {
        return s.isEmpty() ? dash : s;
    }
} // namespace

PartsView::PartsView(QWidget *parent, Document &doc)
    : BaseView(parent, doc)
{
    view_header(this, QStringLiteral("\U0001F529   PART NUMBERS & ROUTING"), QStringLiteral("+ Add Part"),
        [this] { _add(); });

    // Filters at the left, actions and the count at the right; on a narrow window the actions
    // take a second row rather than sliding over the filters.
    WrapToolbar *bar = wrap_toolbar(this);
    toolbar_ = bar;
    bar->add_lead(lbl(bar, QStringLiteral("Search:"), 12, false, QStringLiteral("muted")), 12, 12);
    search_ = inp(bar, QString(), 280, QStringLiteral("Number or description\u2026"));
    search_->setObjectName(QStringLiteral("search"));
    search_->setMinimumWidth(180); // up to 280 where there is room
    bar->add_lead(search_, 4, 4, 1);
    bar->add_lead(lbl(bar, QStringLiteral("Family:"), 12, false, QStringLiteral("muted")), 16, 0);
    // The first entry is not a family: refresh() compares the combo's text with all_families to
    // tell that no family filter applies.
    family_ = cmb(bar, QStringList { all_families } + store.get_familias(), all_families, 180);
    family_->setObjectName(QStringLiteral("family"));
    family_->setMinimumWidth(140);
    bar->add_lead(family_, 4, 4, 1);
    delete_all_btn_ = btn(
        bar, QStringLiteral("\U0001F5D1  Delete All Parts"), [this] { _delete_all_parts(); }, 170,
        QStringLiteral("danger"), QStringLiteral("danger_h"));
    delete_all_btn_->setObjectName(QStringLiteral("delete_all_button"));
    bar->add_trail(delete_all_btn_, 24, 4);
    template_btn_ = btn(
        bar, QStringLiteral("\u2B07  Template"), [this] { _xl_download(); }, 130, QStringLiteral("success"),
        QStringLiteral("success_h"));
    template_btn_->setObjectName(QStringLiteral("template_button"));
    bar->add_trail(template_btn_, 4, 4);
    import_btn_ = btn(
        bar, QStringLiteral("\U0001F4E5  Import Excel"), [this] { _xl_import(); }, 148,
        QStringLiteral("accent"), QStringLiteral("accent_h"));
    import_btn_->setObjectName(QStringLiteral("import_button"));
    bar->add_trail(import_btn_, 4, 4);
    count_ = lbl(bar, QString(), 12, false, QStringLiteral("muted"));
    count_->setObjectName(QStringLiteral("count"));
    bar->add_trail(count_, 0, 16);

    QFrame *content = filled_frame(this, QStringLiteral("bg"));
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(20, 10, 20, 10);
    col->setSpacing(0);
    table_ = new ScrollTable(content,
        {
            { QStringLiteral("PART NO."), 240, 0 },
            { QStringLiteral("DESCRIPTION"), 130, 1 },
            { QStringLiteral("FAMILY"), 90, 0 },
            { QStringLiteral("CLIENT"), 110, 0 },
            { QStringLiteral("REVISION"), 80, 0 },
            { QStringLiteral("MODEL CODE"), 110, 0 },
            { QStringLiteral("QUOTED BY"), 110, 0 },
            { QStringLiteral("ACTIONS"), 90, 0 },
        });
    col->addWidget(table_);
    place_content(this, content);

    // Each refresh rebuilds the whole table, so typing hands it to _debounced() instead of running
    // it directly on each change of the text.
    connect(search_, &QLineEdit::textChanged, this,
        [this] { _debounced(QStringLiteral("search"), [this] { refresh(); }); });
    // Text typed into the combo counts as much as a picked entry. While _set_family_list() refills
    // the combo the flag is set and this does nothing, so a refill cannot start a second refresh
    // inside the one that asked for it.
    connect(family_, &QComboBox::currentTextChanged, this, [this] {
        if (!filling_families_)
            refresh();
    });

    // Comes last because it reads both filters and writes to the table and the count, which must
    // all exist by now.
    refresh();
}

void PartsView::_set_family_list()
{
    // New list, same text: the user's choice (or what they are typing) stays as it was.
    const QString text = family_->currentText();
    // setEditText() leaves the cursor at the end of the text, so its place is kept here and put
    // back below. Without that, someone correcting the middle of a family name would be thrown to
    // the end by each refresh.
    const int cursor = family_->lineEdit() ? family_->lineEdit()->cursorPosition() : 0;
    filling_families_ = true;
    {
        const QSignalBlocker block(family_);
        family_->clear();
        family_->addItems(QStringList { all_families } + store.get_familias());
        // Adding items to an empty combo selects the first of them. The selection is dropped so
        // that the kept text can stand even when its family has left the list. The text has to be
        // set after this, since index -1 clears it.
        family_->setCurrentIndex(-1);
        family_->setEditText(text);
        if (family_->lineEdit())
            family_->lineEdit()->setCursorPosition(cursor);
    }
    filling_families_ = false;
}

bool PartsView::concerns(const ChangeSet &changes) const
{
    // Processes and resources count too, although the rows are built from the parts alone. Changes
    // that touch none of the three kinds return false.
    return changes.touches(RecordKind::Part) || changes.touches(RecordKind::Process)
        || changes.touches(RecordKind::Resource);
}

void PartsView::refresh()
{
    table_->clear();
    // The needle goes through the same search_lower() as the fields it is compared with, so both
    // sides are folded alike.
    const QString needle = search_lower(search_->text());
    const QString family = family_->currentText();
    _set_family_list();

    // These pointers lead into the store's own records and are used only until this call ends. The
    // row buttons take a copy of the id instead, because the list may have changed by the time one
    // is clicked.
    std::vector<const NumeroParte *> shown;
    for (const NumeroParte &p : store.partes()) {
        // A part stays if the needle occurs in its number or in its description; it need not be in
        // both. An empty needle lets each part through to the family test.
        if (!needle.isEmpty() && !search_lower(p.numero).contains(needle)
            && !search_lower(p.descripcion).contains(needle))
            continue;
        // Compared as a whole and with case, unlike the search text: "Gear" shows no part of the
        // family "Gears". An emptied combo shows only parts that have no family.
        if (family != all_families && p.familia != family)
            continue;
        shown.push_back(&p);
    }
    // Counts the rows that passed both filters, not the parts in the store: with 40 parts and 3
    // matches it reads "3 part(s)".
    count_->setText(QStringLiteral("%1 part(s)").arg(shown.size()));
    for (const NumeroParte *p : shown)
        table_->add_row({ p->numero, or_dash(p->descripcion), or_dash(p->familia), or_dash(p->cliente),
            or_dash(p->revision), or_dash(p->codigo_modelo), or_dash(p->cotizador),
            [this, id = p->id](QFrame *cell) {
                action_btn_edit(cell, [this, id] { _edit(id); });
                action_btn_del(cell, [this, id] { _del(id); });
            } });
}

void PartsView::_add()
{
    // The null part makes this the form for a new one. show() does not wait, so this returns while
    // the dialog is still open.
    auto *dlg = new PartFormDialog(this, doc, nullptr);
    dlg->show();
}

void PartsView::_edit(const QString &pid)
{
    const auto &partes = store.partes();
    const auto it
        = std::find_if(partes.begin(), partes.end(), [&](const NumeroParte &p) { return p.id == pid; });
    // The part may have gone since the row was built; then no form opens.
    if (it == partes.end())
        return;
    auto *dlg = new PartFormDialog(this, doc, &*it);
    dlg->show();
}

void PartsView::_del(const QString &pid)
{
    const auto &partes = store.partes();
    const auto it
        = std::find_if(partes.begin(), partes.end(), [&](const NumeroParte &p) { return p.id == pid; });
    // Unlike _edit(), a part that is not found does not end this here: the question falls back to
    // general wording, and the id still goes to the document.
    const QString label = it != partes.end() ? parte_key_label(*it) : QStringLiteral("this part number");
    if (!confirm_dialog(this, QStringLiteral("Delete Part Number"),
            QStringLiteral("Delete %1? Its routing and attribute assignments will also be deleted.")
                .arg(label)))
        return;
    // Route slots and counts live inside the part; nothing else refers to it.
    edit_made(this, [&] { return doc.delete_part(pid); });
}

void PartsView::_delete_all_parts()
{
    // Taken before the deletion, because the closing message needs the number of parts there were
    // and the list has changed by then.
    const std::size_t n = store.partes().size();
    if (n == 0) {
        prompts().info(
            this, QStringLiteral("Delete All Parts"), QStringLiteral("There are no part numbers to delete."));
        return;
    }
    if (!confirm_dialog(this, QStringLiteral("Delete ALL Part Numbers"),
            QStringLiteral("This will delete all %1 part number(s) in this file, including their routing "
                           "and attribute assignments.\n\nResources, Processes, TMUs, and cycle-time "
                           "standards are NOT affected.\n\nCtrl+Z (File \u25B8 Undo) takes it back. "
                           "Continue?")
                .arg(n)))
        return;
    // A team project's server may turn it down: then its refusal is the one thing said.
    if (edit_made(this, [&] { return doc.delete_all_parts(); }))
        prompts().info(
            this, QStringLiteral("Delete All Parts"), QStringLiteral("Deleted %1 part number(s).").arg(n));
}

void PartsView::_xl_download()
{
    if (!detail::xl_guard(this))
        return;
    FileDialogOptions opts;
    opts.title = QStringLiteral("Save Part Numbers Template");
    opts.directory = detail::dialog_folder(store);
    opts.file_name = QStringLiteral("template_parts.xlsx");
    opts.default_suffix = QStringLiteral("xlsx");
    opts.filters = { { QStringLiteral("Excel"), { QStringLiteral("*.xlsx") } } };
    // An empty path means no file was chosen, so nothing is written and no message appears.
    const QString path = prompts().save_file(this, opts);
    if (path.isEmpty())
        return;
    with_busy_cursor(this, [&] { write_parts_template(path); });
    prompts().info(this, QStringLiteral("Template Saved"),
        QStringLiteral("Template saved at:\n%1\n\nFill it in and use \"Import Excel\" to load the parts.")
            .arg(shown_path(path)));
}

void PartsView::_xl_import()
{
    if (!detail::xl_guard(this))
        return;
    FileDialogOptions opts;
    opts.title = QStringLiteral("Import Part Numbers");
    opts.directory = detail::dialog_folder(store);
    opts.filters = { { QStringLiteral("Excel"), { QStringLiteral("*.xlsx"), QStringLiteral("*.xls") } } };
    const QString path = prompts().open_file(this, opts);
    if (path.isEmpty())
        return;
    // Declared outside the try so that the summary below can use it. The catch blocks all return,
    // so the summary follows only an import that threw nothing. read_parts_sheet() runs as the
    // argument of import_parts(), so a reading that fails or is stopped never reaches the
    // document.
    PartsImportResult result;
    try {
        // Reading fails with XlsxError before anything changes; after an autosave failure the
        // imported rows stay in memory, undoable, and that failure is the one thing told.
        // Only the reading can be stopped: the rows then go in as one edit.
        result = with_progress(this, QStringLiteral("Import Part Numbers"),
            QStringLiteral("Reading the workbook…"),
            [&](const Progress &progress) { return doc.import_parts(read_parts_sheet(path, progress)); });
    } catch (const Cancelled &) {
        return; // nothing changed
    } catch (const XlsxError &e) {
        prompts().error(this, could_not_read_file_title, could_not_read_file_text(e.text()));
        return;
    } catch (const WrongTemplateError &e) {
        prompts().error(this, WrongTemplateError::title(), e.text());
        return;
    } catch (const WriteError &e) {
        report_unsaved(this, e.text());
        return;
    } catch (const EditRefused &e) {
        // A team project's server turned the import down: none of it landed.
        prompts().error(this, e.title(), e.text());
        return;
    }
    prompts().info(this, QStringLiteral("Import Excel"), parts_import_summary(result));
}

} // namespace tmu
