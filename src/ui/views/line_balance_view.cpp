/*
 * Shows one production line at a time, with its figures, a load chart and a station table, and
 * lets the user balance it, move its tasks, edit it and export it. Control runs from the combo or
 * a data change through refresh() to rebuild_line(), which computes one LineFigures that the
 * chart, table, figures and status text all read. Tasks are addressed by their number in those
 * figures, which holds until the next rebuild; their keys are what survives it. A balance works on
 * its own copy of the tasks in a background thread while a timer polls its progress, and
 * balance_ended() then writes the stations to the document and remembers the outcome.
 */
#include "line_balance_view.h"

#include "appfiles/constants.h"
#include "appfiles/recent_files.h"
#include "document/document.h"
#include "exchange/line_sheet.h"
#include "export_flow.h"
#include "line_dialog.h"
#include "line_relations_dialog.h"
#include "model/data_store.h"
#include "model/text.h"
#include "report/report.h"
#include "ui/kit/kit.h"
#include "ui/kit/xl_guard.h"
#include "yamazumi_chart.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QStackedLayout>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tmu {

namespace {

    // Searches by id and returns a pointer into the store's own list, or null when no line has
    // that id. The pointer is good only while that list stands, so callers that go on to export or
    // delete first copy what they need.
    const Linea *find_line(const DataStore &store, const QString &id)
    {
        for (const Linea &l : store.lineas())
            if (l.id == id)
                return &l;
        return nullptr;
    }

    // Both roles sit on column 0 of a table row. They hold zero-based numbers, with -1 for no
    // station and for a row that is no task.
    constexpr int kStationRole = Qt::UserRole;
    constexpr int kTaskRole = Qt::UserRole + 1;

    const QString kDash = QStringLiteral("—");

    // Takes a fraction, not a percentage: 0.873 reads "87.3 %".
    QString percent_text(double share)
    {
        return fmt_fixed(share * 100.0, 1) + QStringLiteral(" %");
    }

    // Only exactly 1 is singular, so 0 reads "0 stations".
    QString stations_text(int n)
    {
        return n == 1 ? QStringLiteral("1 station") : QStringLiteral("%1 stations").arg(n);
    }

    QString tasks_text(std::size_t n)
    {
        return n == 1 ? QStringLiteral("1 task") : QStringLiteral("%1 tasks").arg(n);
    }

    // The figures beside one another, each a muted name over its value.
    struct FigureSpec {
        // Ends the value label's object name and is its key in figure_values_. fill_figures()
        // looks the labels up by the same strings and uses them without a null test, so a key must
        // be changed in both places.
        const char *key;
        const char *name;
        // Shown on the name and on the value alike; the takt's value gets a more exact tip in
        // fill_figures().
        const char *tip;
    };
    // The order here is the order on screen: build_figures() sets four to a row, so these eight
    // fill two rows.
    const FigureSpec kFigures[] = {
        { "stations", "Stations", "The stations the line has now." },
        { "cycle", "Cycle",
            "What the most loaded station may carry: the takt, or on a line by its number of "
            "stations its largest load." },
        { "takt", "Takt", "The working time per day over the demand per day: the time each piece may take." },
        { "work", "Total work", "All the line's tasks, in seconds per piece." },
        { "efficiency", "Line efficiency",
            "The stations' work over the stations times the pace they run at." },
        { "delay", "Balance delay", "The share of the stations' time left idle: 100 % less the efficiency." },
        { "smoothness", "Smoothness index",
            "How evenly the stations are loaded: the root of the squared differences to the largest load. 0 "
            "is "
            "perfectly even." },
        { "minimum", "Theoretical minimum",
            "The total work over the takt, rounded up: no balance has fewer stations." },
    };

} // namespace

// A balance's answer and the line it answered, so that it is told only while it still holds.
struct LineBalanceView::Outcome {
    // True when the takt was given and the number of stations was sought; false when the stations
    // were given and the cycle was sought. It decides which pair of bounds below is told.
    bool by_cycle = true;
    bool optimal = false;
    // At most one of this and timed_out is set, and neither beside optimal. With all three false
    // the message says only that the result is not proven.
    bool cancelled = false;
    bool timed_out = false;
    int stations = 0;
    // The fewest stations that could be possible as far as the balancer proved; the gap told to
    // the user is stations less this.
    int lower_stations = 0;
    double cycle = 0.0;
    double lower_cycle = 0.0;
    double seconds = 0.0;
    // What it answered: the stations as it left them, the tasks' times and the line's limit.
    std::vector<std::vector<LineaTarea>> asignacion;
    // Compared for exact equality with the times in the current figures, so even a small change to
    // a TMU or a factor retires the message.
    std::vector<double> times;
    double takt = 0.0;
    int station_limit = 0;
};

// The balance under way: what it started from, and what its thread tells.
struct LineBalanceView::Running {
    // Kept by value because the view may show another line by the time the balance ends; the
    // result goes to this one.
    QString line_id;
    QString line_name;
    LineTasks tasks; // numbered as the balancer numbers them
    bool by_cycle = true;
    double takt = 0.0;
    int stations = 0;
    QElapsedTimer clock;
    // The balancer's thread writes progress while the timer's show_progress() reads it, so both
    // sides take this lock.
    std::mutex mutex;
    balance::Progress progress; // under mutex
    bool told = false; // under mutex
    // Needs no lock, as it is read only in the callback that follows the thread's work.
    balance::Result result; // written by the thread before it ends
};

// The two modes are mirror problems: with by_cycle the takt is fixed and stations is ignored,
// otherwise the number of stations is fixed and takt is ignored.
balance::Result LineBalanceView::run_balancer(const balance::Problem &problem, bool by_cycle, double takt,
    int stations, const balance::Options &options)
{
    return by_cycle ? balance::fewest_stations(problem, takt, options)
                    : balance::shortest_cycle(problem, stations, options);
}

// Builds every widget once and fills none of them with data until the closing refresh(). That call
// reaches the combo, the chart, the table and the buttons through sync_buttons(), so all of them
// must exist before it.
LineBalanceView::LineBalanceView(QWidget *parent, Document &doc_)
    : BaseView(parent, doc_)
    , job_(new BackgroundJob(this))
{
    QFrame *header = view_header(
        this, QStringLiteral("⚖   LINE BALANCE"), QStringLiteral("⚖  &Balance"), [this] { balance(); });
    // The cast is unchecked: it relies on view_header() laying its frame out in a QHBoxLayout.
    auto *header_row = static_cast<QHBoxLayout *>(header->layout());
    // Found under the name view_header() gives it and renamed at once. The rename has to come
    // before the insert into buttons_, which is keyed by the object name.
    QPushButton *balance_button = header->findChild<QPushButton *>(QStringLiteral("header_button"));
    balance_button->setObjectName(QStringLiteral("balance_button"));
    balance_button->setToolTip(
        QStringLiteral("Finds the fewest stations for the takt (or the shortest cycle for "
                       "the line's number of stations) and keeps them; at most %1 s.")
            .arg(kTimeLimitSeconds));
    buttons_.insert(balance_button->objectName(), balance_button);
    // Inserts before the row's last item, which therefore stays last. With 3 items the button goes
    // to index 2, the count becomes 4, and the spacing goes to index 3, between the button and
    // that last item.
    const auto header_button = [&](const char *name, const QString &text, std::function<void()> cmd) {
        QPushButton *b = btn(header, text, std::move(cmd), 120);
        b->setObjectName(QLatin1String(name));
        header_row->insertWidget(header_row->count() - 1, b, 0, Qt::AlignVCenter);
        header_row->insertSpacing(header_row->count() - 1, 10);
        buttons_.insert(b->objectName(), b);
    };
    // pdf_ is read at the click, not now, so an exporter given later by set_exporters() is the one
    // that runs.
    header_button("pdf_button", QStringLiteral("Export PDF…"), [this] {
        if (pdf_ && !line_id_.isEmpty())
            pdf_(line_id_);
    });
    header_button("xlsx_button", QStringLiteral("Export XLSX…"), [this] {
        if (xlsx_ && !line_id_.isEmpty())
            xlsx_(line_id_);
    });

    WrapToolbar *bar = wrap_toolbar(this);
    QLabel *caption = lbl(bar, QStringLiteral("L&ine:"), 12, false, QStringLiteral("muted"));
    bar->add_lead(caption, 12, 6);
    combo_ = cmb(bar, {}, QString(), 260);
    combo_->setEditable(false);
    combo_->setObjectName(QStringLiteral("line_combo"));
    combo_->setMinimumWidth(140);
    combo_->setMaximumWidth(320);
    caption->setBuddy(combo_);
    // The index is -1 when the combo has no current item, and then there is no line to show.
    // fill_lines() blocks this signal while it refills the combo, so only a real choice arrives
    // here.
    connect(combo_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            run_guarded([&] { show_line(combo_->itemData(index).toString()); });
    });
    bar->add_lead(combo_, 0, 8, 1);
    // Registers each button under its object name, which is how sync_buttons() and button() reach
    // it.
    const auto bar_button = [&](const char *name, const QString &text, std::function<void()> cmd, int width,
                                const QString &fg = QString(), const QString &hover = QString()) {
        QPushButton *b = btn(bar, text, std::move(cmd), width, fg, hover);
        b->setObjectName(QLatin1String(name));
        bar->add_trail(b, 0, 6);
        buttons_.insert(b->objectName(), b);
    };
    bar_button(
        "new_button", QStringLiteral("&New Line…"), [this] { new_line(); }, 100);
    bar_button(
        "edit_button", QStringLiteral("&Edit Line…"), [this] { edit_line(); }, 100);
    bar_button(
        "relations_button", QStringLiteral("Re&lations…"), [this] { edit_relations(); }, 100);
    bar_button(
        "delete_button", QStringLiteral("&Delete Line"), [this] { delete_line(); }, 100,
        QStringLiteral("danger"), QStringLiteral("danger_h"));

    status_ = footer_label(this, 34, 20, 12, false, QStringLiteral("muted"));
    status_->setObjectName(QStringLiteral("status"));

    QFrame *content = filled_frame(this, QStringLiteral("bg"));
    content->setObjectName(QStringLiteral("content"));
    // Holds two pages, one for a project without lines and one for the chosen line; refresh()
    // picks between them.
    pages_ = new QStackedLayout(content);
    pages_->setContentsMargins(0, 0, 0, 0);

    // No lines yet.
    empty_page_ = filled_frame(content, QStringLiteral("bg"));
    auto *empty_col = new QVBoxLayout(empty_page_);
    empty_col->setContentsMargins(40, 40, 40, 40);
    // The stretch below is twice the one above, so the text sits a third of the way down the free
    // space.
    empty_col->addStretch(1);
    // A starting text only: refresh() replaces it with one that depends on whether the project has
    // parts.
    empty_ = lbl(empty_page_,
        QStringLiteral(
            "No lines yet.\n\nA line builds one or more parts at the pace of their demand: it spreads "
            "their process labor over stations so that none carries more than the takt time. Add "
            "one with New Line…"),
        13, false, QStringLiteral("muted"));
    empty_->setObjectName(QStringLiteral("empty_label"));
    empty_->setWordWrap(true);
    empty_->setAlignment(Qt::AlignCenter);
    empty_col->addWidget(empty_);
    empty_col->addStretch(2);
    pages_->addWidget(empty_page_);

    line_page_ = filled_frame(content, QStringLiteral("bg"));
    auto *col = new QVBoxLayout(line_page_);
    col->setContentsMargins(16, 8, 16, 8);
    col->setSpacing(8);

    // The balance under way, with its bounds and its Cancel.
    progress_band_ = filled_frame(line_page_, QStringLiteral("notice_bg"));
    progress_band_->setObjectName(QStringLiteral("progress_band"));
    auto *prow = new QHBoxLayout(progress_band_);
    prow->setContentsMargins(12, 4, 8, 4);
    progress_ = lbl(progress_band_, QString(), 12, false, QStringLiteral("notice_text"));
    progress_->setObjectName(QStringLiteral("progress_text"));
    prow->addWidget(progress_, 1);
    QPushButton *cancel = btn(
        progress_band_, QStringLiteral("Cancel"), [this] { cancel_balance(); }, 90,
        QStringLiteral("notice_btn"), QStringLiteral("notice_btn_h"));
    cancel->setObjectName(QStringLiteral("cancel_button"));
    buttons_.insert(cancel->objectName(), cancel);
    prow->addWidget(cancel);
    // Hidden until balance() starts a job; balance_ended() or a replaced project hides it again.
    progress_band_->hide();
    col->addWidget(progress_band_);

    gone_ = new FitLabel(line_page_);
    style_label(gone_, 12, false, QStringLiteral("notice_text"));
    fill_bg(gone_, QStringLiteral("notice_bg"));
    gone_->setObjectName(QStringLiteral("gone_text"));
    gone_->setContentsMargins(12, 4, 12, 4);
    // With an ignored width, a long list of missing tasks cannot force the whole view wider.
    gone_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    gone_->hide();
    col->addWidget(gone_);

    QFrame *figures = filled_frame(line_page_, QStringLiteral("surface"));
    figures->setObjectName(QStringLiteral("figures"));
    auto *fcol = new QVBoxLayout(figures);
    fcol->setContentsMargins(12, 6, 12, 6);
    fcol->setSpacing(4);
    auto *grid = new QGridLayout();
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(0);
    build_figures(figures, grid);
    fcol->addLayout(grid);
    outcome_ = lbl(figures, QString(), 12, false, QStringLiteral("muted"));
    outcome_->setObjectName(QStringLiteral("outcome_text"));
    outcome_->setWordWrap(true);
    fcol->addWidget(outcome_);
    col->addWidget(figures);

    auto *split = new QSplitter(Qt::Horizontal, line_page_);
    split->setObjectName(QStringLiteral("split"));
    // Neither the chart nor the table can be dragged down to nothing.
    split->setChildrenCollapsible(false);
    auto *chart_box = filled_frame(split, QStringLiteral("surface"));
    auto *chart_col = new QVBoxLayout(chart_box);
    chart_col->setContentsMargins(0, 0, 0, 0);
    chart_ = new YamazumiChart(chart_box);
    chart_col->addWidget(chart_, 1);
    // Shares the column with the chart and takes its place: rebuild_line() shows one of the two
    // and hides the other.
    no_tasks_ = lbl(chart_box, QString(), 12, false, QStringLiteral("muted"));
    no_tasks_->setObjectName(QStringLiteral("no_tasks"));
    no_tasks_->setAlignment(Qt::AlignCenter);
    no_tasks_->setWordWrap(true);
    no_tasks_->setContentsMargins(20, 20, 20, 20);
    no_tasks_->hide();
    chart_col->addWidget(no_tasks_, 1);
    // A drop changes the document, a selection only the view. Both carry task numbers of the
    // figures the chart was last given, the same ones the table uses.
    connect(chart_, &YamazumiChart::task_dropped, this,
        [this](int task, int station) { run_guarded([&] { move_task(task, station); }); });
    connect(chart_, &YamazumiChart::task_selected, this, [this](int task) { select_task(task); });
    split->addWidget(chart_box);

    auto *table_box = new QWidget(split);
    auto *tcol = new QVBoxLayout(table_box);
    tcol->setContentsMargins(0, 0, 0, 0);
    tcol->setSpacing(6);
    table_ = new QTreeWidget(table_box);
    table_->setObjectName(QStringLiteral("station_table"));
    table_->setColumnCount(5);
    table_->setHeaderLabels({ QStringLiteral("STATION"), QStringLiteral("TASKS"), QStringLiteral("TIME"),
        QStringLiteral("LOAD"), QStringLiteral("IDLE") });
    table_->headerItem()->setToolTip(3, QStringLiteral("The station's time in percent of the takt."));
    table_->headerItem()->setToolTip(
        4, QStringLiteral("The time the station waits for the pace of the line."));
    table_->setRootIsDecorated(true);
    table_->setUniformRowHeights(true);
    table_->setAllColumnsShowFocus(true);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setTextElideMode(Qt::ElideRight);
    table_->setFocusPolicy(Qt::StrongFocus);
    table_->setAlternatingRowColors(true);
    table_->setToolTip(
        QStringLiteral("Ctrl+Left / Ctrl+Right moves the selected task to the station before or "
                       "after its own."));
    QHeaderView *head = table_->header();
    // The task column is the one that takes the spare width, so the last column must not stretch
    // as well.
    head->setStretchLastSection(false);
    head->setSectionResizeMode(0, QHeaderView::Interactive);
    head->setSectionResizeMode(1, QHeaderView::Stretch);
    // Time, load and idle keep the width of their contents, so the numbers are not cut short when
    // the pane is narrow.
    for (int c = 2; c < 5; ++c)
        head->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    table_->setColumnWidth(0, 96);
    table_->setIndentation(14);
    tall_rows(table_);
    style_tree(table_);
    // A tree view uses the left and right arrows itself, to fold and to scroll. The filter sees
    // the keys first and claims them with Ctrl for moving tasks.
    table_->installEventFilter(this);
    // A station row gives -1, which takes the highlight off the chart. select_task() blocks this
    // signal and does both steps itself.
    connect(table_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        chart_->set_selected_task(item ? row_task(item) : -1);
        sync_buttons();
    });
    tcol->addWidget(table_, 1);
    auto *moves = new QHBoxLayout();
    moves->setSpacing(8);
    QPushButton *move = btn(
        table_box, QStringLiteral("&Move to Station…"), [this] { open_move_menu(); }, 150);
    move->setObjectName(QStringLiteral("move_button"));
    buttons_.insert(move->objectName(), move);
    moves->addWidget(move);
    QLabel *hint
        = lbl(table_box, QStringLiteral("or drag a task on the chart"), 11, false, QStringLiteral("muted"));
    moves->addWidget(hint, 1);
    tcol->addLayout(moves);
    split->addWidget(table_box);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    col->addWidget(split, 1);
    pages_->addWidget(line_page_);
    place_content(this, content);

    // The balancer's thread only writes into Running; this timer brings its progress to the screen
    // ten times a second, so the widgets are never touched from that thread.
    progress_timer_ = new QTimer(this);
    progress_timer_->setInterval(100);
    connect(progress_timer_, &QTimer::timeout, this, [this] { show_progress(); });
    // What a balance of the old project found means nothing to the new one.
    connect(&doc, &Document::replaced, this, [this] {
        // The thread holds a bare pointer to what running_ owns, so the job has to be given up
        // before running_ is reset.
        job_->abandon();
        running_.reset();
        progress_timer_->stop();
        progress_band_->hide();
        outcomes_.clear();
        sync_buttons();
    });

    // The default exporters must be in place before refresh(), since sync_buttons() enables the
    // export buttons only when there is something to call.
    pdf_ = [this](const QString &id) { export_pdf(id); };
    xlsx_ = [this](const QString &id) { export_xlsx(id); };
    refresh();
}

// Does nothing for an id the store does not know. export_file() settles the path and calls the
// lambda with it.
void LineBalanceView::export_pdf(const QString &line_id)
{
    const Linea *line = find_line(store, line_id);
    if (!line)
        return;
    // A copy, so that the export does not hang on a pointer into the store's list while
    // export_file() is at work.
    const Linea shown = *line;
    export_file(this, ExportFormat::Pdf, QStringLiteral("Export Line Report"), detail::dialog_folder(store),
        line_report_file_name(shown), QStringLiteral("Line report"), [&](const QString &path) {
            ReportOptions options = report_options_for(store, APP_VERSION);
            with_progress(this, QStringLiteral("Export Line Report"),
                QStringLiteral("Writing the line report…"), [&](const Progress &progress) {
                    // The progress reporter exists only inside with_progress(), so the options are
                    // completed here rather than where they are made.
                    options.progress = progress;
                    write_line_report(store, shown, path, options);
                });
        });
}

void LineBalanceView::export_xlsx(const QString &line_id)
{
    const Linea *line = find_line(store, line_id);
    // The guard is asked before any file name is, and only for a line that exists; if it says no,
    // the export ends here.
    if (!line || !detail::xl_guard(this))
        return;
    const Linea shown = *line;
    export_file(this, ExportFormat::Workbook, QStringLiteral("Export Line Workbook"),
        detail::dialog_folder(store), line_workbook_file_name(shown), QStringLiteral("Line workbook"),
        [&](const QString &path) {
            // Lives to the end of the lambda and so spans the whole writing of the workbook.
            _busy_cursor busy(this);
            write_line_workbook(store, shown, path);
        });
}

LineBalanceView::~LineBalanceView()
{
    // The balancer's thread reads what running_ holds: it ends first.
    job_->abandon();
}

void LineBalanceView::build_figures(QWidget *parent, QGridLayout *grid)
{
    // Each figure's name over its value, four to a row: the names stay whole in a narrow window.
    constexpr int kPerRow = 4;
    int i = 0;
    for (const FigureSpec &f : kFigures) {
        // Each figure takes two grid rows, the name and below it the value. The seventh, i = 6,
        // gets row (6 / 4) * 2 = 2 and column 6 % 4 = 2, with its value in row 3.
        const int row = (i / kPerRow) * 2, column = i % kPerRow;
        QLabel *name = lbl(parent, QLatin1String(f.name), 11, false, QStringLiteral("muted"));
        name->setToolTip(QLatin1String(f.tip));
        QLabel *value = lbl(parent, kDash, 13, true, QStringLiteral("text"));
        value->setObjectName(QStringLiteral("figure_") + QLatin1String(f.key));
        value->setToolTip(QLatin1String(f.tip));
        // Lets the user mark a value and copy it.
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(name, row, column);
        grid->addWidget(value, row + 1, column);
        grid->setColumnStretch(column, 1);
        figure_values_.insert(QLatin1String(f.key), value);
        ++i;
    }
}

// Tests the kind of record alone, so a change to another line or to a part this line does not
// build counts too. refresh() then compares the data version before it rebuilds.
bool LineBalanceView::concerns(const ChangeSet &changes) const
{
    // A line's tasks and times come from the parts' routes and counts, the processes' TMUs, the
    // labor records, the factors, and the resources' names.
    return changes.touches(RecordKind::Line) || changes.touches(RecordKind::Part)
        || changes.touches(RecordKind::Process) || changes.touches(RecordKind::LaborRecord)
        || changes.touches(RecordKind::Factor) || changes.touches(RecordKind::Resource);
}

const Linea *LineBalanceView::current_line() const
{
    // Looked up afresh on each call, so no pointer is kept across an edit. It is null when no line
    // is chosen or the chosen one has been deleted.
    return find_line(store, line_id_);
}

// Refills the combo and settles which line is current: the one chosen before if it still exists,
// else the first, else none.
void LineBalanceView::fill_lines()
{
    // Clearing and adding items moves the current index; unblocked, that would call show_line()
    // and through refresh() come back here halfway through the filling.
    const QSignalBlocker block(combo_);
    combo_->clear();
    int at = -1;
    for (const Linea &l : store.lineas()) {
        // Taken before the item is added, so the count equals the index the item is about to get.
        if (l.id == line_id_)
            at = combo_->count();
        combo_->addItem(l.nombre, l.id);
    }
    // The line shown before is gone, for example just deleted, or none was chosen yet.
    if (at < 0 && combo_->count() > 0)
        at = 0;
    combo_->setCurrentIndex(at);
    // The id follows the combo and ends up empty when there are no lines, which refresh() takes as
    // its sign for the empty page.
    line_id_ = at >= 0 ? combo_->itemData(at).toString() : QString();
}

// Brings the view in step with the store. It ends in one of three ways: the empty page, a light
// update when the same line and data are already drawn, or a full rebuild_line().
void LineBalanceView::refresh()
{
    fill_lines();
    if (line_id_.isEmpty()) {
        // Forgetting both the figures and the line they were built for makes the next line go
        // through a full rebuild.
        figures_.reset();
        built_line_.clear();
        // The chart shares ownership of the figures, so it has to let go of them too.
        chart_->set_line(nullptr);
        table_->clear();
        QString text = QStringLiteral(
            "No lines yet.\n\nA line builds one or more parts at the pace of their demand: it "
            "spreads their process labor over stations so that none carries more than "
            "the takt time. ");
        // A line needs parts to build, so without any the text sends the user there first.
        text += store.partes().empty() ? QStringLiteral(
                    "First add the part numbers it builds, with their routes and counts; then New Line…")
                                       : QStringLiteral("Add one with New Line…");
        empty_->setText(text);
        pages_->setCurrentWidget(empty_page_);
        status_->setText(QStringLiteral("No lines"));
        sync_buttons();
        return;
    }
    pages_->setCurrentWidget(line_page_);
    // The same records and the same line draw the same figures.
    if (figures_ && built_version_ == store.data_version() && built_line_ == line_id_) {
        // The outcome is told again even here, because outcomes_ is kept by the view and can
        // change without a new data version.
        show_outcome();
        sync_buttons();
        return;
    }
    rebuild_line();
}

// Returns false for an unknown id and leaves the shown line as it is; true means the line is on
// display, also when it already was.
bool LineBalanceView::show_line(const QString &id)
{
    const auto &lines = store.lineas();
    if (std::none_of(lines.begin(), lines.end(), [&](const Linea &l) { return l.id == id; }))
        return false;
    // Choosing the line already drawn costs nothing.
    if (id == line_id_ && figures_ && built_line_ == id)
        return true;
    // Set before refresh(), because fill_lines() looks for this id to choose the combo's item.
    line_id_ = id;
    refresh();
    return true;
}

// Computes the figures once and passes them to each part of the page. The order matters: the old
// selection is read first, then figures_ is replaced, and only then do the fill functions run, as
// they read figures_.
void LineBalanceView::rebuild_line()
{
    const Linea *line = current_line();
    if (!line)
        return;
    // The task selected before, by its key: the numbers move when tasks come or go.
    std::optional<LineaTarea> kept;
    // This number belongs to the old table and the old figures, so it must be turned into a key
    // before either is replaced.
    const int was = selected_task();
    // Kept only when the old figures belong to this same line; after a switch to another line the
    // old number says nothing.
    if (figures_ && built_line_ == line_id_ && was >= 0 && std::size_t(was) < figures_->tasks.tasks.size())
        kept = figures_->tasks.tasks[std::size_t(was)].key;

    // Shared with the chart, so that it and this view draw from the same set without a copy.
    auto f = std::make_shared<LineFigures>(line_figures(*line, store));
    figures_ = f;
    built_version_ = store.data_version();
    built_line_ = line_id_;

    chart_->set_line(f);
    const bool no_tasks = f->tasks.tasks.empty();
    // The chart and the message share one space, so exactly one of them is visible.
    chart_->setVisible(!no_tasks);
    no_tasks_->setVisible(no_tasks);
    if (no_tasks)
        no_tasks_->setText(
            QStringLiteral("The line \"%1\" has no tasks: its parts carry no process labor per "
                           "piece. Give their route slots counts in Attributes, or choose other "
                           "parts with Edit Line…")
                .arg(line->nombre));

    // Leaves the table with no selected task; select_task() below restores it once the rows exist.
    fill_table();
    fill_figures();
    if (f->tasks.gone.isEmpty()) {
        gone_->hide();
        gone_->clear();
    } else {
        gone_->setText(QStringLiteral("No longer there, so balanced without: ")
            + f->tasks.gone.join(QStringLiteral("  |  ")));
        gone_->show();
    }
    show_outcome();

    // Stays -1 when the task kept is no longer among the line's tasks, and select_task(-1) then
    // clears the selection.
    int select = -1;
    if (kept)
        for (std::size_t i = 0; i < f->tasks.tasks.size(); ++i)
            if (f->tasks.tasks[i].key == *kept)
                select = int(i);
    select_task(select);

    QString status = QStringLiteral("%1  |  %2")
                         .arg(tasks_text(f->tasks.tasks.size()), stations_text(int(f->stations.size())));
    // These tasks are already counted in the total before it; this part only says how many of them
    // still need a station.
    if (!f->unassigned.empty())
        status += QStringLiteral("  |  %1 on no station").arg(f->unassigned.size());
    status += QStringLiteral("  |  times in seconds per piece");
    status_->setText(status);
    sync_buttons();
}

void LineBalanceView::fill_figures()
{
    const LineFigures &f = *figures_;
    const Linea *line = current_line();
    // Efficiency, delay, smoothness and cycle describe stations and show a dash until there are
    // some. Takt, total work and the theoretical minimum do not depend on them.
    const bool placed = !f.stations.empty();
    // The style is set on each call, so a value that was red for an earlier line returns to the
    // normal colour.
    const auto set = [&](const char *key, const QString &text, bool alert = false) {
        QLabel *l = figure_values_.value(QLatin1String(key));
        l->setText(text);
        style_label(l, 13, true, alert ? QStringLiteral("danger") : QStringLiteral("text"));
    };
    // With a limit the count reads like "5 of 6", without one just "5". The cycle below turns red
    // only when it exceeds the takt by more than a billionth of it, so that two equal values which
    // differ by rounding raise no alarm.
    const int m = int(f.stations.size());
    set("stations",
        !placed                   ? kDash
            : f.station_limit > 0 ? QStringLiteral("%1 of %2").arg(m).arg(f.station_limit)
                                  : QString::number(m));
    set("cycle", placed && f.cycle > 0 ? seconds_text(f.cycle) : kDash,
        placed && f.takt > 0 && f.cycle > f.takt * (1 + 1e-9));
    set("takt", f.takt > 0 ? seconds_text(f.takt) : kDash);
    // Replaces the general tip with the numbers behind the takt. The working time comes in seconds
    // and is divided by 60 for the text: 54000 s reads as 900 min.
    if (line && f.takt > 0)
        figure_values_.value(QStringLiteral("takt"))
            ->setToolTip(
                QStringLiteral("%1 min of work a day (%2 shift(s) of %3 min less %4 min of breaks) for "
                               "%5 pieces a day.")
                    .arg(fmt_figure(line->available_seconds() / 60.0, 1), fmt_figure(line->turnos, 2),
                        fmt_figure(line->minutos_turno, 1), fmt_fixed(line->descanso_turno, 1),
                        fmt_figure(line->demanda_dia, 2)));
    set("work", seconds_text(f.work));
    set("efficiency", placed ? percent_text(f.efficiency) : kDash);
    set("delay", placed ? percent_text(f.balance_delay) : kDash);
    set("smoothness", placed ? seconds_text(f.smoothness) : kDash);
    set("minimum", f.takt > 0 ? stations_text(f.theoretical_min) : kDash);
}

// Builds two levels: a row per station with its tasks beneath it, then a "No station" group if
// some tasks have no place. Each row carries its station and task numbers in the roles that
// row_station() and row_task() read.
void LineBalanceView::fill_table()
{
    // Clearing the table would otherwise report a changed current item and take the highlight off
    // the chart in the middle of a rebuild.
    const QSignalBlocker block(table_);
    table_->clear();
    const LineFigures &f = *figures_;
    const QColor danger = C(u"danger");
    QFont bold = table_->font();
    bold.setBold(true);
    // t counts from 0 and is shown from 1, so task 0 reads "#1". A station of -1 means that the
    // task is on none.
    const auto task_row = [&](QTreeWidgetItem *parent, int t, int station) {
        const LineTask &task = f.tasks.tasks[std::size_t(t)];
        auto *item = new QTreeWidgetItem(parent);
        item->setText(0, QStringLiteral("#%1").arg(t + 1));
        item->setText(1, task_label(task));
        item->setToolTip(1, task_label(task));
        item->setText(2, seconds_text(task.seconds));
        // Without a pace there is nothing to divide by, and the cell stays empty.
        if (f.pace > 0)
            item->setText(3, percent_text(task.seconds / f.pace));
        for (int c = 2; c < 5; ++c)
            item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
        item->setData(0, kStationRole, station);
        item->setData(0, kTaskRole, t);
        // No station within the takt can hold it.
        if (f.takt > 0 && task.seconds > f.takt) {
            // The whole row turns red, not only the time. A takt of 0 stands for no takt, and then
            // no task is marked.
            for (int c = 0; c < 5; ++c)
                item->setForeground(c, danger);
            item->setToolTip(2, QStringLiteral("Longer than the takt time of %1.").arg(seconds_text(f.takt)));
        }
    };
    for (std::size_t s = 0; s < f.stations.size(); ++s) {
        const StationLoad &st = f.stations[s];
        auto *item = new QTreeWidgetItem(table_);
        item->setText(0, QStringLiteral("Station %1").arg(s + 1));
        item->setText(1, tasks_text(st.tasks.size()));
        item->setText(2, seconds_text(st.seconds));
        item->setText(3, f.pace > 0 ? percent_text(st.load) : kDash);
        item->setText(4, seconds_text(st.idle));
        for (int c = 2; c < 5; ++c)
            item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
        item->setData(0, kStationRole, int(s));
        // Marks the row as a station, so selecting it offers no task to move.
        item->setData(0, kTaskRole, -1);
        for (int c = 0; c < 5; ++c) {
            item->setFont(c, bold);
            if (st.overloaded)
                item->setForeground(c, danger);
        }
        if (st.overloaded)
            item->setToolTip(0, QStringLiteral("Above the takt time of %1.").arg(seconds_text(f.takt)));
        for (int t : st.tasks)
            task_row(item, t, int(s));
    }
    // The group has a time but no load or idle, since those compare a station with the pace.
    if (!f.unassigned.empty()) {
        auto *item = new QTreeWidgetItem(table_);
        item->setText(0, QStringLiteral("No station"));
        item->setToolTip(0,
            QStringLiteral("Tasks the line has gained since it was balanced: Balance places them, "
                           "or move them to a station."));
        item->setText(1, tasks_text(f.unassigned.size()));
        // The balancer's times are indexed by the same task numbers as the tasks themselves.
        double seconds = 0.0;
        for (int t : f.unassigned)
            seconds += f.tasks.problem.times[std::size_t(t)];
        item->setText(2, seconds_text(seconds));
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        item->setData(0, kStationRole, -1);
        item->setData(0, kTaskRole, -1);
        for (int c = 0; c < 5; ++c)
            item->setFont(c, bold);
        for (int t : f.unassigned)
            task_row(item, t, -1);
    }
    // Clearing the table lost what was unfolded; opening all of it keeps each task in sight.
    table_->expandAll();
}

// Gives -1 for no row and also for the "No station" group and its tasks.
int LineBalanceView::row_station(const QTreeWidgetItem *item)
{
    return item ? item->data(0, kStationRole).toInt() : -1;
}

// Gives -1 for no row and also for the rows that head a station, so callers need only test for a
// number below 0.
int LineBalanceView::row_task(const QTreeWidgetItem *item)
{
    return item ? item->data(0, kTaskRole).toInt() : -1;
}

int LineBalanceView::selected_task() const
{
    return row_task(table_->currentItem());
}

// Selects a task in the table and on the chart together. -1, or a number the table does not have,
// clears both.
void LineBalanceView::select_task(int task)
{
    QTreeWidgetItem *found = nullptr;
    // The iterator goes through station rows and their children alike; station rows hold -1 and so
    // can never match.
    if (task >= 0)
        for (QTreeWidgetItemIterator it(table_); *it && !found; ++it)
            if (row_task(*it) == task)
                found = *it;
    {
        // Blocked so that the handler of currentItemChanged does not run as well; the chart and
        // the buttons are brought up to date once, below.
        const QSignalBlocker block(table_);
        table_->setCurrentItem(found);
        if (!found)
            table_->clearSelection();
    }
    if (found)
        table_->scrollToItem(found);
    chart_->set_selected_task(found ? task : -1);
    sync_buttons();
}

QString LineBalanceView::figure_text(const QString &name) const
{
    // An unknown name yields a null label, and with it an empty text.
    const QLabel *l = figure_values_.value(name);
    return l ? l->text() : QString();
}

QString LineBalanceView::outcome_text() const
{
    return outcome_->text();
}

QString LineBalanceView::gone_text() const
{
    // isHidden() asks for the label's own state, so the text is told even while the window as a
    // whole is not on screen.
    return gone_->isHidden() ? QString() : gone_->text();
}

QString LineBalanceView::progress_text() const
{
    return progress_band_->isHidden() ? QString() : progress_->text();
}

QPushButton *LineBalanceView::button(const QString &object_name) const
{
    return buttons_.value(object_name);
}

// An empty exporter is allowed: it turns its button off.
void LineBalanceView::set_exporters(Exporter pdf, Exporter xlsx)
{
    pdf_ = std::move(pdf);
    xlsx_ = std::move(xlsx);
    sync_buttons();
}

// The one place that decides what can be used. It is called after each change to the figures, the
// selection, the exporters or the running job. Edits are barred during a balance, because its
// result is about to be written over the line's stations; exports stay open, since they only read.
void LineBalanceView::sync_buttons()
{
    const bool line = !line_id_.isEmpty() && figures_;
    const bool busy = balancing();
    const bool tasks = line && !figures_->tasks.tasks.empty();
    const auto enable = [&](const char *name, bool on) {
        if (QPushButton *b = buttons_.value(QLatin1String(name)))
            b->setEnabled(on);
    };
    enable("balance_button", tasks && !busy);
    enable("new_button", !busy);
    enable("edit_button", line && !busy);
    enable("relations_button", tasks && !busy);
    enable("delete_button", line && !busy);
    // Needs a task row as the current one; a station row gives -1.
    enable("move_button", tasks && !busy && selected_task() >= 0);
    enable("pdf_button", line && bool(pdf_));
    enable("xlsx_button", line && bool(xlsx_));
    combo_->setEnabled(!busy && combo_->count() > 0);
    // A drag is a move like any other; move_task() also refuses while a balance runs.
    chart_->set_drag_enabled(!busy);
}

// ---- outcome of a balance ------------------------------------------------------------------

void LineBalanceView::show_outcome()
{
    const Linea *line = current_line();
    // May be the end of the map. The condition below tests for that before the parts that
    // dereference it, so their order must stay.
    const auto it = outcomes_.constFind(line_id_);
    // Told while the line still has the stations and the times the balance gave it.
    if (!line || !figures_ || it == outcomes_.cend() || (*it)->asignacion != line->asignacion
        || (*it)->times != figures_->tasks.problem.times || (*it)->takt != figures_->takt
        || (*it)->station_limit != figures_->station_limit) {
        QString text;
        // Picks the most pressing remark: no stations at all, then tasks without one, then a
        // change since the last balance. Stations with no balance on record leave the text empty.
        if (figures_ && !figures_->tasks.tasks.empty()) {
            if (figures_->stations.empty())
                text = QStringLiteral("Not balanced yet: Balance puts the tasks on stations.");
            else if (!figures_->unassigned.empty())
                text = QStringLiteral("Some tasks are on no station: Balance places every task.");
            else if (it != outcomes_.cend())
                text = QStringLiteral(
                    "Changed since the last balance: Balance again to know how far it is from "
                    "the best.");
        }
        outcome_->setText(text);
        style_label(outcome_, 12, false, QStringLiteral("muted"));
        return;
    }
    const Outcome &o = **it;
    QString text;
    if (o.optimal) {
        text = o.by_cycle
            ? QStringLiteral("✓ Proven optimal: no balance at this takt does with fewer than %1.")
                  .arg(stations_text(o.stations))
            : QStringLiteral("✓ Proven optimal: no %1 run at a cycle below %2.")
                  .arg(stations_text(o.stations), seconds_text(o.cycle));
    } else {
        // Only an unproven result gets here. The reason comes first and the bounds after it.
        const QString why = o.cancelled ? QStringLiteral("Cancelled after %1 s").arg(fmt_fixed(o.seconds, 1))
            : o.timed_out ? QStringLiteral("Stopped at the time limit of %1 s").arg(kTimeLimitSeconds)
                          : QStringLiteral("Not proven optimal");
        // With a best of 6 stations and a bound of 5 the gap reads "1 station". The gap of a cycle
        // is held at 0 or more, so rounding cannot show a negative one.
        if (o.by_cycle)
            text = QStringLiteral("%1: the best found has %2; at least %3 are needed (a gap of %4).")
                       .arg(why, stations_text(o.stations), QString::number(o.lower_stations),
                           stations_text(o.stations - o.lower_stations));
        else
            text = QStringLiteral(
                "%1: the best cycle found is %2; no cycle below %3 is possible (a gap of %4).")
                       .arg(why, seconds_text(o.cycle), seconds_text(o.lower_cycle),
                           seconds_text(std::max(0.0, o.cycle - o.lower_cycle)));
    }
    outcome_->setText(text);
    style_label(
        outcome_, 12, o.optimal, o.optimal ? QStringLiteral("success") : QStringLiteral("notice_btn"));
}

// ---- balance -------------------------------------------------------------------------------

bool LineBalanceView::balancing() const
{
    return job_ && job_->running();
}

// Returns true once the job is started, not when it is done; balance_finished tells the end. A
// refusal returns false and, except when a balance is already running or no line is shown, tells
// the user why.
bool LineBalanceView::balance()
{
    if (balancing())
        return false;
    const Linea *line = current_line();
    if (!line || !figures_)
        return false;
    const LineFigures &f = *figures_;
    if (f.tasks.tasks.empty()) {
        prompts().info(this, QStringLiteral("Nothing to Balance"),
            QStringLiteral("The line \"%1\" has no tasks: its parts carry no process labor per piece.")
                .arg(line->nombre));
        return false;
    }
    // A line with 0 stations set has no fixed number, so the takt is the limit and the number of
    // stations is what is sought.
    const bool by_cycle = line->estaciones == 0;
    // Faults are looked for in turn and only the first is shown. The takt is tested only in the
    // mode that depends on it.
    QString fault = relations_refusal(f.tasks);
    if (fault.isEmpty() && by_cycle) {
        // Written as a negation so that a takt that is not a number is refused too.
        if (!(f.takt > 0))
            fault = QStringLiteral("The line has no takt time: enter its demand per day with Edit Line…");
        else
            for (const LineTask &t : f.tasks.tasks)
                if (t.seconds > f.takt) {
                    // One task over the takt already rules out every balance, so the first one
                    // found is named and the search stops.
                    fault = QStringLiteral(
                        "The task \"%1\" takes %2, longer than the takt time of %3: no "
                        "station can hold it. Lower the demand, add shifts, or give the line "
                        "a number of stations.")
                                .arg(task_label(t), seconds_text(t.seconds), seconds_text(f.takt));
                    break;
                }
    }
    if (!fault.isEmpty()) {
        prompts().error(this, QStringLiteral("Line Not Balanced"), fault);
        return false;
    }

    // On the heap and owned by the view: the thread works through the bare pointer r, so the
    // address must not move while it runs.
    running_ = std::make_unique<Running>();
    Running *r = running_.get();
    r->line_id = line->id;
    r->line_name = line->nombre;
    // A copy, because a refresh may replace figures_ during the balance, and the result is
    // numbered after exactly these tasks.
    r->tasks = f.tasks;
    r->by_cycle = by_cycle;
    r->takt = f.takt;
    r->stations = line->estaciones;
    r->clock.start();
    // The first function runs on the job's thread and touches only r and its own options. The
    // second one, which uses the view, gets the failure if there was one.
    job_->start(
        [r](const std::atomic<bool> &stop) {
            balance::Options options;
            options.time_limit_seconds = kTimeLimitSeconds;
            // The balancer watches the job's own stop flag, which cancel_balance() raises through
            // the job.
            options.cancel = &stop;
            options.progress = [r](const balance::Progress &p) {
                // Held just for the copy, so the balancer loses next to no time to the display.
                const std::lock_guard<std::mutex> lock(r->mutex);
                r->progress = p;
                r->told = true;
            };
            r->result = run_balancer(r->tasks.problem, r->by_cycle, r->takt, r->stations, options);
        },
        [this](std::exception_ptr failure) {
            run_guarded([&] {
                if (failure)
                    std::rethrow_exception(failure);
                // running_ can be empty here; balance_ended() then only clears the display and
                // reports the end.
                balance_ended(running_ ? running_->result : balance::Result {});
            });
        });
    progress_band_->show();
    // Puts a text in the band at once instead of leaving it blank until the timer first fires.
    show_progress();
    progress_timer_->start();
    sync_buttons();
    return true;
}

// Only asks the balancer to stop. The job ends in its own time, and balance_ended() then keeps the
// best assignment it returns.
void LineBalanceView::cancel_balance()
{
    if (!balancing())
        return;
    job_->cancel();
    show_progress();
}

void LineBalanceView::show_progress()
{
    if (!running_)
        return;
    Running &r = *running_;
    // Copied out under the lock, so the slower work of making the text does not hold up the
    // balancer.
    balance::Progress p;
    bool told = false;
    {
        const std::lock_guard<std::mutex> lock(r.mutex);
        p = r.progress;
        told = r.told;
    }
    const double elapsed = double(r.clock.elapsed()) / 1000.0;
    QString text = job_->cancel_requested()
        ? QStringLiteral("Stopping the balance of \"%1\"… it keeps the best assignment found so far.")
              .arg(r.line_name)
        : QStringLiteral("Balancing \"%1\"…").arg(r.line_name);
    // Before the first report the bounds hold no answer, and once a stop is asked for they no
    // longer matter to the user.
    if (told && !job_->cancel_requested()) {
        // The bounds come as floating-point numbers; in this mode they count stations and are
        // rounded to whole ones, so 4.9999 reads as 5.
        if (r.by_cycle)
            text += QStringLiteral("  at least %1, best so far %2")
                        .arg(stations_text(int(std::lround(p.lower_bound))))
                        .arg(int(std::lround(p.upper_bound)));
        else
            text += QStringLiteral("  cycle at least %1, best so far %2")
                        .arg(seconds_text(p.lower_bound), seconds_text(p.upper_bound));
    }
    text += QStringLiteral("  ·  %1 s of at most %2 s").arg(fmt_fixed(elapsed, 1)).arg(kTimeLimitSeconds);
    progress_->setText(text);
}

void LineBalanceView::balance_ended(const balance::Result &result)
{
    progress_timer_->stop();
    progress_band_->hide();
    // Taken over by this call, so the record is freed whichever way the function returns, and
    // show_progress() finds nothing left to show.
    std::unique_ptr<Running> r = std::move(running_);
    const bool cancelled = job_->cancel_requested();
    sync_buttons();
    // There is no record once the project has been replaced, so there is no line to write to;
    // listeners still hear that the balance is over.
    if (!r) {
        emit balance_finished();
        return;
    }
    if (!result.ok()) {
        QString text = QStringLiteral("The line \"%1\" could not be balanced: %2")
                           .arg(r->line_name, QString::fromStdString(result.error));
        // The balancer numbers the tasks as the station table does.
        if (text.contains(QRegularExpression(QStringLiteral("[Tt]asks? \\d"))))
            text += QStringLiteral("\n\nTasks are numbered as in the station table (#1, #2, …).");
        prompts().error(this, QStringLiteral("Line Not Balanced"), text);
        emit balance_finished();
        return;
    }
    // Turns the task numbers into keys with the tasks the balancer was given, not with figures_,
    // whose numbers may have moved since.
    const auto keys = station_keys(r->tasks, result.stations);
    // The document may refuse the edit; then no outcome is recorded, as the line does not have
    // these stations.
    const bool made = edit_made(this, [&] { return doc.set_line_stations(r->line_id, keys); });
    if (made) {
        auto o = std::make_shared<Outcome>();
        o->by_cycle = r->by_cycle;
        o->optimal = result.optimal;
        // A proven optimum counts as one even if Cancel was pressed just before it came in.
        o->cancelled = cancelled && !result.optimal;
        // The balancer can stop a little before the limit, so 98 % of it counts as reached: with a
        // limit of 60 s that would be 58.8 s.
        o->timed_out = !result.optimal && !cancelled && result.seconds >= kTimeLimitSeconds * 0.98;
        o->stations = result.station_count();
        // Never above the number found, so the gap told cannot turn negative.
        o->lower_stations = std::min(result.lower_bound_stations, o->stations);
        o->cycle = result.cycle;
        o->lower_cycle = result.lower_bound_cycle;
        o->seconds = result.seconds;
        o->times = r->tasks.problem.times;
        o->takt = r->takt;
        o->station_limit = r->stations;
        // Read back from the store rather than taken from keys, because show_outcome() compares it
        // with what the line holds.
        for (const Linea &l : store.lineas())
            if (l.id == r->line_id)
                o->asignacion = l.asignacion;
        outcomes_.insert(r->line_id, o);
    }
    // The edit may already have refreshed the view before the outcome was recorded, so it is told
    // again now.
    if (r->line_id == line_id_)
        show_outcome();
    emit balance_finished();
}

// ---- moves ---------------------------------------------------------------------------------

bool LineBalanceView::move_task(int task, int station)
{
    // The number must belong to the figures now shown. The station may be one past the last, which
    // stands for a new station, as the move menu offers it.
    if (balancing() || !figures_ || task < 0 || std::size_t(task) >= figures_->tasks.tasks.size())
        return false;
    // The key and the line's id are copied, since the edit can replace figures_ and with it the
    // task's number.
    const LineaTarea key = figures_->tasks.tasks[std::size_t(task)].key;
    const QString id = line_id_;
    const bool made = edit_made(this, [&] { return doc.move_line_task(id, key, station); });
    // The line was rebuilt by the change: the task stays selected where it went.
    if (figures_)
        for (std::size_t i = 0; i < figures_->tasks.tasks.size(); ++i)
            if (figures_->tasks.tasks[i].key == key)
                select_task(int(i));
    return made;
}

bool LineBalanceView::move_selected(int direction)
{
    const int task = selected_task();
    if (task < 0 || !figures_)
        return false;
    // Below 0 when the task is on no station.
    const int from = figures_->station_of(task);
    const int count = int(figures_->stations.size());
    // A task on no station goes to the first or the last one.
    int to = from < 0 ? (direction < 0 ? 0 : std::max(0, count - 1)) : from + direction;
    if (from < 0 && count == 0)
        to = 0;
    // One past the last is allowed and opens a new station. With 4 stations, moving right from
    // station 3 gives 4 and goes ahead, while moving left from station 0 gives -1 and is refused.
    if (to < 0 || to > count)
        return false;
    return move_task(task, to);
}

void LineBalanceView::open_move_menu()
{
    const int task = selected_task();
    if (task < 0 || !figures_)
        return;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("move_menu"));
    // popup() returns at once, so the menu has to outlive this function; it deletes itself when
    // closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const int from = figures_->station_of(task);
    const int count = int(figures_->stations.size());
    // Runs one past the last station: that final entry is the new one. With 4 stations the menu
    // has 5 entries, the last reading "A New Station 5".
    for (int s = 0; s <= count; ++s) {
        const QString text = s < count ? QStringLiteral("Station %1  (%2)")
                                             .arg(s + 1)
                                             .arg(seconds_text(figures_->stations[std::size_t(s)].seconds))
                                       : QStringLiteral("A New Station %1").arg(count + 1);
        QAction *a = menu->addAction(text);
        // The task's own station is greyed. For a task on no station, from is -1 and each entry
        // can be chosen.
        a->setEnabled(s != from);
        // The task and the station are captured by value, as the choice comes after this function
        // has returned.
        connect(a, &QAction::triggered, this, [this, task, s] { run_guarded([&] { move_task(task, s); }); });
    }
    QPushButton *b = buttons_.value(QStringLiteral("move_button"));
    // Opens right below the button, or at the mouse if there is no such button.
    menu->popup(b ? b->mapToGlobal(QPoint(0, b->height())) : QCursor::pos());
}

bool LineBalanceView::eventFilter(QObject *watched, QEvent *event)
{
    // The keyboard reaching the table lands on a task, which it can then move.
    if (watched == table_ && event->type() == QEvent::FocusIn && !table_->currentItem()) {
        // The first row is normally a station, which cannot be moved, so the search goes on to the
        // first task. The signal is not blocked here, so the chart and the buttons follow.
        for (QTreeWidgetItemIterator it(table_); *it; ++it)
            if (row_task(*it) >= 0) {
                table_->setCurrentItem(*it);
                break;
            }
    }
    if (watched == table_ && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Ctrl must be the only modifier; other combinations go on to the table.
        if (key->modifiers() == Qt::ControlModifier
            && (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right)) {
            run_guarded([&] { move_selected(key->key() == Qt::Key_Left ? -1 : 1); });
            // The key is used up even when the move was refused at either end, so the tree does
            // not fold or scroll instead.
            return true;
        }
    }
    return BaseView::eventFilter(watched, event);
}

// ---- the line's own edits ------------------------------------------------------------------

void LineBalanceView::new_line()
{
    if (balancing())
        return;
    // A null line makes the dialog create one rather than edit one.
    auto *dialog = new LineDialog(this, doc, nullptr);
    // Read now and captured by value, so the handler does not need the dialog when it runs.
    const QString id = dialog->line_id();
    // Once saved, the new line becomes the one on display.
    connect(dialog, &ModalForm::saved, this, [this, id] { show_line(id); });
    dialog->show();
}

void LineBalanceView::edit_line()
{
    const Linea *line = current_line();
    // The button is already disabled in these cases; the test covers calls that do not come
    // through it.
    if (!line || balancing())
        return;
    (new LineDialog(this, doc, line))->show();
}

void LineBalanceView::edit_relations()
{
    const Linea *line = current_line();
    // A balance under way works with the relations it started with, so they are not edited until
    // it ends.
    if (!line || balancing())
        return;
    (new LineRelationsDialog(this, doc, *line))->show();
}

void LineBalanceView::delete_line()
{
    const Linea *line = current_line();
    if (!line || balancing())
        return;
    // Copied before the question is asked and the line deleted, as line points into the store's
    // list and must not be used after that.
    const QString id = line->id;
    if (!confirm_dialog(this, QStringLiteral("Delete Line"),
            QStringLiteral("Delete the line \"%1\"? Its stations and its relations go with it.")
                .arg(line->nombre)))
        return;
    // After the deletion the next refresh() no longer finds this id, and fill_lines() falls back
    // to the first line left or to the empty page.
    edit_made(this, [&] { return doc.delete_line(id); });
}

} // namespace tmu
