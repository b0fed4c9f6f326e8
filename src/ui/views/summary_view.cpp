/*
 * Shows labor hours per part and resource as a table, with process labor in one group of columns
 * and setup labor in another, and exports the same data as a workbook or a PDF report. refresh()
 * clears the content, shows a message if parts, processes or resource columns are missing, and
 * otherwise brings cache_ up to date and takes the figures from it. The rows hold a shared,
 * constant set of those figures and make their cells only when built. The exports work from the
 * store and the cache, not from the table, so they do not depend on which rows have been built.
 */
#include "summary_view.h"

#include "export_flow.h"

#include "appfiles/constants.h"
#include "appfiles/recent_files.h"
#include "document/document.h"
#include "exchange/summary_sheet.h"
#include "model/data_store.h"
#include "model/text.h"
#include "report/report.h"
#include "ui/kit/kit.h"
#include "ui/kit/scroll_table.h"
#include "ui/kit/xl_guard.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tmu {

namespace {

    const QString kDash = QStringLiteral("—");
    const QString kSetupFill = QStringLiteral("#075985");

    // Counts code points instead of UTF-16 units, so a character outside the basic plane is
    // counted once: a letter followed by an emoji has size 3 but gives 2. The result sets the
    // width of the part column.
    int char_count(const QString &s)
    {
        int n = 0;
        for (qsizetype i = 0; i < s.size(); ++i)
            if (!s.at(i).isLowSurrogate())
                ++n;
        return n;
    }

    // One "Segoe UI" 11 label filling its cell, on the row's fill.
    struct CellLook {
        QString color;
        bool bold;
        bool left;
    };

    // Creates nothing yet: it returns a builder that owns its text and makes the label when it is
    // called with the cell's frame. The colour key is resolved at that moment too.
    CellBuilder label_cell(QString text, CellLook look)
    {
        return [text = std::move(text), look](QFrame *frame) {
            // Both fonts are made on the first call, when the QApplication exists, and then shared
            // by all cells instead of being set up per label. They keep the application font of
            // that moment as the fallback family.
            static const QFont normal = [] {
                QFont f = QApplication::font();
                f.setFamilies({ QStringLiteral("Segoe UI"), f.family() }); // the family where it exists
                f.setPixelSize(11);
                return f;
            }();
            static const QFont bold = [] {
                QFont f = QApplication::font();
                f.setFamilies({ QStringLiteral("Segoe UI"), f.family() }); // the family where it exists
                f.setPixelSize(11);
                f.setBold(true);
                return f;
            }();
            auto *l = new QLabel(text, frame);
            // Part labels are user text; without this QLabel could take one that looks like markup
            // for rich text.
            l->setTextFormat(Qt::PlainText);
            l->setFont(look.bold ? bold : normal);
            // The label paints the cell itself, in whichever roles it inherits from the viewport.
            const QColor fill = ScrollTable::cell_fill(frame), fg = C.resolve(look.color);
            QPalette p = l->palette();
            p.setColor(QPalette::Window, fill);
            p.setColor(QPalette::Base, fill);
            p.setColor(QPalette::WindowText, fg);
            p.setColor(QPalette::Text, fg);
            l->setPalette(p);
            l->setAutoFillBackground(true);
            if (look.left) {
                l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
                l->setIndent(10);
            } else {
                l->setAlignment(Qt::AlignCenter);
            }
            // No layout is involved: the label takes the frame's size as it is now and does not
            // follow a later resize.
            l->setGeometry(frame->rect());
        };
    }

    // A figure of a resource column: blue and bold above 0, else a muted dash.
    Cell figure_cell(double v)
    {
        // The test is on the value, not on its rounded text, so 0.00001 still counts as a figure
        // although four decimals cannot show it.
        return v > 0 ? label_cell(fmt_fixed(v, 4), { QStringLiteral("info_text"), true, false })
                     : label_cell(kDash, { QStringLiteral("muted"), false, false });
    }

    // A total figure: bold, in the accent colour; white on the total row's dark fill, where
    // the accent blue could hardly be read.
    Cell total_cell(double v, const QString &colour = QStringLiteral("accent"))
    {
        // Unlike figure_cell, a zero total keeps the bold face and the given colour and changes
        // only its text to the dash.
        return label_cell(v > 0 ? fmt_fixed(v, 4) : kDash, { colour, true, false });
    }

} // namespace

SummaryView::SummaryView(QWidget *parent, Document &doc_)
    : BaseView(parent, doc_)
{
    QFrame *header = view_header(this, QStringLiteral("📋   SUMMARY TABLE"), QStringLiteral("⬇  Export Excel"),
        [this] { _xl_export(); });
    // The PDF report sits beside the workbook export.
    auto *header_row = static_cast<QHBoxLayout *>(header->layout());
    QPushButton *report = btn(
        header, QStringLiteral("Export Report…"), [this] { _pdf_export(); }, 160);
    report->setObjectName(QStringLiteral("report_button"));
    // Both insertions go just before the last item. With three items the button lands at index 2;
    // the count is then 4, so the spacing lands at index 3, between the button and the old last
    // item.
    header_row->insertWidget(header_row->count() - 1, report, 0, Qt::AlignVCenter);
    header_row->insertSpacing(header_row->count() - 1, 10);

    status_ = footer_label(this, 38, 20, 12, false, QStringLiteral("muted"));
    status_->setObjectName(QStringLiteral("status"));

    QFrame *content = filled_frame(this, QStringLiteral("bg"));
    content->setObjectName(QStringLiteral("content"));
    content_ = content;
    content_layout_ = new QVBoxLayout(content_);
    content_layout_->setContentsMargins(20, 6, 20, 0);
    content_layout_->setSpacing(0);
    place_content(this, content_);

    // Needs status_ and content_layout_, so it comes after both have been created.
    refresh();
}

QString SummaryView::column_header(const QString &nombre)
{
    return summary_column_header(nombre);
}

int SummaryView::part_column_width(int longest_label_chars)
{
    // The 200 px minimum holds up to 17 characters (9 * 17 + 40 = 193); from 18 on the label
    // decides, with 202 px.
    return std::max(200, 9 * longest_label_chars + 40);
}

std::vector<SummaryColumn> SummaryView::_resource_columns() const
{
    return tmu::detail::resource_columns(store);
}

ColumnLabor SummaryView::_resource_labor(
    const LaborResults &result, const QString &recurso_key, const std::vector<const Area *> &areas_r) const
{
    return tmu::detail::resource_labor(result, recurso_key, areas_r);
}

const QHash<QString, LaborResults> &SummaryView::_get_all_results()
{
    return cache_._get_all_results(store);
}

// Finds the label by its object name at any depth under content_. The result is null while the
// table is shown, which holds because clear_content deletes old messages at once.
QString SummaryView::message_text() const
{
    auto *m = content_->findChild<QLabel *>(QStringLiteral("message"));
    return m ? m->text() : QString();
}

// Deletes the content's widgets immediately, so it must not be reached from an event handler of
// one of them. table_ is among them and is set to null so that table users do not keep a dangling
// pointer.
void SummaryView::clear_content()
{
    while (QLayoutItem *item = content_layout_->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            delete w; // now: a render pass of the old table must not run after this
        }
        delete item;
    }
    table_ = nullptr;
}

// Adds no stretch after the message; the caller does that. The object name is what message_text()
// searches for.
QLabel *SummaryView::message(const QString &text, int size, int pad)
{
    auto *holder = new QWidget(content_);
    auto *col = new QVBoxLayout(holder);
    col->setContentsMargins(0, pad, 0, pad);
    QLabel *l = lbl(holder, text, size, false, QStringLiteral("muted"));
    l->setObjectName(QStringLiteral("message"));
    l->setAlignment(Qt::AlignCenter);
    col->addWidget(l, 0, Qt::AlignHCenter);
    content_layout_->addWidget(holder);
    return l;
}

void SummaryView::refresh()
{
    clear_content();
    // Dropped before the early returns below, so figures_ stays null whenever a message stands in
    // place of the table.
    figures_.reset();

    const auto columns = _resource_columns();
    // The checks run from the most basic lack to the most specific, so the user is told the first
    // thing to fix.
    if (store.partes().empty()) {
        message(QStringLiteral("No part numbers registered."), 12, 30);
        content_layout_->addStretch(1);
        return;
    }
    if (store.areas().empty()) {
        message(QStringLiteral("No processes defined."), 12, 30);
        content_layout_->addStretch(1);
        return;
    }
    if (columns.empty()) {
        message(QStringLiteral("No resources with processes assigned yet.\nAssign processes to a Resource in "
                               "Processes & TMU."),
            12, 30);
        content_layout_->addStretch(1);
        return;
    }

    if (!cache_.is_current(store)) {
        ++calculating_shown_;
        QLabel *wait = message(QStringLiteral("Calculating summary…"), 13, 60);
        content_layout_->addStretch(1);
        if (wait->isVisible())
            wait->repaint(); // the computation below blocks the event loop
        // Called for its effect of filling cache_; the returned reference is not needed. The
        // waiting message is then cleared to make room for the table.
        _get_all_results();
        clear_content();
    }
    // Shared ownership lets the row builders outlive this function and any later reset of
    // figures_; being const, the data cannot change under rows not yet built.
    auto figures = std::make_shared<const SummaryFigures>(summary_figures(store, cache_));
    figures_ = figures;
    const int n = int(figures->columns.size());

    int longest = 0;
    for (const auto &r : figures->rows)
        longest = std::max(longest, char_count(r.label));

    // Column order, which every row must follow: part, n process columns, their total, n setup
    // columns, their total. For n = 3 that is index 0, 1 to 3, 4, 5 to 7 and 8.
    std::vector<ColumnDef> cols;
    cols.push_back({ QStringLiteral("PART NO."), part_column_width(longest), 0, QStringLiteral("left"), true,
        QStringLiteral("th_bg"), QStringLiteral("th_text") });
    for (const auto &c : figures->columns)
        cols.push_back({ column_header(c.nombre), kColW, 0, QString(), true, QStringLiteral("th_bg"),
            QStringLiteral("th_text") });
    cols.push_back({ QStringLiteral("TOTAL"), kColW, 0, QString(), true, QStringLiteral("accent"),
        QStringLiteral("th_text") });
    for (const auto &c : figures->columns)
        cols.push_back(
            { column_header(c.nombre), kColW, 0, QString(), true, kSetupFill, QStringLiteral("th_text") });
    cols.push_back({ QStringLiteral("TOTAL"), kColW, 0, QString(), true, QStringLiteral("accent"),
        QStringLiteral("th_text") });
    // The bounds are column indexes with both ends included, each group taking in its total: for n
    // = 3 they are 1 to 4 and 5 to 8.
    std::vector<BannerEntry> banner {
        { QStringLiteral("PROCESS LABOR"), QStringLiteral("th_bg"), 1, n + 1 },
        { QStringLiteral("SETUP LABOR"), kSetupFill, n + 2, 2 * n + 2 },
    };
    table_ = new ScrollTable(content_, std::move(cols), true, std::move(banner), 56, 10);
    table_->setObjectName(QStringLiteral("summary_table"));
    content_layout_->addWidget(table_, 1);

    // One entry per column, 2n + 3 in all, so that no cell spans more than its own column.
    const std::vector<int> spans(std::size_t(2 * n + 3), 1);
    for (std::size_t i = 0; i < figures->rows.size(); ++i) {
        // The figures are worked out already; the texts and cells only when the row is built.
        table_->add_row(LazyRowValues([figures, i] {
            const SummaryRow &r = figures->rows[i];
            RowValues v;
            v.reserve(r.proc.size() * 2 + 3);
            // The push order below has to match the order in which cols was filled; nothing checks
            // a cell against its heading.
            v.push_back(label_cell(r.label, { QStringLiteral("text"), true, true }));
            for (double x : r.proc)
                v.push_back(figure_cell(x));
            v.push_back(total_cell(r.total_proc));
            for (double x : r.setup)
                v.push_back(figure_cell(x));
            v.push_back(total_cell(r.total_setup));
            return v;
        }),
            false, i % 2 == 0 ? QStringLiteral("row_a") : QStringLiteral("row_b"), spans);
    }
    // Built from the column sums in the shared figures. It is not one of figures->rows, so the
    // part count in the footer leaves it out.
    table_->add_row(LazyRowValues([figures] {
        RowValues v;
        v.push_back(label_cell(QStringLiteral("TOTAL"), { QStringLiteral("white"), true, true }));
        const QString white = QStringLiteral("white");
        for (double x : figures->sum_proc)
            v.push_back(total_cell(x, white));
        v.push_back(total_cell(figures->total_proc, white));
        for (double x : figures->sum_setup)
            v.push_back(total_cell(x, white));
        v.push_back(total_cell(figures->total_setup, white));
        return v;
    }),
        false, QStringLiteral("th_bg"), spans);

    // The figures are hours, where the standards view shows process labor in minutes: say so.
    status_->setText(
        QStringLiteral("%1 part(s)  |  %2 resource(s)  |  Labor in man-hs: process per piece, setup "
                       "per lot")
            .arg(figures->rows.size())
            .arg(n));
}

void SummaryView::_xl_export()
{
    if (!detail::xl_guard(this))
        return;
    // Checked before the file dialog, so the user is not asked for a name when there is nothing to
    // write.
    if (!summary_exportable(store)) {
        prompts().info(this, QStringLiteral("Nothing to Export"), summary_nothing_to_export_text());
        return;
    }
    // The writer captures by reference, so it may run only while this function is still on the
    // stack.
    export_file(this, ExportFormat::Workbook, QStringLiteral("Export Summary Table"),
        detail::dialog_folder(store), QStringLiteral("summary_table.xlsx"), QStringLiteral("Summary Table"),
        [&](const QString &path) {
            // A scope object: the busy state lasts until the lambda returns, also when the write
            // throws.
            _busy_cursor busy(this);
            write_summary_workbook(store, cache_, path);
        });
}

void SummaryView::_pdf_export()
{
    if (!summary_exportable(store)) {
        prompts().info(this, QStringLiteral("Nothing to Export"), summary_nothing_to_export_text());
        return;
    }
    ReportOptions options = report_options_for(store, APP_VERSION);
    // Asked before the file dialog; a no still exports, just without the part sheets.
    options.sheets = prompts().ask_yes_no(this, QStringLiteral("Export Report"),
        QStringLiteral("Add the standard sheet of every part after the summary and the chart?"));
    export_file(this, ExportFormat::Pdf, QStringLiteral("Export Project Report"),
        detail::dialog_folder(store),
        project_report_file_name(
            store.save_path().value_or(store.is_temp_backing() ? QString() : store.db_path())),
        QStringLiteral("Project report"), [&](const QString &path) {
            with_progress(this, QStringLiteral("Export Report"),
                QStringLiteral("Writing the project report…"), [&](const Progress &progress) {
                    // The progress object is handed over only inside this callback, so the options
                    // are completed here, right before the write.
                    options.progress = progress;
                    write_project_report(store, cache_, path, options);
                });
        });
}

} // namespace tmu
