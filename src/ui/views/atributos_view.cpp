/*
 * Lists, part by part, the positive counts recorded per area, resource, TMU and variant, with
 * commands to edit them, save a spreadsheet template and import one. The constructor builds the
 * toolbar and the table once; from then on refresh() rebuilds every row from the store, using the
 * search text as its filter. Search edits reach refresh() through a debounce, the dialogs through
 * a callback, and the import by a direct call when it updated something. The view keeps no copy of
 * the parts, so a change to the store stays unseen until refresh() runs.
 */
#include "atributos_view.h"

#include "atributo_dialog.h"

#include "exchange/attributes_sheet.h"
#include "model/data_store.h"
#include "model/grouping.h"
#include "model/text.h"
#include "ui/kit/bands.h"
#include "ui/kit/busy_cursor.h"
#include "ui/kit/factories.h"
#include "ui/kit/palette.h"
#include "ui/kit/prompts.h"
#include "ui/kit/scroll_table.h"
#include "ui/kit/xl_guard.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

namespace tmu {

namespace {

    const QString k_dash = QStringLiteral("\u2014");

    QString or_dash(const QString &s)
    {
        return s.isEmpty() ? k_dash : s;
    }

    // One listed count of a part.
    struct Line {
        // These pointers borrow from the store, so a Line is valid only while the store is
        // unchanged; refresh() fills and uses them within one call. They also serve as identities:
        // two lines belong to the same group when their pointers are equal, with no text compared.
        const Area *area;
        const QString *recurso_key;
        const VarDef *tmu;
        const QString *variante;
        double count;
    };

} // namespace

AtributosView::AtributosView(QWidget *parent, DataStore &store)
    : BaseView(parent, store)
{
    view_header(this, QStringLiteral("\U0001F4CB   ATTRIBUTES"), QStringLiteral("+ Assign Attributes"),
                [this] { _add(); });

    QFrame *tb = toolbar(this);
    auto *row = new QHBoxLayout(tb);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    QLabel *search_lbl = lbl(tb, QStringLiteral("Search:"), 12, false, QStringLiteral("muted"));
    search_lbl->setContentsMargins(12, 10, 12, 10);
    row->addWidget(search_lbl);
    search_ = cmb(tb, {}, QString(), 300);
    search_->setObjectName(QStringLiteral("search_combo"));
    // The search is what the user typed: no inline completion turning "p-00" into "P-001".
    search_->setCompleter(nullptr);
    row->addSpacing(4);
    row->addWidget(search_);
    row->addSpacing(4);
    row->addStretch(1);
    QPushButton *tpl = btn(tb, QStringLiteral("\u2B07  Template"), [this] { _xl_download(); }, 130,
                           QStringLiteral("success"), QStringLiteral("success_h"));
    tpl->setObjectName(QStringLiteral("template_button"));
    QPushButton *imp = btn(tb, QStringLiteral("\U0001F4E5  Import Excel"), [this] { _xl_import(); }, 148,
                           QStringLiteral("accent"), QStringLiteral("accent_h"));
    imp->setObjectName(QStringLiteral("import_button"));
    row->addSpacing(4);
    row->addWidget(tpl);
    row->addSpacing(8);
    row->addWidget(imp);
    row->addSpacing(4);
    count_ = lbl(tb, QString(), 12, false, QStringLiteral("muted"));
    count_->setObjectName(QStringLiteral("count_label"));
    count_->setContentsMargins(16, 0, 16, 0);
    row->addWidget(count_);
    // Typed or picked, the text only schedules a rebuild once the user pauses.
    connect(search_, &QComboBox::editTextChanged, this,
            [this] { _debounced(QStringLiteral("search"), [this] { refresh(); }); });

    auto *content = new QFrame(this);
    content->setAutoFillBackground(true);
    QPalette pal = content->palette();
    pal.setColor(QPalette::Window, C(u"bg"));
    content->setPalette(pal);
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(20, 12, 20, 12);
    // VARIANT is the only weighted column, so it alone takes spare width and it alone narrows. Its
    // minimum is half of 220, that is 110 px, so the columns shrink from 1230 px in all to 1120 px
    // before the table scrolls sideways. The order here must match the value and span indexes 0 to
    // 9 used in refresh().
    table_ = new ScrollTable(content, {
                                          { "PART NO.", 140 },
                                          { "REVISION", 70 },
                                          { "DESCRIPTION", 90 },
                                          { "PROCESS", 120 },
                                          { "RESOURCE", 120 },
                                          { "TMU", 220 },
                                          { "VARIANT", 220, 1 },
                                          { "QUANTITY", 80 },
                                          { "UNIT", 90 },
                                          { "ACTIONS", 80 },
                                      });
    col->addWidget(table_);
    place_content(this, content);

    // Comes last because refresh() uses search_, table_ and count_, which must all exist by now.
    refresh();
}

AtributosView::~AtributosView()
{
    // The child widgets outlive this destructor and the base's debounce table; a text
    // change while they are torn down must not schedule anything.
    disconnect(search_, nullptr, this, nullptr);
}

void AtributosView::refresh()
{
    table_->clear();

    // The search list: distinct part numbers in code-point order, keeping the typed text.
    QStringList numbers;
    {
        QSet<QString> seen;
        for (const NumeroParte &p : store.partes())
            if (!seen.contains(p.numero)) {
                seen.insert(p.numero);
                numbers << p.numero;
            }
        std::sort(numbers.begin(), numbers.end(), codepoint_less);
    }
    // Read before the list is rebuilt, since clearing the combo box also clears its edit text.
    const QString typed = search_->currentText();
    {
        // Without the blocker, refilling the box would emit editTextChanged and schedule another
        // refresh(), which would refill it again, and so on.
        const QSignalBlocker block(search_);
        search_->clear();
        search_->addItems(numbers.isEmpty() ? QStringList { QString() } : numbers);
        search_->setEditText(typed);
    }

    // Only the filter is trimmed; the box keeps the text as typed. Blank input becomes an empty
    // query, which lets every part through.
    const QString q = search_lower(typed.trimmed());
    const auto &partes = store.partes();
    const int total = int(partes.size());
    int shown = 0;
    QHash<QString, QString> labels; // resource key -> label, looked up once
    // The returned reference points into the hash and may not survive the next insertion, so
    // callers copy the label at once.
    const auto label_of = [&](const QString &key) -> const QString & {
        auto it = labels.find(key);
        if (it == labels.end())
            it = labels.insert(key, _recurso_label(store, key));
        return it.value();
    };
    std::vector<Line> lines;
    // Rows follow the store's order; only the search list is sorted.
    for (const NumeroParte &p : partes) {
        if (!q.isEmpty() && !search_lower(p.numero).contains(q) && !search_lower(p.descripcion).contains(q))
            continue;
        ++shown;
        // Alternates per shown part, not per row, so all lines of a part share one fill and hidden
        // parts do not disturb the pattern.
        const QString fill = (shown % 2 == 1) ? QStringLiteral("row_a") : QStringLiteral("row_b");

        lines.clear();
        // The nesting area, resource, TMU, variant puts lines of one group next to each other. The
        // span computation below relies on that, as it compares only neighbouring lines. Inactive
        // slots and counts of zero or less are left out.
        for (const Area &a : store.areas()) {
            const AreaSlots *slots_of_area = p.areas.get(a.id);
            if (!slots_of_area)
                continue;
            for (const auto &[key, slot] : *slots_of_area) {
                if (!slot.activa)
                    continue;
                for (const VarDef &v : a.variables)
                    if (const VariantCounts *counts = slot.vars.get(v.id))
                        for (const auto &[variant, count] : *counts)
                            if (count > 0)
                                lines.push_back(Line { &a, &key, &v, &variant, count });
            }
        }

        // The builder runs whenever the row scrolls back into the built band, long after this
        // loop, so it holds a copy of the id instead of a reference to the part. _edit() then
        // looks the part up at the time of the click.
        const QString pid = p.id;
        Cell edit_cell([this, pid](QFrame *cell) { action_btn_edit(cell, [this, pid] { _edit(pid); }); });
        if (lines.empty()) {
            table_->add_row({ p.numero, or_dash(p.revision), p.descripcion, QStringLiteral("(no attributes)"), k_dash,
                              k_dash, k_dash, k_dash, k_dash, std::move(edit_cell) },
                            false, fill);
            continue;
        }

        const int n = int(lines.size());
        for (int i = 0; i < n; ++i) {
            const Line &l = lines[std::size_t(i)];
            const bool new_slot = i == 0 || lines[std::size_t(i - 1)].area != l.area
                || lines[std::size_t(i - 1)].recurso_key != l.recurso_key;
            const bool new_tmu = new_slot || lines[std::size_t(i - 1)].tmu != l.tmu;
            // Only the first line of a group counts its length, by running ahead until the group
            // ends; the other lines keep 1.
            int slot_span = 1, tmu_span = 1;
            if (new_slot)
                for (int j = i + 1; j < n && lines[std::size_t(j)].recurso_key == l.recurso_key
                     && lines[std::size_t(j)].area == l.area;
                     ++j)
                    ++slot_span;
            // The area needs no test here: each VarDef belongs to one area's variables, so an
            // equal tmu pointer implies the same area.
            if (new_tmu)
                for (int j = i + 1; j < n && lines[std::size_t(j)].tmu == l.tmu
                     && lines[std::size_t(j)].recurso_key == l.recurso_key;
                     ++j)
                    ++tmu_span;
            RowValues values(10);
            if (i == 0) {
                values[0] = p.numero;
                values[1] = or_dash(p.revision);
                values[2] = p.descripcion;
                values[9] = edit_cell;
            }
            if (new_slot) {
                values[3] = l.area->nombre;
                values[4] = label_of(*l.recurso_key);
            }
            if (new_tmu) {
                values[5] = l.tmu->nombre;
                values[8] = or_dash(l.tmu->unidad);
            }
            values[6] = *l.variante;
            values[7] = attr_count_text(l.count);
            // For a part with one resource, a first TMU with two variants and a second with one, n
            // is 3. Row 0 gets 3, 3, 3, 3, 3, 2, 1, 1, 2, 3; row 1 starts no group and passes an
            // empty list, meaning 1 everywhere; row 2 starts the second TMU with all ones.
            std::vector<int> spans;
            if (i == 0 || new_slot || new_tmu)
                spans = { i == 0 ? n : 1, i == 0 ? n : 1, i == 0 ? n : 1, slot_span, slot_span, tmu_span, 1, 1,
                          tmu_span, i == 0 ? n : 1 };
            table_->add_row(std::move(values), false, fill, std::move(spans));
        }
    }

    // With 2 of 5 parts shown this reads "2 of 5 part(s)"; a search that matches everything gives
    // the plain total.
    count_->setText(shown < total ? QStringLiteral("%1 of %2 part(s)").arg(shown).arg(total)
                                  : QStringLiteral("%1 part(s)").arg(total));
}

void AtributosView::_add()
{
    if (store.partes().empty()) {
        prompts().info(this, QStringLiteral("No Part Numbers Yet"),
                       QStringLiteral("Register at least one part number in 'Part Numbers & Routing' before "
                                      "assigning attributes to it."));
        return;
    }
    // show() returns at once, so the list is updated through the callback and not after this call.
    auto *dlg = new AtributoDialog(this, store, nullptr, [this] { refresh(); });
    dlg->show();
}

void AtributosView::_edit(const QString &pid)
{
    // An id that is no longer in the store opens nothing.
    for (NumeroParte &p : store.partes())
        if (p.id == pid) {
            auto *dlg = new AtributoDialog(this, store, &p, [this] { refresh(); });
            dlg->show();
            return;
        }
}

void AtributosView::_xl_download()
{
    if (!_xl_guard(this))
        return;
    FileDialogOptions opts;
    opts.default_suffix = QStringLiteral("xlsx");
    opts.filters = { FileFilter { QStringLiteral("Excel"), { QStringLiteral("*.xlsx") } } };
    opts.file_name = QStringLiteral("template_attributes.xlsx");
    const QString path = prompts().save_file(this, opts);
    if (path.isEmpty())
        return;
    const qint64 rows = with_busy_cursor(this, [&] { return write_attributes_template(store, path); });
    // A count of zero ends the command with a warning, so the saved message appears only when rows
    // were written.
    if (rows == 0) {
        prompts().warning(this, attributes_nothing_to_export_title(), attributes_nothing_to_export_text());
        return;
    }
    prompts().info(this, attributes_template_saved_title(), attributes_template_saved_text(path));
}

void AtributosView::_xl_import()
{
    if (!_xl_guard(this))
        return;
    FileDialogOptions opts;
    opts.title = attributes_import_title();
    opts.filters = { FileFilter { QStringLiteral("Excel"), { QStringLiteral("*.xlsx"), QStringLiteral("*.xls") } } };
    const QString path = prompts().open_file(this, opts);
    if (path.isEmpty())
        return;
    AttributesImportResult res;
    try {
        // The busy object lives only inside the try block, covering both the import and the
        // rebuild. It is destroyed before either message box opens, also when the import throws.
        _busy_cursor busy(this);
        res = import_attributes(store, path);
        if (res.updated > 0)
            refresh();
    } catch (const AttributesReadError &e) {
        prompts().error(this, attributes_could_not_read_title(), e.text());
        return;
    }
    prompts().info(this, attributes_import_title(), res.message());
}

} // namespace tmu
