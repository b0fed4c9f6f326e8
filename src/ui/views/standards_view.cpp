/*
 * Shows the labor standard of one part number as a table and exports it as a PDF sheet. The
 * selection is held as a part id, and the combo box text is turned back into an id by _on_pick.
 * refresh() reloads the options from the store and keeps the selection if that part still exists,
 * while typing only narrows the list. Both refresh() and _on_pick end in _rebuild, which computes
 * the standard anew and fills the table and the status line.
 */
#include "standards_view.h"

#include "export_flow.h"

#include "appfiles/constants.h"
#include "appfiles/recent_files.h"
#include "document/document.h"
#include "model/calculations.h"
#include "model/data_store.h"
#include "model/part_standard.h"
#include "model/text.h"
#include "report/report.h"
#include "ui/kit/kit.h"
#include "ui/kit/scroll_table.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tmu {

namespace {

    const QString kDash = QStringLiteral("—");

    // The first n characters as the user counts them (a surrogate pair is one).
    QString first_chars(const QString &s, int n)
    {
        // For "A😀B" and n = 2, i goes from 0 to 1 to 3, so the cut falls after the emoji. Cutting
        // at two code units would split its pair.
        qsizetype i = 0;
        for (int k = 0; k < n && i < s.size(); ++k)
            i += (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) ? 2 : 1;
        return s.left(i);
    }

    // A bold 12 px cell in the row's fill, for the total row.
    CellBuilder total_cell(const QString &text)
    {
        // The text is captured by value because the builder runs after total_cell has returned.
        return [text](QFrame *frame) {
            auto *l = new QLabel(text, frame);
            QFont f = QApplication::font();
            f.setFamilies({ QStringLiteral("Segoe UI"), f.family() }); // the family where it exists
            f.setPixelSize(12);
            f.setBold(true);
            l->setFont(f);
            l->setAlignment(Qt::AlignCenter);
            // The label paints the cell itself, in whichever roles it inherits from the viewport.
            const QColor fill = ScrollTable::cell_fill(frame), fg = C(u"text");
            QPalette p = l->palette();
            p.setColor(QPalette::Window, fill);
            p.setColor(QPalette::Base, fill);
            p.setColor(QPalette::WindowText, fg);
            p.setColor(QPalette::Text, fg);
            l->setPalette(p);
            l->setAutoFillBackground(true);
            l->setGeometry(frame->rect());
        };
    }

} // namespace

StandardsView::StandardsView(QWidget *parent, Document &doc_)
    : BaseView(parent, doc_)
{
    view_header(this, QStringLiteral("📈   STANDARDS × PART NUMBER"));

    QHBoxLayout *bar_row = toolbar_row(this, QStringLiteral("Part Number:"));
    combo_ = cmb(bar_row->parentWidget(), {}, QString(), 280, [this](const QString &) { _on_pick(); });
    combo_->setObjectName(QStringLiteral("part_combo"));
    // Enter takes the typed text through the same path as a pick from the list.
    connect(
        combo_->lineEdit(), &QLineEdit::returnPressed, this, [this] { run_guarded([this] { _on_pick(); }); });
    // Only what the user types narrows the list, not the texts the view puts in.
    connect(combo_->lineEdit(), &QLineEdit::textEdited, this,
        [this] { run_guarded([this] { _filter_options(); }); });
    bar_row->addWidget(combo_, 0, Qt::AlignVCenter);
    bar_row->addSpacing(4);
    bar_row->addStretch(1);
    QPushButton *print = btn(
        bar_row->parentWidget(), QStringLiteral("Print Standard Sheet…"),
        [this] { run_guarded([this] { _print_sheet(); }); }, 190);
    print->setObjectName(QStringLiteral("print_button"));
    bar_row->addWidget(print, 0, Qt::AlignVCenter);
    bar_row->addSpacing(20);

    status_ = footer_label(this, 38, 20, 12, false, QStringLiteral("muted"));
    status_->setObjectName(QStringLiteral("status"));

    QFrame *content = filled_frame(this, QStringLiteral("bg"));
    content->setObjectName(QStringLiteral("content"));
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(20, 6, 20, 0);
    col->setSpacing(0);
    table_ = new ScrollTable(content,
        {
            { QStringLiteral("RESOURCE"), 160 },
            { QStringLiteral("PROCESS"), 180 },
            { QStringLiteral("PROC. LABOR (man-min per piece)"), 160, 0, QString(), true },
            { QStringLiteral("SETUP LABOR (man-hs per lot)"), 160, 0, QString(), true },
            { QStringLiteral("RATE (Pcs/hr)"), 140 },
        },
        false, {}, 48);
    col->addWidget(table_, 1);
    place_content(this, content);

    // Comes last because it fills the combo box, the table and the status label.
    refresh();
}

// This text is also how _on_pick recognises the chosen part, so the options and the comparison
// must both be made here. If two parts give the same text, the first in the store is taken.
QString StandardsView::_tag_for(const NumeroParte &p)
{
    return parte_key_label(p) + QStringLiteral("  —  ") + first_chars(p.descripcion, 30);
}

const NumeroParte *StandardsView::_get_parte() const
{
    // Searched by id on each call, so a part that has left the store gives nullptr instead of an
    // old pointer.
    if (!selected_id_)
        return nullptr;
    for (const auto &p : store.partes())
        if (p.id == *selected_id_)
            return &p;
    return nullptr;
}

void StandardsView::set_list(const QStringList &items, const QString &text)
{
    // Without the blocker, refilling the box would signal a change and run _on_pick in the middle
    // of the update.
    const QSignalBlocker block(combo_);
    combo_->clear();
    combo_->addItems(items);
    const int idx = items.indexOf(text);
    if (idx >= 0)
        combo_->setCurrentIndex(idx);
    // Set even when the text is not among the items, since adding items to an empty box makes the
    // first one current.
    combo_->setEditText(text);
    // From its start, the part number, where the field is narrower than the text.
    if (combo_->lineEdit())
        combo_->lineEdit()->setCursorPosition(0);
}

void StandardsView::refresh()
{
    all_options_.clear();
    for (const auto &p : store.partes())
        all_options_ << _tag_for(p);
    if (all_options_.isEmpty())
        all_options_ << QStringLiteral("(no parts)");

    // A missing part is replaced by the first in the store, or by no selection when the store has
    // none.
    if (!_get_parte())
        selected_id_
            = store.partes().empty() ? std::nullopt : std::optional<QString>(store.partes().front().id);
    const NumeroParte *p = _get_parte();
    set_list(all_options_, p ? _tag_for(*p) : QStringLiteral("(no parts)"));
    _rebuild();
}

void StandardsView::_filter_options()
{
    QLineEdit *edit = combo_->lineEdit();
    const QString text = edit->text();
    const int cursor = edit->cursorPosition();
    // The search covers the whole option, description included, and ignores case and outer blanks.
    const QString needle = search_lower(text.trimmed());
    QStringList shown;
    if (needle.isEmpty()) {
        shown = all_options_;
    } else {
        for (const auto &o : all_options_)
            if (search_lower(o).contains(needle))
                shown << o;
        if (shown.isEmpty())
            shown << QStringLiteral("(no matches)");
    }
    {
        const QSignalBlocker block(combo_);
        combo_->clear();
        combo_->addItems(shown);
        // Adding items selects the first one, which would put its text in the field. Clearing the
        // index and restoring the text keeps what the user typed.
        combo_->setCurrentIndex(-1);
        combo_->setEditText(text);
    }
    // Setting the text moves the cursor to the end, which would disturb typing in the middle of a
    // word.
    edit->setCursorPosition(cursor);
}

// Tries the full option text first, then the part number alone: equal, starting with the text, or
// containing it. With A-120, 120 and 1205 in the store, "12" picks 120, because a match at the
// start beats the earlier A-120. When nothing fits, the selection is cleared and the typed text
// stays.
void StandardsView::_on_pick()
{
    const QString text = combo_->currentText().trimmed();
    const NumeroParte *found = nullptr;
    // Options are compared trimmed as well: an option with an empty description ends in blanks,
    // and the picked text has lost them.
    for (const auto &p : store.partes())
        if (_tag_for(p).trimmed() == text) {
            found = &p;
            break;
        }
    if (!found && !text.isEmpty()) {
        const QString low = search_lower(text);
        const NumeroParte *starts = nullptr, *contains = nullptr;
        for (const auto &p : store.partes()) {
            const QString num = search_lower(p.numero);
            if (num == low) {
                found = &p;
                break;
            }
            // The loop goes on after a partial match, because an equal number may still follow.
            if (!starts && num.startsWith(low))
                starts = &p;
            if (!contains && num.contains(low))
                contains = &p;
        }
        if (!found)
            found = starts ? starts : contains;
    }
    selected_id_ = found ? std::optional<QString>(found->id) : std::nullopt;
    // Brings back the full list, which typing may have narrowed.
    if (found)
        set_list(all_options_, _tag_for(*found));
    _rebuild();
}

void StandardsView::_rebuild()
{
    table_->clear();
    const NumeroParte *parte = _get_parte();
    if (!parte) {
        status_->setText(QStringLiteral("Select a part number"));
        return;
    }

    const PartStandard ps = part_standard(*parte, store);
    for (std::size_t gi = 0; gi < ps.groups.size(); ++gi) {
        const auto &g = ps.groups[gi];
        // The process figure is multiplied by 60 for its per-minute column, so 0.025 shows as 1.5.
        // Setup stays in hours.
        const QString pt = fmt_figure(g.proceso * 60, 4), st = fmt_figure(g.setup, 4),
                      rt = fmt_figure(g.rate, 2);
        // The fill alternates by group, not by row, so that the merged cells match the rows they
        // cover.
        const QString bg = gi % 2 == 0 ? QStringLiteral("row_a") : QStringLiteral("row_b");
        const int span = int(g.keys.size());
        for (std::size_t j = 0; j < g.keys.size(); ++j) {
            // Every key of a group must have a result in ps.results, since r is used without a
            // test.
            const LaborResult *r = ps.results.get(g.keys[j]);
            RowValues values { g.nombre, r->area->nombre, pt, st, rt };
            // The first row of a group carries the merged cells: with three keys the spans are 3,
            // 1, 3, 3, 3, and only the process column keeps a cell per row.
            if (j == 0)
                table_->add_row(std::move(values), false, bg, { span, 1, span, span, span });
            else
                table_->add_row(std::move(values), false, bg);
        }
    }
    // An empty route still gets a row, and the total row follows it as usual.
    if (ps.groups.empty())
        table_->add_row(
            RowValues { QStringLiteral("No processes in route"), QString(), kDash, kDash, kDash });

    table_->add_row(RowValues { total_cell(QStringLiteral("TOTAL")), total_cell(QString()),
                        total_cell(fmt_figure(ps.total_proceso * 60, 4)),
                        total_cell(fmt_figure(ps.total_setup, 4)), total_cell(fmt_figure(ps.total_rate, 2)) },
        true);

    status_->setText(part_standard_status(ps, int(store.areas().size())));
}

void StandardsView::_print_sheet()
{
    const NumeroParte *parte = _get_parte();
    if (!parte) {
        prompts().info(
            this, QStringLiteral("Nothing to Print"), QStringLiteral("Select a part number first."));
        return;
    }
    // The callback captures local variables by reference, so export_file has to run it before
    // returning.
    export_file(this, ExportFormat::Pdf, QStringLiteral("Export Standard Sheet"),
        detail::dialog_folder(store), standard_sheet_file_name(*parte), QStringLiteral("Standard sheet"),
        [&](const QString &path) {
            // Created once the path is known, so the busy cursor covers only the writing.
            _busy_cursor busy(this);
            write_standard_sheet(store, *parte, path, report_options_for(store, APP_VERSION));
        });
}

} // namespace tmu
