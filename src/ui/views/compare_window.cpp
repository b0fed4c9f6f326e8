/*
 * Builds a separate window over one finished comparison of two project versions: a table of
 * changed records above a filterable table of parts and their figures. show_comparison computes
 * the comparison and hands it over; the constructor lays out the widgets, fills the records table
 * once and runs the filter for the first time. From then on a change of family or least change
 * rebuilds the parts table and the list of shown part indexes. Both exports read that same list,
 * so a file holds the parts the filters let through.
 */
#include "compare_window.h"

#include "export_flow.h"

#include "appfiles/constants.h"
#include "compare/compare_sheet.h"
#include "model/text.h"
#include "report/report.h"
#include "ui/kit/kit.h"
#include "ui/kit/scroll_table.h"
#include "ui/kit/xl_guard.h"

#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace tmu {

namespace {

    constexpr int kFigureW = 74;
    constexpr int kPercentW = 80; // "+100.00 %" whole
    const QString kRecordsCaption = QStringLiteral("WHAT CHANGED");
    const QString kPartsCaption = QStringLiteral("PARTS WHOSE STANDARD MOVED");

    // The full count comes first, then at most five labels, so a record that moved seven parts
    // reads "7: A, B, C, D, E, …". The numbers in r.parts are indexes into c.parts, so both
    // arguments must belong to the same comparison.
    QString moved_text(const ProjectComparison &c, const RecordChange &r)
    {
        if (r.parts.empty())
            return QStringLiteral("—");
        QStringList labels;
        for (std::size_t k = 0; k < r.parts.size() && k < 5; ++k)
            labels << c.parts[std::size_t(r.parts[k])].label;
        if (r.parts.size() > 5)
            labels << QStringLiteral("…");
        return QStringLiteral("%1: %2").arg(r.parts.size()).arg(labels.join(QStringLiteral(", ")));
    }

    // Appends three cells, in the order of the BEFORE, AFTER and CHANGE % headings that the
    // constructor repeats for each group of figures.
    void figure_cells(RowValues &v, const FigureChange &f, int decimals)
    {
        v.emplace_back(figure_text(f.before, decimals));
        v.emplace_back(figure_text(f.after, decimals));
        v.emplace_back(percent_text(f.percent()));
    }

    // Three texts and three groups of three figures make 12 cells, one for each column of the
    // parts table. The order of the groups has to match the banner above the columns: process
    // labor, setup labor, rate.
    RowValues standard_row(
        const QString &part, const QString &family, const QString &slot, const StandardChange &s)
    {
        RowValues v { part, family, slot };
        v.reserve(12);
        // Man-hours to six decimals, as the workbook and the command line give them: at four, a
        // doubled 0.00033 h would read 0.0003 -> 0.0007.
        figure_cells(v, s.proceso, 6);
        figure_cells(v, s.setup, 6);
        figure_cells(v, s.rate, 2);
        return v;
    }

    QLabel *caption(QWidget *parent, const QString &text)
    {
        QLabel *l = lbl(parent, text, 12, true, QStringLiteral("muted"));
        l->setContentsMargins(0, 8, 0, 4);
        return l;
    }

    // The comparison with only the moved parts shown, the records naming those alone: what the
    // exports write.
    ProjectComparison shown_comparison(const ProjectComparison &c, const std::vector<int> &shown)
    {
        ProjectComparison out;
        // This count describes the two projects and not the filter, so it is carried over
        // unchanged.
        out.common_parts = c.common_parts;
        // Maps an old part index to its new one, with -1 for a part left out. With shown = {2, 5},
        // index[2] becomes 0 and index[5] becomes 1, so a record naming parts {1, 2, 5} ends up
        // naming {0, 1}.
        std::vector<int> index(c.parts.size(), -1);
        for (int m : shown) {
            index[std::size_t(m)] = int(out.parts.size());
            out.parts.push_back(c.parts[std::size_t(m)]);
        }
        // Every record is kept, even one whose moved parts are all filtered out; it then has an
        // empty part list.
        out.records = c.records;
        for (RecordChange &r : out.records) {
            std::vector<int> kept;
            for (int m : r.parts)
                if (index[std::size_t(m)] >= 0)
                    kept.push_back(index[std::size_t(m)]);
            r.parts = std::move(kept);
        }
        return out;
    }

} // namespace

// The captions, tables, filter fields and count label have to exist before fill_records and
// _apply_filter run at the end, as both use them without a null check.
CompareWindow::CompareWindow(
    QWidget *parent, ProjectComparison comparison, QString before_name, QString after_name, QString folder)
    : QWidget(parent, Qt::Window)
    , comparison_(std::make_shared<const ProjectComparison>(std::move(comparison)))
    , before_name_(std::move(before_name))
    , after_name_(std::move(after_name))
    , folder_(std::move(folder))
{
    // Closing the window deletes it, so a pointer to it must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("compare_window"));
    // The parameters were moved from in the initialiser list, so only the members hold the names
    // from here on. Both go into a single arg call, which keeps a "%2" inside the first name from
    // being taken for a placeholder.
    setWindowTitle(QStringLiteral("Compare: %1 → %2 - Norvanta TMU Software").arg(before_name_, after_name_));
    fill_bg(this, QStringLiteral("bg"));

    QFrame *header = view_header(this, QStringLiteral("⚖   COMPARE VERSIONS"),
        QStringLiteral("⬇  Export Excel"), [this] { _xl_export(); });
    auto *header_row = static_cast<QHBoxLayout *>(header->layout());
    QPushButton *pdf = btn(
        header, QStringLiteral("Export PDF…"), [this] { _pdf_export(); }, 140);
    pdf->setObjectName(QStringLiteral("pdf_button"));
    // Index count() - 1 puts the button before the header's last item. The button raises the count
    // by one, so the same expression on the next line puts the 10 px gap between the two.
    header_row->insertWidget(header_row->count() - 1, pdf, 0, Qt::AlignVCenter);
    header_row->insertSpacing(header_row->count() - 1, 10);

    // Which version is which, and what the comparison says before any table.
    QFrame *names = toolbar(this, 38);
    auto *names_row = new QHBoxLayout(names);
    names_row->setContentsMargins(20, 0, 20, 0);
    names_row->setSpacing(8);
    QLabel *versions = lbl(names, QStringLiteral("Before: %1      After: %2").arg(before_name_, after_name_),
        12, false, QStringLiteral("text"));
    versions->setObjectName(QStringLiteral("versions"));
    // Plain text keeps a name with "<" or "&" in it from being read as markup.
    versions->setTextFormat(Qt::PlainText);
    names_row->addWidget(versions, 1);
    note_ = lbl(names, comparison_->note(), 12, true, QStringLiteral("accent"));
    note_->setObjectName(QStringLiteral("note"));
    names_row->addWidget(note_, 0);

    QFrame *content = filled_frame(this, QStringLiteral("bg"));
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(20, 0, 20, 10);
    col->setSpacing(0);

    records_caption_ = caption(content, kRecordsCaption);
    col->addWidget(records_caption_);
    records_ = new ScrollTable(content,
        { ColumnDef(QStringLiteral("KIND"), 100, 0, QStringLiteral("left")),
            ColumnDef(QStringLiteral("NAME"), 220, 1, QStringLiteral("left")),
            ColumnDef(QStringLiteral("CHANGE"), 80),
            ColumnDef(QStringLiteral("BEFORE"), 240, 2, QStringLiteral("left")),
            ColumnDef(QStringLiteral("AFTER"), 240, 2, QStringLiteral("left")),
            ColumnDef(QStringLiteral("PARTS MOVED"), 170, 1, QStringLiteral("left")) });
    records_->setObjectName(QStringLiteral("records_table"));
    col->addWidget(records_, 1);

    // The filters of the parts table, right above it.
    WrapToolbar *bar = wrap_toolbar(content, 46);
    bar->add_lead(lbl(bar, QStringLiteral("Family:"), 12, false, QStringLiteral("muted")), 12, 0);
    // The choices come from the moved parts alone, so a family in which nothing moved is not
    // offered. A part without a family gets no entry and shows up under the "all" choice.
    QStringList families;
    for (const auto &p : comparison_->parts)
        if (!p.familia.isEmpty() && !families.contains(p.familia))
            families << p.familia;
    std::sort(families.begin(), families.end(), codepoint_less);
    family_ = cmb(bar, QStringList { all_families } + families, all_families, 180);
    family_->setObjectName(QStringLiteral("family"));
    family_->setMinimumWidth(140);
    bar->add_lead(family_, 4, 4, 1);
    bar->add_lead(lbl(bar, QStringLiteral("Least change %:"), 12, false, QStringLiteral("muted")), 16, 0);
    min_change_ = inp(bar, QString(), 90, QStringLiteral("0"));
    min_change_->setObjectName(QStringLiteral("min_change"));
    bar->add_lead(min_change_, 4, 4);
    count_ = lbl(bar, QString(), 12, false, QStringLiteral("muted"));
    count_->setObjectName(QStringLiteral("count"));
    bar->add_trail(count_, 0, 12);

    parts_caption_ = caption(content, kPartsCaption);
    col->addWidget(parts_caption_);
    col->addWidget(bar);
    // The figures keep their width; the texts narrow first on a small window.
    std::vector<ColumnDef> part_cols {
        ColumnDef(QStringLiteral("PART NO."), 170, 1, QStringLiteral("left")).with_min(110),
        ColumnDef(QStringLiteral("FAMILY"), 100, 1, QStringLiteral("left")).with_min(64),
        ColumnDef(QStringLiteral("ROUTE SLOT"), 220, 2, QStringLiteral("left")).with_min(132)
    };
    // Makes columns 3 to 11, three for each group, which the banner's spans 3-5, 6-8 and 9-11 rely
    // on. The first letter 'C' singles out CHANGE %, the wider column, and the middle group takes
    // the colour of the setup banner.
    for (int k = 0; k < 3; ++k)
        for (const char *h : { "BEFORE", "AFTER", "CHANGE %" })
            part_cols.push_back(ColumnDef(QString::fromLatin1(h), h[0] == 'C' ? kPercentW : kFigureW, 0,
                QString(), true, k == 1 ? QStringLiteral("#075985") : QString()));
    std::vector<BannerEntry> banner { { QStringLiteral("PROC. LABOR (MAN-HS/PC)"), QStringLiteral("th_bg"), 3,
                                          5 },
        { QStringLiteral("SETUP LABOR (MAN-HS/LOT)"), QStringLiteral("#075985"), 6, 8 },
        { QStringLiteral("RATE (PCS/HR)"), QStringLiteral("th_bg"), 9, 11 } };
    parts_ = new ScrollTable(content, std::move(part_cols), false, std::move(banner));
    parts_->setObjectName(QStringLiteral("parts_table"));
    col->addWidget(parts_, 3);
    place_content(this, content);

    // Keyboard: the tables take the focus in turn and scroll with the arrows and the page keys.
    for (ScrollTable *t : { records_, parts_ }) {
        // Strong focus lets a table be reached by Tab as well as by a click. The event filter then
        // passes its keys and focus changes to this window's eventFilter.
        t->setFocusPolicy(Qt::StrongFocus);
        t->installEventFilter(this);
    }
    // From the top table down, then the exports as they stand, left to right.
    setTabOrder(records_, family_);
    setTabOrder(family_, min_change_);
    setTabOrder(min_change_, parts_);
    setTabOrder(parts_, pdf);
    // setTabOrder links two widgets at a time, so each call starts from the widget the previous
    // one ended with. The header's own button is looked up by its object name.
    setTabOrder(pdf, header->findChild<QPushButton *>(QStringLiteral("header_button")));
    // The window is not visible yet; Qt hands over the focus once it is shown.
    records_->setFocus();

    connect(family_, &QComboBox::currentTextChanged, this, [this] { _apply_filter(); });
    connect(min_change_, &QLineEdit::textChanged, this, [this] { _apply_filter(); });

    // The filter widgets got their starting values before the signals were connected, so the first
    // fill has to be asked for here.
    fill_records();
    _apply_filter();

    // Big enough for both tables, never beyond the screen.
    const QRect avail = (parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen())
                            ->availableGeometry();
    // Leaves 40 px free in each direction: an available area of 1280 x 800 gives a window of 1240
    // x 760.
    resize(std::min(1280, avail.width() - 40), std::min(820, avail.height() - 40));
    setMinimumSize(std::min(720, avail.width()), std::min(480, avail.height()));
    // Comes after the resize, because rect() must already have the final size for the centre to be
    // right.
    move(avail.center() - rect().center());
}

void CompareWindow::fill_records()
{
    const auto c = comparison_;
    records_caption_->setText(QStringLiteral("%1  (%2)").arg(kRecordsCaption, record_counts_text(*c)));
    if (c->records.empty()) {
        // Without changed records a single row carries the comparison's note in the NAME column,
        // and no row source is made.
        records_->add_row(RowValues { QString(), c->note(), QString(), QString(), QString(), QString() });
        return;
    }
    // The row maker holds the shared pointer by value and not this window, so the comparison lives
    // for as long as a row may still be made from it.
    const RowSource src = records_->add_source([c](int i) {
        const RecordChange &r = c->records[std::size_t(i)];
        return RowValues { record_kind_label(r.kind), r.name, change_name(r.change),
            r.before_text().isEmpty() ? QStringLiteral("—") : r.before_text(),
            r.after_text().isEmpty() ? QStringLiteral("—") : r.after_text(), moved_text(*c, r) };
    });
    records_->reserve(int(c->records.size()));
    for (std::size_t i = 0; i < c->records.size(); ++i)
        records_->add_row(src, int(i), false, QString());
}

// Rebuilds shown_ and the parts table from scratch on each change of a filter. A part must pass
// both filters, and the parts keep the order they have in the comparison.
void CompareWindow::_apply_filter()
{
    const auto c = comparison_;
    const QString family = family_->currentText();
    double least = 0;
    const QString typed = min_change_->text().trimmed();
    const bool valid = typed.isEmpty() || parse_user_number(typed, &least);
    // Text that is no number counts as no lower limit, so the family filter goes on working while
    // the count label asks for a number.
    if (!valid)
        least = 0;
    shown_.clear();
    for (std::size_t m = 0; m < c->parts.size(); ++m) {
        const PartStandardChange &p = c->parts[m];
        if (family != all_families && p.familia != family)
            continue;
        // The limit itself is let through: with 5 typed, a part at 5.0 stays and one at 4.9 goes.
        // Only the part's total is tested, so a slot with a smaller change is still listed under
        // its part.
        if (p.total.size_percent() < least)
            continue;
        shown_.push_back(int(m));
    }
    // One flat list: each part's total row, then its slots' rows.
    auto rows = std::make_shared<std::vector<std::pair<int, int>>>();
    // Each entry is a part index and a slot index, -1 meaning the total. If parts 0 and 2 are
    // shown, with two slots and one, the list is (0,-1), (0,0), (0,1), (2,-1), (2,0).
    for (int m : shown_) {
        rows->push_back({ m, -1 });
        for (std::size_t s = 0; s < c->parts[std::size_t(m)].slot_figures.size(); ++s)
            rows->push_back({ m, int(s) });
    }
    parts_->clear();
    // This message is for a comparison in which no part moved. If the filters hide every part
    // instead, the table stays empty and the count label reads, say, "0 of 12 part(s) shown".
    if (c->parts.empty()) {
        parts_->add_row(RowValues { QString(), QString(),
            c->note().isEmpty() ? QStringLiteral("No part's standard moved.") : c->note() });
    } else {
        // The source shares ownership of its own row list. A later run makes a new list and leaves
        // this one alone, so the indexes given to add_row stay valid.
        const RowSource src = parts_->add_source([c, rows](int i) {
            const auto [m, s] = (*rows)[std::size_t(i)];
            const PartStandardChange &p = c->parts[std::size_t(m)];
            // Part and family are given on the total row alone; the slot rows below leave both
            // cells blank.
            if (s < 0)
                return standard_row(p.label, p.familia, QStringLiteral("TOTAL"), p.total);
            const SlotStandardChange &slot = p.slot_figures[std::size_t(s)];
            return standard_row(QString(), QString(), slot.name, slot.figures);
        });
        parts_->reserve(int(rows->size()));
        for (std::size_t i = 0; i < rows->size(); ++i)
            parts_->add_row(src, int(i), (*rows)[i].second < 0, QString());
    }
    // The caption is written anew here, so the focus mark that eventFilter puts in front has to be
    // added again when the table has the focus.
    parts_caption_->setText((parts_->hasFocus() ? QStringLiteral("▶ ") : QString())
        + QStringLiteral("%1  (%2 of %3 common part(s))")
              .arg(kPartsCaption)
              .arg(c->parts.size())
              .arg(c->common_parts));
    count_->setText(valid ? QStringLiteral("%1 of %2 part(s) shown").arg(shown_.size()).arg(c->parts.size())
                          : QStringLiteral("Type the least change as a number of per cent."));
}

void CompareWindow::keyPressEvent(QKeyEvent *event)
{
    // Escape closes the window, wherever the focus is in it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    // Other keys, and Escape together with a modifier, get the default handling.
    QWidget::keyPressEvent(event);
}

bool CompareWindow::eventFilter(QObject *watched, QEvent *event)
{
    auto *table = qobject_cast<ScrollTable *>(watched);
    if (!table)
        return QWidget::eventFilter(watched, event);
    // The filter is installed on these two tables alone, so a table that is not records_ is
    // parts_.
    QLabel *cap = table == records_ ? records_caption_ : parts_caption_;
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        // The table has no cursor of its own: its caption shows where the keys go.
        style_label(cap, 12, true,
            event->type() == QEvent::FocusIn ? QStringLiteral("accent") : QStringLiteral("muted"));
        QString text = cap->text();
        // An existing mark, two characters with its space, is taken off first, so repeated focus
        // events cannot stack up several.
        if (text.startsWith(QStringLiteral("▶ ")))
            text = text.mid(2);
        cap->setText(event->type() == QEvent::FocusIn ? QStringLiteral("▶ ") + text : text);
    } else if (event->type() == QEvent::KeyPress) {
        QScrollBar *v = table->v_scrollbar();
        QScrollBar *h = table->h_scrollbar();
        // Returning true ends the handling of a key here, so the table does not also act on it.
        // Modifiers are not looked at: Ctrl+Down scrolls one step like Down.
        switch (static_cast<QKeyEvent *>(event)->key()) {
        case Qt::Key_Down:
            v->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            return true;
        case Qt::Key_Up:
            v->triggerAction(QAbstractSlider::SliderSingleStepSub);
            return true;
        case Qt::Key_PageDown:
            v->triggerAction(QAbstractSlider::SliderPageStepAdd);
            return true;
        case Qt::Key_PageUp:
            v->triggerAction(QAbstractSlider::SliderPageStepSub);
            return true;
        case Qt::Key_Home:
            v->triggerAction(QAbstractSlider::SliderToMinimum);
            return true;
        case Qt::Key_End:
            v->triggerAction(QAbstractSlider::SliderToMaximum);
            return true;
        case Qt::Key_Right:
            h->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            return true;
        case Qt::Key_Left:
            h->triggerAction(QAbstractSlider::SliderSingleStepSub);
            return true;
        default:
            break;
        }
    }
    // Focus events and keys not handled above arrive here too; the base class returns false, so
    // the table still receives them.
    return QWidget::eventFilter(watched, event);
}

void CompareWindow::_xl_export()
{
    if (!detail::xl_guard(this))
        return;
    // export_file calls the lambda before it returns, which makes capturing by reference sound.
    // The filtered copy is made only once a path has been chosen.
    export_file(this, ExportFormat::Workbook, QStringLiteral("Export Comparison"), folder_,
        QStringLiteral("comparison.xlsx"), QStringLiteral("Comparison"), [&](const QString &path) {
            _busy_cursor busy(this);
            write_comparison_workbook(shown_comparison(*comparison_, shown_), path);
        });
}

void CompareWindow::_pdf_export()
{
    export_file(this, ExportFormat::Pdf, QStringLiteral("Export Comparison Report"), folder_,
        QStringLiteral("comparison.pdf"), QStringLiteral("Comparison report"), [&](const QString &path) {
            // The busy cursor lasts as long as the lambda, so it is gone before export_file shows
            // its closing message.
            _busy_cursor busy(this);
            write_comparison_report(shown_comparison(*comparison_, shown_), path, report_options(APP_VERSION),
                before_name_, after_name_);
        });
}

// The two stores are read only while comparing and the names are copied into the window, so none
// of the arguments except parent has to outlive this call. The returned window deletes itself on
// closing.
CompareWindow *show_comparison(QWidget *parent, const DataStore &before, const QString &before_name,
    const DataStore &after, const QString &after_name, const QString &folder)
{
    ProjectComparison c;
    {
        // The inner block ends the busy cursor before the window is built and shown.
        _busy_cursor busy(parent);
        c = compare_projects(before, after);
    }
    auto *w = new CompareWindow(parent, std::move(c), before_name, after_name, folder);
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

} // namespace tmu
