#include "attributes_view.h"

#include "document/change_event.h"

#include "model/route.h"

#include "attribute_dialog.h"

#include "appfiles/recent_files.h"
#include "document/document.h"
#include "exchange/attributes_sheet.h"
#include "exchange/import_checks.h"
#include "model/data_store.h"
#include "model/grouping.h"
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
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QScrollBar>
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

} // namespace

// Copies of the texts each row shows (so a row built later never reads a changed
// store), with one record per line; a row's cells are made only when it is built. A text
// shown on many lines (a process, a resource, a TMU and its variants) is copied once and
// named by its index, so a line is a few numbers. Kept from one refresh to the next, so a
// rebuild reuses the room of the last one.
struct AttributesView::Snapshot {
    struct Part {
        QString id, numero, revision, descripcion;
        std::size_t first_line = 0, line_count = 0;
    };
    enum : quint8 { FirstOfPart = 1, FirstOfSlot = 2, FirstOfTmu = 4 };
    struct Line {
        double count;
        int part;
        int proceso; // index into texts; -1: the part's "(no attributes)" row
        int recurso;
        int tmu; // the TMU's name; its unit comes next in texts
        int variante;
        quint8 first;
    };

    AttributesView *view;
    std::vector<Part> parts;
    std::vector<QString> texts;
    std::vector<Line> lines;
    // Each slot's and each TMU's line count, in the order their first lines come.
    std::vector<int> slot_runs, tmu_runs;

    void clear()
    {
        parts.clear();
        texts.clear();
        lines.clear();
        slot_runs.clear();
        tmu_runs.clear();
    }

    int add_text(const QString &s)
    {
        texts.push_back(s);
        return int(texts.size()) - 1;
    }

    RowValues values(std::size_t i) const
    {
        const Line &l = lines[i];
        const Part &p = parts[std::size_t(l.part)];
        RowValues v(10);
        if (l.first & FirstOfPart) {
            v[0] = p.numero;
            v[1] = or_dash(p.revision);
            v[2] = p.descripcion;
            v[9] = [view = view, pid = p.id](
                       QFrame *cell) { action_btn_edit(cell, [view, pid] { view->_edit(pid); }); };
        }
        if (l.proceso < 0) {
            v[3] = QStringLiteral("(no attributes)");
            for (int c = 4; c <= 8; ++c)
                v[std::size_t(c)] = k_dash;
            return v;
        }
        if (l.first & FirstOfSlot) {
            v[3] = texts[std::size_t(l.proceso)];
            v[4] = texts[std::size_t(l.recurso)];
        }
        if (l.first & FirstOfTmu) {
            v[5] = texts[std::size_t(l.tmu)];
            v[8] = or_dash(texts[std::size_t(l.tmu) + 1]);
        }
        v[6] = texts[std::size_t(l.variante)];
        v[7] = attr_count_text(l.count);
        return v;
    }
};

AttributesView::AttributesView(QWidget *parent, Document &doc)
    : BaseView(parent, doc)
{
    view_header(this, QStringLiteral("\U0001F4CB   ATTRIBUTES"), QStringLiteral("+ Assign Attributes"),
        [this] { _add(); });

    QHBoxLayout *row = toolbar_row(this, QStringLiteral("Search:"));
    QWidget *tb = row->parentWidget();
    search_ = cmb(tb, {}, QString(), 300);
    search_->setObjectName(QStringLiteral("search_combo"));
    // Gives way in a narrow window before the buttons beside it; its size never depends on the
    // thousands of part numbers in its list.
    search_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    search_->setMinimumContentsLength(28);
    search_->setMinimumWidth(150);
    search_->setMaximumWidth(300);
    search_->setSizePolicy(QSizePolicy::Preferred, search_->sizePolicy().verticalPolicy());
    row->addWidget(search_);
    row->addSpacing(4);
    row->addStretch(1);
    QPushButton *tpl = btn(
        tb, QStringLiteral("\u2B07  Template"), [this] { _xl_download(); }, 130, QStringLiteral("success"),
        QStringLiteral("success_h"));
    tpl->setObjectName(QStringLiteral("template_button"));
    QPushButton *imp = btn(
        tb, QStringLiteral("\U0001F4E5  Import Excel"), [this] { _xl_import(); }, 148,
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
    table_ = new ScrollTable(content,
        {
            { "PART NO.", 140 },
            { "REVISION", 70 },
            { "DESCRIPTION", 90 },
            { "PROCESS", 120 },
            { "RESOURCE", 120 },
            ColumnDef("TMU", 220).with_min(140),
            { "VARIANT", 220, 1 },
            { "QUANTITY", 80 },
            { "UNIT", 90 },
            { "ACTIONS", 80 },
        });
    col->addWidget(table_);
    place_content(this, content);

    snap_ = std::make_unique<Snapshot>();
    snap_->view = this;
    refresh();
}

AttributesView::~AttributesView()
{
    // The child widgets outlive this destructor and the base's debounce table; a text
    // change while they are torn down must not schedule anything.
    disconnect(search_, nullptr, this, nullptr);
}

bool AttributesView::concerns(const ChangeSet &changes) const
{
    return changes.touches(RecordKind::Part) || changes.touches(RecordKind::Process)
        || changes.touches(RecordKind::Resource);
}

void AttributesView::refresh()
{
    const QString typed = search_->currentText();
    const QString q = search_lower(typed.trimmed());
    // Every change to the records advances the data version; with it and the search as they
    // were, the rows recorded last time are the rows a rebuild would record. The screen still
    // shows what a rebuild shows: the list from its top, the search list from its first entry.
    const bool same_records = built_version_ == store.data_version();
    const auto keep_search_list = [&] {
        const QSignalBlocker block(search_);
        search_->setCurrentIndex(0);
        search_->setEditText(typed);
    };
    if (same_records && q == built_query_) {
        keep_search_list();
        table_->v_scrollbar()->setValue(0);
        return;
    }
    built_version_ = -1; // until the rows are all recorded
    table_->clear();

    // The search list is made from the part numbers: while they are as they were (a count
    // changed, say), so is the list.
    const auto &partes = store.partes();
    const bool same_numbers = numbers_listed_
        && std::equal(partes.begin(), partes.end(), listed_numbers_.begin(), listed_numbers_.end(),
            [](const NumeroParte &p, const QString &n) { return p.numero == n; });
    if (same_numbers) {
        keep_search_list();
    } else {
        numbers_listed_ = false; // until the list is made
        listed_numbers_.clear();
        listed_numbers_.reserve(qsizetype(partes.size()));
        for (const NumeroParte &p : partes)
            listed_numbers_ << p.numero;
        // The search list: distinct part numbers in code-point order, keeping the typed text.
        QStringList numbers;
        {
            QSet<QString> seen;
            for (const NumeroParte &p : partes)
                if (!seen.contains(p.numero)) {
                    seen.insert(p.numero);
                    numbers << p.numero;
                }
            std::sort(numbers.begin(), numbers.end(), codepoint_less);
        }
        const QSignalBlocker block(search_);
        search_->clear();
        search_->addItems(numbers.isEmpty() ? QStringList { QString() } : numbers);
        search_->setEditText(typed);
        numbers_listed_ = true;
    }

    const auto &areas = store.areas();
    const int total = int(partes.size());
    int shown = 0;

    // The old rows went with clear(), and with them every reader of the old snapshot.
    Snapshot &sn = *snap_;
    sn.clear();
    using S = Snapshot;

    // Where each shared text went in the snapshot, taken on first use: a process's name, a
    // resource's label, a TMU's name, unit and variants (at its first, in that order).
    QHash<QString, int> label_at;
    std::vector<int> area_at(areas.size(), -1);
    std::vector<std::size_t> first_tmu(areas.size() + 1, 0);
    for (std::size_t a = 0; a < areas.size(); ++a)
        first_tmu[a + 1] = first_tmu[a] + areas[a].variables.size();
    std::vector<int> tmu_at(first_tmu.back(), -1);

    if (sn.lines.capacity() == 0) {
        // The first build makes room once, for at most every count of every active slot.
        std::size_t most = partes.size();
        for (const NumeroParte &p : partes)
            for_each_active_slot(p, areas, [&](const Area &, const QString &, const ParteAreaAtrib &slot) {
                for (const auto &[vid, counts] : slot.vars)
                    most += counts.size();
            });
        sn.lines.reserve(most);
    }
    for (const NumeroParte &p : partes) {
        if (!q.isEmpty() && !search_lower(p.numero).contains(q) && !search_lower(p.descripcion).contains(q))
            continue;
        ++shown;
        const int part = int(sn.parts.size());
        sn.parts.push_back(S::Part { p.id, p.numero, p.revision, p.descripcion });
        const std::size_t first_line = sn.lines.size();

        for_each_active_slot(p, areas, [&](const Area &a, const QString &key, const ParteAreaAtrib &slot) {
            const std::size_t ai = std::size_t(&a - areas.data());
            {
                const std::size_t slot_start = sn.lines.size();
                int proceso = -1, recurso = -1;
                for (std::size_t vi = 0; vi < a.variables.size(); ++vi) {
                    const VarDef &v = a.variables[vi];
                    // Counts are most often kept in the process's TMU order.
                    const VariantCounts *counts = nullptr;
                    if (vi < slot.vars.size() && (slot.vars.begin() + qsizetype(vi))->first == v.id)
                        counts = &(slot.vars.begin() + qsizetype(vi))->second;
                    else
                        counts = slot.vars.get(v.id);
                    if (!counts)
                        continue;
                    const std::size_t tmu_start = sn.lines.size();
                    int &tmu = tmu_at[first_tmu[ai] + vi];
                    qsizetype at = -1;
                    for (const auto &[variant, count] : *counts) {
                        ++at;
                        if (!(count > 0))
                            continue;
                        quint8 first = 0;
                        if (proceso < 0) {
                            if (area_at[ai] < 0)
                                area_at[ai] = sn.add_text(a.nombre);
                            proceso = area_at[ai];
                            auto it = label_at.find(key);
                            if (it == label_at.end())
                                it = label_at.insert(key, sn.add_text(detail::recurso_label(store, key)));
                            recurso = it.value();
                            first |= S::FirstOfSlot;
                        }
                        if (sn.lines.size() == tmu_start)
                            first |= S::FirstOfTmu;
                        if (tmu < 0) {
                            tmu = sn.add_text(v.nombre);
                            sn.add_text(v.unidad);
                            for (const QString &name : v.variantes)
                                sn.add_text(name);
                        }
                        // A variant of the TMU's list is shown from the TMU's copy; any other
                        // (one imported that the list does not name) is copied for itself.
                        int variante = -1;
                        const QStringList &names = v.variantes;
                        if (at < names.size() && names[at] == variant)
                            variante = tmu + 2 + int(at);
                        else if (const qsizetype k = names.indexOf(variant); k >= 0)
                            variante = tmu + 2 + int(k);
                        else
                            variante = sn.add_text(variant);
                        sn.lines.push_back(S::Line { count, part, proceso, recurso, tmu, variante, first });
                    }
                    if (sn.lines.size() > tmu_start)
                        sn.tmu_runs.push_back(int(sn.lines.size() - tmu_start));
                }
                if (sn.lines.size() > slot_start)
                    sn.slot_runs.push_back(int(sn.lines.size() - slot_start));
            }
        });

        if (sn.lines.size() == first_line)
            sn.lines.push_back(S::Line { 0.0, part, -1, -1, -1, -1, S::FirstOfPart });
        sn.lines[first_line].first |= S::FirstOfPart;
        sn.parts.back().first_line = first_line;
        sn.parts.back().line_count = sn.lines.size() - first_line;
    }

    // Recorded in one go once the lines are known: the table makes room for all of them at once.
    // The part's cells span all its rows, the process and resource their slot's, the TMU and
    // unit their TMU's; one fill per part, alternating.
    table_->reserve(int(sn.lines.size()));
    const RowSource source = table_->add_source([&sn](int i) { return sn.values(std::size_t(i)); });
    const QString fills[2] = { QStringLiteral("row_a"), QStringLiteral("row_b") };
    std::size_t next_slot = 0, next_tmu = 0;
    for (std::size_t pi = 0; pi < sn.parts.size(); ++pi) {
        const QString &fill = fills[pi % 2];
        const std::size_t begin = sn.parts[pi].first_line, end = begin + sn.parts[pi].line_count;
        if (sn.lines[begin].proceso < 0) {
            table_->add_row(source, int(begin), false, fill);
            continue;
        }
        const int whole = int(end - begin);
        for (std::size_t i = begin; i < end; ++i) {
            const quint8 first = sn.lines[i].first;
            if (first == 0) {
                table_->add_row(source, int(i), false, fill);
                continue;
            }
            const int w = first & S::FirstOfPart ? whole : 1;
            const int s = first & S::FirstOfSlot ? sn.slot_runs[next_slot++] : 1;
            const int t = first & S::FirstOfTmu ? sn.tmu_runs[next_tmu++] : 1;
            const int spans[] = { w, w, w, s, s, t, 1, 1, t, w };
            table_->add_row(source, int(i), false, fill, spans);
        }
    }

    count_->setText(shown < total ? QStringLiteral("%1 of %2 part(s)").arg(shown).arg(total)
                                  : QStringLiteral("%1 part(s)").arg(total));
    built_version_ = store.data_version();
    built_query_ = q;
}

void AttributesView::_add()
{
    if (store.partes().empty()) {
        prompts().info(this, QStringLiteral("No Part Numbers Yet"),
            QStringLiteral("Register at least one part number in 'Part Numbers & Routing' before "
                           "assigning attributes to it."));
        return;
    }
    auto *dlg = new AttributeDialog(this, doc, nullptr);
    dlg->show();
}

void AttributesView::_edit(const QString &pid)
{
    for (const NumeroParte &p : store.partes())
        if (p.id == pid) {
            auto *dlg = new AttributeDialog(this, doc, &p);
            dlg->show();
            return;
        }
}

void AttributesView::_xl_download()
{
    if (!detail::xl_guard(this))
        return;
    FileDialogOptions opts;
    opts.title = QStringLiteral("Save Attributes Template");
    opts.directory = detail::dialog_folder(store);
    opts.default_suffix = QStringLiteral("xlsx");
    opts.filters = { FileFilter { QStringLiteral("Excel"), { QStringLiteral("*.xlsx") } } };
    opts.file_name = QStringLiteral("template_attributes.xlsx");
    const QString path = prompts().save_file(this, opts);
    if (path.isEmpty())
        return;
    qint64 rows = 0;
    try {
        rows = with_progress(this, QStringLiteral("Attributes Template"),
            QStringLiteral("Writing the attributes template…"),
            [&](const Progress &progress) { return write_attributes_template(store, path, progress); });
    } catch (const Cancelled &) {
        return; // no file written
    }
    if (rows == 0) {
        prompts().warning(this, attributes_nothing_to_export_title(), attributes_nothing_to_export_text());
        return;
    }
    prompts().info(this, attributes_template_saved_title(), attributes_template_saved_text(path));
}

void AttributesView::_xl_import()
{
    if (!detail::xl_guard(this))
        return;
    FileDialogOptions opts;
    opts.title = attributes_import_title();
    opts.directory = detail::dialog_folder(store);
    opts.filters
        = { FileFilter { QStringLiteral("Excel"), { QStringLiteral("*.xlsx"), QStringLiteral("*.xls") } } };
    const QString path = prompts().open_file(this, opts);
    if (path.isEmpty())
        return;
    AttributesImportResult res;
    try {
        res = with_progress(this, attributes_import_title(), QStringLiteral("Reading the workbook…"),
            [&](const Progress &progress) { return doc.import_attributes_file(path, progress); });
    } catch (const Cancelled &) {
        return; // stopped while reading: nothing changed
    } catch (const AttributesReadError &e) {
        prompts().error(this, attributes_could_not_read_title(), e.text());
        return;
    } catch (const WrongTemplateError &e) {
        prompts().error(this, WrongTemplateError::title(), e.text());
        return;
    } catch (const WriteError &e) {
        // The counts stay in memory, undoable; the failure is the one thing told.
        report_unsaved(this, e.text());
        return;
    } catch (const EditRefused &e) {
        // A team project's server turned the import down: none of it landed.
        prompts().error(this, e.title(), e.text());
        return;
    }
    prompts().info(this, attributes_import_title(), res.message());
}

} // namespace tmu
