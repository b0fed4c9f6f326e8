/*
 * Exercises the kit's widgets, dialogs, timers, progress reporting and prompts on real Qt widgets.
 * Logging and an empty project are set up once, and the debounce tests share that project's store
 * to build their views. Tests that expect questions or error boxes put a ScriptedPrompts on the
 * stack: while it lives it replaces the default prompts, records what is asked and plays back
 * answers queued beforehand. Placement is checked as plain arithmetic first and then on shown
 * windows. Progress dialogs are driven by a clock the test sets, while debouncing and delayed
 * icons wait in real time.
 */
#include "diag/app_logging.h"
#include "model/data_store.h"
#include "model/errors.h"
#include "support/project_fixture.h"
#include "support/scripted_prompts.h"
#include "ui/kit/kit.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

using namespace tmu;

// Test tables can hold a type in a column once it is known to the meta-type system. The macro has
// to stand at global scope, ahead of the tables that use it.
Q_DECLARE_METATYPE(std::function<tmu::Choice(QWidget *)>)
Q_DECLARE_METATYPE(tmu::Choice)

namespace {

// Counts refreshes, so a test can tell a debounced call that ran once from one that ran twice or
// not at all.
class CountingView : public BaseView {
public:
    using BaseView::BaseView;
    void refresh() override { ++refreshes; }
    int refreshes = 0;
};

// A widget whose own event handler fails, outside any kit command.
class ThrowingWidget : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void mousePressEvent(QMouseEvent *) override { throw std::runtime_error("press failed"); }
};

// Stands for the case where even the error box cannot be shown, so reporting a failure fails in
// turn.
class ThrowingPrompts : public DefaultPrompts {
public:
    void error(QWidget *, const QString &, const QString &) override
    {
        throw std::runtime_error("no display");
    }
};

// The middle paragraph is the message of the exception thrown in ui_hook_reports_failing_command.
// The paragraphs around it are fixed text and are compared word for word.
const QString k_box_text = QString::fromUtf8(
    "Something went wrong and the last action may not have completed.\n\nDisk full\n\nDetails were written "
    "to "
    "the log file (File \u25B8 Open Log Folder) -- please attach it if you contact support.");

} // namespace

class KitTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this slot before the others, and then the tests in the order they are declared.
    // A slot ending in _data is not a test of its own: it fills the rows its namesake runs
    // through.
    void initTestCase();

    void centred_over_parent_data();
    void centred_over_parent();
    void clamp_to_screen_data();
    void clamp_to_screen();
    void modal_form_places_itself();
    void modal_form_gone_before_idle();
    void modal_form_ignores_escape();
    void file_dialog_proposes_name_in_its_folder_data();
    void file_dialog_proposes_name_in_its_folder();
    void buttons_take_given_heights();
    void modal_form_icon_after_delay();

    void debounce_burst_runs_once_after_last_call();
    void debounce_keys_are_independent();
    void debounce_cancel_and_destroy();

    void busy_cursor_restored_after_failure();
    void busy_cursor_nested_and_window_gone();

    void progress_dialog_for_long_work_only_data();
    void progress_dialog_for_long_work_only();
    void progress_dialog_cancel_stops_the_work();
    void with_progress_reports_and_stops();
    void background_job_hands_its_end_back();

    void ui_hook_reports_failing_command();
    void ui_hook_catches_event_and_timer_failures();
    void ui_hook_survives_failing_prompt();

    void scripted_prompts_fail_loudly();
    void confirm_dialog_answers();
    void return_answers_the_default_data();
    void return_answers_the_default();

    void combo_defaults();
    void view_header_button_needs_text_and_command_data();
    void view_header_button_needs_text_and_command();
    void bands_keep_their_order();
    void action_buttons_follow_cell();
    void palette_rejects_unknown_keys();
    void style_sheet_parses();
    void fast_scroll_sets_step();
    void scroll_bar_thumb_darker_than_groove_data();
    void scroll_bar_thumb_darker_than_groove();
    void footer_line_shows_all_it_can_data();
    void footer_line_shows_all_it_can();
    void notice_band_cuts_a_long_text_at_its_end();

private:
    // Declared before the store, so it is destroyed after it: the project is closed before its
    // folder is removed.
    QTemporaryDir tmp_;
    std::unique_ptr<DataStore> store_;
};

void KitTest::initTestCase()
{
    QVERIFY(tmp_.isValid());
    // The log goes into the temporary folder too. ui_hook_reports_failing_command reads it back
    // from there.
    setup_logging(tmp_.filePath("logs"), QStringLiteral("test"));
    const QString path = tmp_.filePath("doc.tmu");
    // The project file must exist before the store is created on its path.
    DataStore::_write_empty_project_file(path);
    store_ = std::make_unique<DataStore>(path);
}

// ---- placement ----------------------------------------------------------------------------------

void KitTest::centred_over_parent_data()
{
    QTest::addColumn<QRect>("parent");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("expected");
    // Half the spare room is added to the parent's corner: 100 + (1000 - 480) / 2 = 360 and 50 +
    // (600 - 420) / 2 = 140.
    QTest::newRow("even") << QRect(100, 50, 1000, 600) << QSize(480, 420) << QPoint(360, 140);
    QTest::newRow("odd sizes round down") << QRect(0, 0, 1001, 601) << QSize(481, 421) << QPoint(260, 90);
    // (400 - 980) / 2 = -290 and (300 - 980) / 2 = -340. Centring does not correct this; bringing
    // a window back onto the screen is left to clamp_to_screen.
    QTest::newRow("larger than parent goes negative")
        << QRect(0, 0, 400, 300) << QSize(980, 980) << QPoint(-290, -340);
}

void KitTest::centred_over_parent()
{
    QFETCH(QRect, parent);
    QFETCH(QSize, size);
    QFETCH(QPoint, expected);
    QCOMPARE(centred_over(parent, size), expected);
}

void KitTest::clamp_to_screen_data()
{
    QTest::addColumn<QRect>("window");
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QRect>("expected");
    const QRect laptop(0, 0, 1366, 768), full_hd(0, 0, 1920, 1080);
    // A window may be at most 40 px narrower and 80 px lower than the screen, so the height
    // becomes 768 - 80 = 688. The top may then lie between 0 and 768 - 688 = 80, and -106 is
    // raised to 0.
    QTest::newRow("too tall: 80 px short of the screen, top into range")
        << QRect(193, -106, 980, 980) << laptop << QRect(193, 0, 980, 688);
    // The same shortened height leaves 80 as the lowest top, so 300 comes back to 80.
    QTest::newRow("too tall, top below range")
        << QRect(193, 300, 980, 980) << laptop << QRect(193, 80, 980, 688);
    QTest::newRow("fits on a large screen")
        << QRect(470, 50, 980, 980) << full_hd << QRect(470, 50, 980, 980);
    // The limits themselves still fit: 1920 - 40 = 1880 and 1080 - 80 = 1000, so nothing changes.
    QTest::newRow("exactly screen minus margins")
        << QRect(0, 0, 1880, 1000) << full_hd << QRect(0, 0, 1880, 1000);
    QTest::newRow("too wide: 40 px short") << QRect(0, 0, 2000, 400) << full_hd << QRect(0, 0, 1880, 400);
    // The size fits and is kept, while the left edge moves back to 1920 - 480 = 1440 so that the
    // window ends at the screen's edge.
    QTest::newRow("parent at the right edge")
        << QRect(1700, 200, 480, 420) << full_hd << QRect(1440, 200, 480, 420);
    QTest::newRow("negative left and top") << QRect(-50, -30, 480, 420) << full_hd << QRect(0, 0, 480, 420);
    // Positions are in desktop coordinates, so the limit counts from the screen's own left edge:
    // 1920 + 1280 - 480 = 2720. Leaving out the origin would throw the window onto the first
    // screen.
    QTest::newRow("second screen keeps its origin")
        << QRect(3100, 10, 480, 420) << QRect(1920, 0, 1280, 1024) << QRect(2720, 10, 480, 420);
}

void KitTest::clamp_to_screen()
{
    QFETCH(QRect, window);
    QFETCH(QRect, screen);
    QFETCH(QRect, expected);
    // The qualifier is needed: inside the class the bare name finds the test slot, which takes no
    // arguments.
    QCOMPARE(tmu::clamp_to_screen(window, screen), expected);
}

void KitTest::modal_form_places_itself()
{
    QWidget top;
    top.setGeometry(60, 40, 600, 400);
    top.show();
    // The parent has to be on screen before its global position can be relied on.
    QVERIFY(QTest::qWaitForWindowExposed(&top));

    QPointer<ModalForm> small = new ModalForm(&top, QStringLiteral("Edit"), 300, 200);
    QCOMPARE(small->parent(), &top);
    QVERIFY(small->isWindow());
    QCOMPARE(small->windowModality(), Qt::ApplicationModal);
    QCOMPARE(small->size(), QSize(300, 200));
    // Centring uses the parent's inner area in global coordinates, without the window frame. A 300
    // x 200 form in a 600 x 400 parent lands 150 px right of and 100 px below that area's corner.
    QCOMPARE(small->pos(), centred_over(QRect(top.mapToGlobal(QPoint(0, 0)), top.size()), QSize(300, 200)));
    // The body never sizes the window.
    auto *body = new QWidget(small);
    // Larger than the form in both directions, so a layout that passed the minimum on to the
    // window would make it grow.
    body->setMinimumSize(700, 700);
    place_content(small, body);
    small->show();
    QCOMPARE(small->size(), QSize(300, 200));
    small->close();
    QTRY_VERIFY(small.isNull()); // closing destroys it

    const QRect screen = top.screen()->geometry();
    // Asks for 200 px more than the screen has each way, which forces the size limit whatever
    // screen the test runs on.
    QPointer<ModalForm> big
        = new ModalForm(&top, QStringLiteral("Big"), screen.width() + 200, screen.height() + 200);
    big->show();
    // Polled because the clamp is a pending step that need not have run when show returns.
    QTRY_COMPARE(big->size(), QSize(screen.width() - 40, screen.height() - 80));
    QVERIFY(screen.contains(big->geometry()));
    delete big;
}

void KitTest::modal_form_ignores_escape()
{
    QWidget top;
    top.show();
    QPointer<ModalForm> form = new ModalForm(&top, QStringLiteral("Filled in"), 300, 200);
    QLineEdit *typed = inp(form, QStringLiteral("typed"));
    place_content(form, typed);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    typed->setFocus();
    // Escape goes in by both routes: through the field that has the focus, and straight to the
    // form. A plain QDialog would close on it and lose what was typed.
    QTest::keyClick(typed, Qt::Key_Escape);
    QTest::keyClick(form, Qt::Key_Escape);
    QCoreApplication::processEvents();
    QVERIFY(!form.isNull());
    QVERIFY(form->isVisible());
    QCOMPARE(typed->text(), QStringLiteral("typed"));
    // The close box still closes it.
    form->close();
    QTRY_VERIFY(form.isNull());
}

void KitTest::file_dialog_proposes_name_in_its_folder_data()
{
    QTest::addColumn<QString>("directory"); // relative to a temporary folder
    QTest::addColumn<QString>("file_name");
    QTest::addColumn<QString>("opens"); // relative to it
    QTest::addColumn<QString>("name_box");
    QTest::newRow("folder exists") << "app/data"
                                   << "Documento1.tmu"
                                   << "app/data"
                                   << "Documento1.tmu";
    // Neither app/none nor the data folder in it exists, so the dialog opens in the nearest
    // ancestor that does, which is app.
    QTest::newRow("fresh install: no data folder") << "app/none/data"
                                                   << "Documento1.tmu"
                                                   << "app"
                                                   << "Documento1.tmu";
    // The folder part of the name moves into the directory: app with data/x.tmu opens app/data and
    // leaves x.tmu in the name box.
    QTest::newRow("name with a folder") << "app"
                                        << "data/x.tmu"
                                        << "app/data"
                                        << "x.tmu";
}

void KitTest::file_dialog_proposes_name_in_its_folder()
{
    QFETCH(QString, directory);
    QFETCH(QString, file_name);
    QFETCH(QString, opens);
    QFETCH(QString, name_box);
    QTemporaryDir tmp;
    // Creates app and app/data and nothing else; the row with the missing folder depends on that.
    QVERIFY(QDir(tmp.path()).mkpath(QStringLiteral("app/data")));
    FileDialogOptions o;
    o.title = QStringLiteral("Save as…");
    o.directory = tmp.filePath(directory);
    o.file_name = file_name;
    o.default_suffix = QStringLiteral("tmu");
    QFileDialog dialog(nullptr, o.title);
    // Qt's own dialog is built from widgets, so its name box can be found below. A native dialog
    // would offer no such child.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    configure_file_dialog(dialog, o, true);
    // Canonical paths resolve symbolic links, so a temporary folder reached through a link still
    // compares equal.
    QCOMPARE(QDir(dialog.directory()).canonicalPath(), QDir(tmp.filePath(opens)).canonicalPath());
    auto *box = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    QVERIFY(box);
    QCOMPARE(box->text(), name_box);
}

void KitTest::buttons_take_given_heights()
{
    QWidget top;
    auto *col = new QVBoxLayout(&top);
    QPushButton *plain = btn(&top, QStringLiteral("Plain"));
    QPushButton *tall = btn(&top, QStringLiteral("Tall"));
    // Set after the factory has applied its own height, and it has to win over that height, which
    // is 28 for the plain button.
    tall->setFixedHeight(40);
    QPushButton *low = btn(&top, QStringLiteral("Low"), {}, 88);
    low->setFixedSize(88, 26);
    // A sheet on the button itself brings its own border and padding. The fixed 88 x 26 has to
    // hold all the same.
    low->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid #ccc; padding: 0px; }"));
    for (QPushButton *b : { plain, tall, low })
        col->addWidget(b);
    // Takes up the spare height of the window, so that the rows are not spread out.
    col->addStretch(1);
    top.resize(300, 300);
    top.show();
    QVERIFY(QTest::qWaitForWindowExposed(&top));
    QCOMPARE(plain->height(), 28);
    QCOMPARE(tall->height(), 40);
    QCOMPARE(low->size(), QSize(88, 26));
}

void KitTest::modal_form_gone_before_idle()
{
    QWidget top;
    auto *form = new ModalForm(&top, QStringLiteral("Short-lived"), 2000, 2000, true);
    delete form; // the pending clamp and icon steps must drop out
    // Long enough for the delayed steps to come due. One that still held the deleted form would
    // run into it here.
    QTest::qWait(250);
    QVERIFY(top.findChildren<ModalForm *>().isEmpty());
}

void KitTest::modal_form_icon_after_delay()
{
    QWidget top;
    set_dialog_icon_path(QStringLiteral(":/tmu_kit/combo_arrow.png"));
    QPointer<ModalForm> form = new ModalForm(&top);
    QTest::qWait(50);
    // Icons have no equality operator, so cache keys are compared. A window without an icon of its
    // own reports the application's, hence equal keys mean that the delayed icon is not yet set.
    QVERIFY(form->windowIcon().cacheKey() == QApplication::windowIcon().cacheKey());
    QTRY_VERIFY(form->windowIcon().cacheKey() != QApplication::windowIcon().cacheKey());
    delete form;

    set_dialog_icon_path(tmp_.filePath("missing.ico")); // a missing icon is no error
    form = new ModalForm(&top);
    // An icon that is never set leaves nothing to poll for, so the test waits past the delay and
    // then looks once.
    QTest::qWait(250);
    QVERIFY(form->windowIcon().cacheKey() == QApplication::windowIcon().cacheKey());
    delete form;
    // The path is shared by later forms, so it is put back before the next test.
    set_dialog_icon_path(QString());
}

// ---- debounce -----------------------------------------------------------------------------------

void KitTest::debounce_burst_runs_once_after_last_call()
{
    CountingView view(nullptr, tmu::test::doc_of(*store_));
    QElapsedTimer clock;
    // Kept to tell afterwards how far apart the calls really were, since a wait of 50 ms can take
    // much longer on a loaded machine.
    qint64 last_call = 0, longest_gap = 0, ran_at = -1;
    clock.start();
    for (int i = 0; i < 5; ++i) {
        if (i) {
            QTest::qWait(50);
            longest_gap = std::max(longest_gap, clock.elapsed() - last_call);
        }
        // Read just before the call, as the delay is to be counted from the last call and not from
        // the first.
        last_call = clock.elapsed();
        view._debounced(QStringLiteral("search"), [&] {
            view.refresh();
            ran_at = clock.elapsed();
        });
    }
    QTRY_COMPARE_WITH_TIMEOUT(view.refreshes, 1, 2000);
    // A second run from one of the earlier calls would show up within this time.
    QTest::qWait(300);
    // A gap close to the default delay could let an earlier call run between two steps, and the
    // count would then say nothing about merging a burst.
    if (longest_gap >= 180)
        QSKIP("the machine is too busy for 50 ms steps");
    QCOMPARE(view.refreshes, 1);
    // Timers may fire up to 5 % early.
    QVERIFY2(ran_at - last_call >= 190, qPrintable(QString::number(ran_at - last_call)));
    QVERIFY(!view._is_debounce_pending(QStringLiteral("search")));

    // After a run the key takes new calls as usual, with another delay.
    view._debounced(QStringLiteral("search"), 20, [&] { view.refresh(); });
    QTRY_COMPARE(view.refreshes, 2);
}

void KitTest::debounce_keys_are_independent()
{
    CountingView view(nullptr, tmu::test::doc_of(*store_));
    QStringList ran;
    // The delay may follow the callable, as here, or come before it, as at the end of the burst
    // test.
    view._debounced(
        QStringLiteral("search"), [&] { ran << "search"; }, 60);
    view._debounced(
        QStringLiteral("resize"), [&] { ran << "resize"; }, 30);
    view._debounced(
        QStringLiteral("search"), [&] { ran << "search2"; }, 60); // replaces the first only
    QTRY_COMPARE(ran.size(), 2);
    // Gives the replaced first search time to show itself, in case it was still waiting.
    QTest::qWait(100);
    // The resize call comes first because its 30 ms end before the 60 ms of the search, although
    // it was asked for later.
    QCOMPARE(ran, (QStringList { "resize", "search2" }));
}

void KitTest::debounce_cancel_and_destroy()
{
    int runs = 0;
    {
        CountingView view(nullptr, tmu::test::doc_of(*store_));
        view._debounced(QStringLiteral("search"), [&] { ++runs; });
        view._debounced(QStringLiteral("other"), [&] { ++runs; });
        // Cancels under every key at once; with two keys pending, a run of either one would raise
        // the count.
        view._cancel_pending_debounces();
        QVERIFY(!view._is_debounce_pending(QStringLiteral("search")));
        QTest::qWait(300);
        QCOMPARE(runs, 0);
        // Cancelling leaves the view usable.
        view._debounced(
            QStringLiteral("search"), [&] { ++runs; }, 10);
        QTRY_COMPARE(runs, 1);
    }
    auto *view = new CountingView(nullptr, tmu::test::doc_of(*store_));
    // The callable uses the view, so running it after the delete would touch freed memory.
    // Destroying the view has to drop the call.
    view->_debounced(QStringLiteral("search"), [&] {
        view->refresh();
        ++runs;
    });
    QTest::qWait(100);
    delete view;
    QTest::qWait(250);
    // The single run is the one from the first half of the test.
    QCOMPARE(runs, 1);
}

// ---- progress -----------------------------------------------------------------------------------

void KitTest::progress_dialog_for_long_work_only_data()
{
    // Updates as (milliseconds since the start, done of 100; -1 for work that cannot tell).
    QTest::addColumn<QList<QPoint>>("updates");
    QTest::addColumn<bool>("shown");
    // Both updates come before 400 ms, so no dialog may appear even though the first stands at
    // only half.
    QTest::newRow("quick work") << QList<QPoint> { { 100, 50 }, { 390, 100 } } << false;
    // At the pace so far, 90 of 100 in 400 ms leaves about 44 ms, too little for a dialog to be
    // worth it.
    QTest::newRow("nearly done after the delay") << QList<QPoint> { { 400, 90 }, { 450, 100 } } << false;
    // Here 20 of 100 in 400 ms leaves about 1600 ms, so the dialog comes up.
    QTest::newRow("slow after the delay") << QList<QPoint> { { 100, 5 }, { 400, 20 } } << true;
    // After a whole second the dialog appears even though only one step in a hundred is left.
    QTest::newRow("past a second, nearly done") << QList<QPoint> { { 1000, 99 } } << true;
    QTest::newRow("cannot tell how far") << QList<QPoint> { { 100, -1 }, { 400, -1 } } << true;
}

void KitTest::progress_dialog_for_long_work_only()
{
    QFETCH(QList<QPoint>, updates);
    QFETCH(bool, shown);
    QWidget top;
    qint64 now = 0;
    // The prompt takes its time from this callable, so the rows set the time directly and nothing
    // has to sleep.
    ProgressDialogPrompt prompt(
        &top, QStringLiteral("Export Report"), QStringLiteral("Writing the report…"), [&] { return now; });
    for (const QPoint &u : updates) {
        now = u.x();
        // Work that cannot tell is passed as 0 of 0: a total of zero means unknown. True means
        // that the work may go on.
        QVERIFY(prompt.update(std::max(0, u.y()), u.y() < 0 ? 0 : 100));
    }
    QCOMPARE(prompt.dialog() != nullptr, shown);
    if (!shown)
        return;
    QProgressDialog *d = prompt.dialog();
    QVERIFY(d->isVisible());
    QCOMPARE(d->windowTitle(), QStringLiteral("Export Report"));
    QCOMPARE(d->labelText(), QStringLiteral("Writing the report…"));
    QCOMPARE(d->windowModality(), Qt::ApplicationModal);
    const int last = updates.back().y();
    QCOMPARE(d->maximum(), last < 0 ? 0 : 1000); // a busy bar when it cannot tell
    // The bar runs to 1000 whatever the total, so 20 of 100 stands at 200 and 99 of 100 at 990.
    if (last >= 0)
        QCOMPARE(d->value(), last * 10);
}

void KitTest::progress_dialog_cancel_stops_the_work()
{
    QWidget top;
    // Starts past the delay. With 10 of 100 done after 500 ms much is left, so the first update
    // already brings up the dialog and its button.
    qint64 now = 500;
    ProgressDialogPrompt prompt(
        &top, QStringLiteral("Import"), QStringLiteral("Reading…"), [&] { return now; });
    QVERIFY(prompt.update(10, 100));
    QVERIFY(prompt.dialog());
    auto *cancel = prompt.dialog()->findChild<QPushButton *>();
    QVERIFY(cancel);
    QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
    cancel->click();
    // At once, even within the pace the dialog keeps, and from then on.
    now += 1;
    QVERIFY(!prompt.update(11, 100));
    now += 1000;
    QVERIFY(!prompt.update(12, 100));
}

void KitTest::with_progress_reports_and_stops()
{
    QWidget top;
    ScriptedPrompts sp;
    QVERIFY(!long_work_running());
    bool running = false, busy = false;
    // The work runs inside this call and its result is passed through. What holds only during the
    // work is therefore noted in the callable and checked afterwards.
    const int r = with_progress(&top, QStringLiteral("T"), QStringLiteral("L"), [&](const Progress &p) {
        running = long_work_running();
        busy = top.cursor().shape() == Qt::WaitCursor;
        // Steps 0 to 4 make five reports, and the last one, 4 of 4, is what counts as reaching the
        // end.
        for (int i = 0; i <= 4; ++i)
            report_progress(p, i, 4);
        return 7;
    });
    QCOMPARE(r, 7);
    // Hand-offs wait while it runs, under the busy cursor.
    QVERIFY(running && busy);
    QVERIFY(!long_work_running());
    QCOMPARE(sp.progress_records().size(), std::size_t(1));
    QVERIFY(sp.progress_records()[0].reached_end() && sp.progress_records()[0].ended);
    QCOMPARE(sp.progress_records()[0].updates, 5);

    // The second report is the one refused. Step 0 passes and sets reached to 0; step 1 throws
    // inside report_progress, before reached can become 1.
    sp.cancel_progress(2);
    int reached = 0;
    QVERIFY_THROWS_EXCEPTION(
        Cancelled, with_progress(&top, QStringLiteral("T"), QStringLiteral("L"), [&](const Progress &p) {
            for (int i = 0; i <= 4; ++i) {
                report_progress(p, i, 4);
                reached = i;
            }
        }));
    QCOMPARE(reached, 0);
    // The exception leaves through with_progress, which must clear the running state and the
    // cursor on that way out too.
    QVERIFY(!long_work_running());
    QCOMPARE(top.cursor().shape(), Qt::ArrowCursor);
    TMU_VERIFY_PROMPTS(sp);
}

void KitTest::background_job_hands_its_end_back()
{
    // Work that runs until it is asked to stop.
    const auto until_stopped = [](std::atomic<bool> *ran) {
        // The flag is set after the loop, so finding it true proves that the work saw the stop
        // request and came to its end.
        return [ran](const std::atomic<bool> &stop) {
            while (!stop.load())
                QThread::msleep(1);
            ran->store(true);
        };
    };
    std::atomic<bool> ran { false };
    QThread *done_on = nullptr;
    int dones = 0;
    {
        BackgroundJob job;
        QVERIFY(job.start(until_stopped(&ran), [&](std::exception_ptr e) {
            QVERIFY(!e);
            done_on = QThread::currentThread();
            ++dones;
        }));
        QVERIFY(job.running());
        // A refused start returns false and leaves the running work alone.
        QVERIFY(!job.start([](const std::atomic<bool> &) {}, {})); // one at a time
        QTest::qWait(20);
        QCOMPARE(dones, 0);
        // Asks the work to stop. Its end is reported later through the event loop, which is why
        // the count is polled.
        job.cancel();
        QTRY_COMPARE(dones, 1);
        QVERIFY(ran.load() && !job.running());
        // The work has its own thread, but done is called on the main one, where it may touch
        // widgets.
        QCOMPARE(done_on, qApp->thread());

        // What the work throws reaches done.
        QString thrown;
        // An exception cannot cross threads by itself. It arrives as an exception_ptr, which is
        // null after a normal end, and is thrown again here to read its message.
        QVERIFY(job.start([](const std::atomic<bool> &) { throw std::runtime_error("no"); },
            [&](std::exception_ptr e) {
                try {
                    std::rethrow_exception(e);
                } catch (const std::runtime_error &x) {
                    thrown = QString::fromLatin1(x.what());
                }
            }));
        QTRY_COMPARE(thrown, QStringLiteral("no"));

        // Abandoned, the work is stopped and waited for; done never runs.
        ran = false;
        QVERIFY(job.start(until_stopped(&ran), [&](std::exception_ptr) { ++dones; }));
        job.abandon();
        // No events are processed between the two lines, so the flag can be set only if abandon
        // itself waited for the work.
        QVERIFY(ran.load() && !job.running());
        ran = false;
        // Left running on purpose: the closing brace destroys the job in the middle of its work.
        QVERIFY(job.start(until_stopped(&ran), [&](std::exception_ptr) { ++dones; }));
    }
    // The job's end waited for its work too.
    QVERIFY(ran.load());
    QTest::qWait(20);
    // The one call counted is from the cancelled run. The short wait before gives a stray report
    // from the two abandoned runs the chance to arrive.
    QCOMPARE(dones, 1);
}

// ---- busy cursor --------------------------------------------------------------------------------

void KitTest::busy_cursor_restored_after_failure()
{
    QWidget top;
    // The helper is given a child, but the cursor has to change on the whole window, so the checks
    // look at the top widget.
    auto *inner = new QWidget(&top);
    bool saw_wait = false;
    QVERIFY_THROWS_EXCEPTION(WriteError, with_busy_cursor(inner, [&] {
        saw_wait = top.cursor().shape() == Qt::WaitCursor;
        throw WriteError(QStringLiteral("disk full"));
    }));
    QVERIFY(saw_wait);
    QCOMPARE(top.cursor().shape(), Qt::ArrowCursor);
    // After a success the callable's result is handed back and the cursor is restored as well.
    QCOMPARE(with_busy_cursor(inner, [] { return 7; }), 7);
    QCOMPARE(top.cursor().shape(), Qt::ArrowCursor);
}

void KitTest::busy_cursor_nested_and_window_gone()
{
    QWidget top;
    {
        _busy_cursor outer(&top);
        {
            _busy_cursor inner(&top);
        }
        QCOMPARE(top.cursor().shape(), Qt::WaitCursor); // the outer work is still running
    }
    QCOMPARE(top.cursor().shape(), Qt::ArrowCursor);

    auto *doomed = new QWidget;
    {
        // The window goes first and the guard ends at the brace after it, so the guard must notice
        // that its widget no longer exists.
        _busy_cursor busy(doomed);
        delete doomed; // nothing to restore, nothing to crash on
    }
}

// ---- failure hook -------------------------------------------------------------------------------

void KitTest::ui_hook_reports_failing_command()
{
    ScriptedPrompts sp;
    QWidget root;
    install_ui_hook(&root);
    int clicks = 0;
    QPushButton *b = btn(&root, QStringLiteral("Save"), [&] {
        // Fails on the first click and works from then on, so one button shows both the report and
        // that the program stays usable.
        if (++clicks == 1)
            throw WriteError(QStringLiteral("Disk full"));
    });
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));

    QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(sp.records().size(), size_t(1));
    QCOMPARE(sp.last().kind, PromptKind::Error);
    QCOMPARE(sp.last().title, QStringLiteral("Unexpected error"));
    QCOMPARE(sp.last().text, k_box_text);
    QCOMPARE(sp.last().parent.data(), &root);

    // If the log cannot be opened the text is empty, the search below finds nothing and the test
    // fails there.
    const QString log = QString::fromUtf8([&] {
        QFile f(get_logger().file_path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }());
    // The last match is taken because other tests may have logged failures to the same file
    // earlier.
    const int at = log.lastIndexOf(
        QStringLiteral("  ERROR     MainThread  Unhandled exception in a UI callback:\r\n"));
    QVERIFY(at >= 0);
    QVERIFY(log.mid(at).contains(QStringLiteral("tmu::WriteError: Disk full\r\n")));

    QTest::mouseClick(b, Qt::LeftButton); // still usable
    QCOMPARE(clicks, 2);
    QCOMPARE(sp.records().size(), size_t(1));

    install_ui_hook(&root, false);
    // Starting again from zero makes the next click fail once more. The record count stays at 1
    // because the hook was just installed without the box.
    clicks = 0;
    QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(sp.records().size(), size_t(1)); // logged only
    TMU_VERIFY_PROMPTS(sp);
}

void KitTest::ui_hook_catches_event_and_timer_failures()
{
    ScriptedPrompts sp;
    QWidget root;
    install_ui_hook(&root);
    auto *w = new ThrowingWidget(&root);
    w->resize(50, 50);
    root.resize(100, 100);
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));

    QTest::mousePress(w, Qt::LeftButton);
    QCOMPARE(sp.count(PromptKind::Error), 1);
    // The message stands as a paragraph of its own, between the same fixed texts as in k_box_text.
    QVERIFY(sp.last().text.contains(QStringLiteral("\n\npress failed\n\n")));

    // An int is not a std::exception and has no what(), so the box is built with an empty message.
    // The timer fires from the event loop, hence the polling.
    QTimer::singleShot(0, &root, [] { throw 42; }); // a failure without a message
    QTRY_COMPARE(sp.count(PromptKind::Error), 2);
    QCOMPARE(sp.last().text, unexpected_error_text(QString()));
    TMU_VERIFY_PROMPTS(sp);
}

void KitTest::ui_hook_survives_failing_prompt()
{
    ThrowingPrompts failing;
    Prompts *previous = set_prompts(&failing);
    QWidget root;
    install_ui_hook(&root);
    bool after = false;
    // Two failures in one call: the command throws, and then so does the error box. Neither may
    // leave run_guarded.
    run_guarded([] { throw std::runtime_error("first"); });
    run_guarded([&] { after = true; });
    // Restored before the check, since a failing check returns at once and would leave the shared
    // pointer aimed at a local object.
    set_prompts(previous);
    QVERIFY(after);
}

// ---- prompts ------------------------------------------------------------------------------------

void KitTest::scripted_prompts_fail_loudly()
{
    {
        ScriptedPrompts sp;
        QVERIFY(&prompts() == &sp);
        // Nothing is queued yet, so the question throws instead of getting a made-up answer.
        QVERIFY_THROWS_EXCEPTION(UnexpectedPrompt, prompts().ask_yes_no(nullptr, "Delete", "Sure?"));
        sp.answer_file(QStringLiteral("/tmp/x.tmu"));
        // A file answer does not fit a question, nor a yes a file dialog.
        QVERIFY_THROWS_EXCEPTION(UnexpectedPrompt, prompts().ask_yes_no_cancel(nullptr, "Unsaved", "Save?"));
        // Both refused questions are recorded as well as counted as failures. The file answer was
        // not used up by the wrong question, which is why problems() reports it as left over.
        QCOMPARE(sp.failures().size(), 2);
        QCOMPARE(sp.records().size(), size_t(2));
        QVERIFY(sp.problems().contains(QStringLiteral("never asked for")));

        FileDialogOptions o;
        o.title = QStringLiteral("Save as…");
        o.file_name = QStringLiteral("Documento1.tmu");
        o.filters = { { QStringLiteral("Norvanta TMU"), { QStringLiteral("*.tmu") } },
            { QStringLiteral("JSON"), { QStringLiteral("*.json") } } };
        // The queued path still waits and now meets a prompt it fits.
        QCOMPARE(prompts().save_file(nullptr, o), QStringLiteral("/tmp/x.tmu"));
        QCOMPARE(sp.last().kind, PromptKind::SaveFile);
        QCOMPARE(sp.last().file.file_name, QStringLiteral("Documento1.tmu"));
        QCOMPARE(
            filter_string(sp.last().file.filters), QStringLiteral("Norvanta TMU (*.tmu);;JSON (*.json)"));
        // The two failures were provoked, so they are wiped before the closing check.
        sp.clear();
        TMU_VERIFY_PROMPTS(sp);
    }
    QVERIFY(dynamic_cast<DefaultPrompts *>(&prompts())); // the default comes back
}

void KitTest::confirm_dialog_answers()
{
    ScriptedPrompts sp;
    QWidget parent;
    // Answers are used in the order they are queued: yes for the first dialog, no for the second,
    // cancel for the third.
    sp.answer_yes().answer_no().answer_cancel();
    QVERIFY(confirm_dialog(&parent, QStringLiteral("Delete"), QStringLiteral("Delete it?")));
    QCOMPARE(sp.last().kind, PromptKind::YesNo);
    QCOMPARE(sp.last().icon, PromptIcon::Warning);
    // A confirmation defaults to No, so pressing Return without reading does not delete anything.
    QCOMPARE(sp.last().default_answer, std::optional<Choice>(Choice::No));
    QCOMPARE(sp.last().parent.data(), &parent);
    QVERIFY(!confirm_dialog(
        &parent, QStringLiteral("Delete"), QStringLiteral("Delete it?"), PromptIcon::Question));
    QCOMPARE(sp.last().icon, PromptIcon::Question);
    QCOMPARE(prompts().ask_yes_no_cancel(&parent, "Unsaved", "Save changes?"), Choice::Cancel);
    TMU_VERIFY_PROMPTS(sp);
}

using Ask = std::function<Choice(QWidget *)>;

void KitTest::return_answers_the_default_data()
{
    QTest::addColumn<Ask>("ask");
    QTest::addColumn<Choice>("answer"); // what Return answers: the box's default button
    // The yes/no questions return a bool. Turning it into a Choice lets them share one column with
    // the three-answer question.
    QTest::newRow("delete confirmation keeps") << Ask([](QWidget *p) {
        return confirm_dialog(p, QStringLiteral("Delete Resource"), QStringLiteral("Delete this resource?"))
            ? Choice::Yes
            : Choice::No;
    }) << Choice::No;
    QTest::newRow("plain question") << Ask([](QWidget *p) {
        return prompts().ask_yes_no(p, QStringLiteral("Export Report"), QStringLiteral("Sheets too?"))
            ? Choice::Yes
            : Choice::No;
    }) << Choice::Yes;
    QTest::newRow("three answers, keep by default") << Ask([](QWidget *p) {
        return prompts().ask_yes_no_cancel(
            p, QStringLiteral("Renamed"), QStringLiteral("Keep?"), PromptIcon::Question, Choice::No);
    }) << Choice::No;
}

// The real message boxes: Return presses the button the question names as its default.
void KitTest::return_answers_the_default()
{
    QFETCH(Ask, ask);
    QFETCH(Choice, answer);
    QWidget parent;
    parent.show();
    QPointer<QMessageBox> seen;
    bool shown = false;
    // The question blocks in the box's own event loop until it is answered, so the key press must
    // come from a timer running inside that loop.
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, &parent, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // Presses once: later ticks find the box already noted and leave it alone.
        if (!box || seen)
            return;
        seen = box;
        // Kept apart from the pointer, which turns null when the box is destroyed and could no
        // longer tell that one was shown.
        shown = true;
        QTest::keyClick(box, Qt::Key_Return);
    });
    poll.start();
    QCOMPARE(ask(&parent), answer);
    QVERIFY(shown);
    QVERIFY(seen.isNull()); // and gone
}

// ---- factories and bands ------------------------------------------------------------------------

void KitTest::combo_defaults()
{
    QWidget parent;
    QComboBox *empty = cmb(&parent);
    // Without values the list still holds one blank entry.
    QCOMPARE(empty->count(), 1);
    QCOMPARE(empty->itemText(0), QString());
    QVERIFY(empty->isEditable());

    QStringList picked;
    QComboBox *c = cmb(&parent, { "pcs", "kg" }, "m", 160, [&](const QString &t) { picked << t; });
    QCOMPARE(c->currentText(), QStringLiteral("m")); // a value outside the list is kept
    QCOMPARE(c->width(), 160);
    c->lineEdit()->setText(QStringLiteral("typed"));
    // An editable Qt combo box adds the typed text to its list on Return by default. The count of
    // 2 shows that this is switched off, and the callback stays silent as well.
    QTest::keyClick(c->lineEdit(), Qt::Key_Return);
    QCOMPARE(c->count(), 2); // typing adds nothing to the list
    QVERIFY(picked.isEmpty());
    // Emits the signal that a choice from the list sends; row 1 is "kg".
    c->activated(1);
    QCOMPARE(picked, QStringList { "kg" });

    // A prefix of a listed value stays what was typed.
    QComboBox *fam = cmb(&parent, { "Family 1" });
    fam->show();
    fam->lineEdit()->clear();
    // Qt's inline completion would turn "Fam" into "Family 1", so a new short name could not be
    // entered.
    QTest::keyClicks(fam->lineEdit(), QStringLiteral("Fam"));
    QTest::keyClick(fam->lineEdit(), Qt::Key_Return);
    QCOMPARE(fam->currentText(), QStringLiteral("Fam"));

    QLineEdit *e = inp(&parent, QString(), 200, QStringLiteral("Search…"));
    QCOMPARE(e->placeholderText(), QStringLiteral("Search…"));
    QCOMPARE(e->width(), 200);
}

void KitTest::view_header_button_needs_text_and_command_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("with_cmd");
    QTest::addColumn<bool>("shown");
    QTest::newRow("both") << "+ New Process" << true << true;
    QTest::newRow("text only") << "+ New Process" << false << false;
    QTest::newRow("command only") << "" << true << false;
    QTest::newRow("neither") << "" << false << false;
}

void KitTest::view_header_button_needs_text_and_command()
{
    QFETCH(QString, text);
    QFETCH(bool, with_cmd);
    QFETCH(bool, shown);
    QWidget view;
    int runs = 0;
    // An empty std::function stands for no command. A button that did nothing, or had no label, is
    // left out altogether.
    QFrame *band = view_header(&view, QStringLiteral("Processes"), text,
        with_cmd ? std::function<void()>([&] { ++runs; }) : std::function<void()>());
    QCOMPARE(band->height(), 56);
    auto *b = band->findChild<QPushButton *>(QStringLiteral("header_button"));
    QCOMPARE(b != nullptr, shown);
    if (b) {
        QCOMPARE(b->width(), 160);
        b->click();
        QCOMPARE(runs, 1);
    }
}

void KitTest::bands_keep_their_order()
{
    QWidget dlg;
    QFrame *head = dialog_header(&dlg, QStringLiteral("Edit Resource"));
    int saves = 0, cancels = 0;
    QFrame *foot = dialog_footer(
        &dlg, [&] { ++saves; }, [&] { ++cancels; });
    auto *body = new QWidget(&dlg);
    place_content(&dlg, body);
    QVBoxLayout *stack = band_stack(&dlg);
    QCOMPARE(stack->count(), 3);
    QCOMPARE(stack->itemAt(0)->widget(), head);
    QCOMPARE(stack->itemAt(1)->widget(), body); // the footer made first still ends up last
    QCOMPARE(stack->itemAt(2)->widget(), foot);
    QCOMPARE(head->height(), 44);
    QCOMPARE(foot->height(), 52);
    foot->findChild<QPushButton *>(QStringLiteral("save_button"))->click();
    foot->findChild<QPushButton *>(QStringLiteral("cancel_button"))->click();
    QCOMPARE(saves, 1);
    QCOMPARE(cancels, 1);

    QWidget view;
    QFrame *vh = view_header(&view, QStringLiteral("Resources"));
    // The footer is made before the toolbar here, yet the toolbar must come second and the footer
    // last: place follows the kind of band, not the order of creation.
    QFrame *fb = footer_bar(&view);
    QFrame *tb = toolbar(&view);
    auto *content = new QWidget(&view);
    place_content(&view, content);
    QVBoxLayout *vs = band_stack(&view);
    QCOMPARE(vs->itemAt(0)->widget(), vh);
    QCOMPARE(vs->itemAt(1)->widget(), tb);
    QCOMPARE(vs->itemAt(2)->widget(), content);
    QCOMPARE(vs->itemAt(3)->widget(), fb);
}

void KitTest::action_buttons_follow_cell()
{
    QWidget cell;
    cell.resize(200, 40);
    int edits = 0;
    QPushButton *edit = action_btn_edit(&cell, [&] { ++edits; });
    QPushButton *del = action_btn_del(&cell, [] {});
    cell.show();
    QVERIFY(QTest::qWaitForWindowExposed(&cell));
    QCOMPARE(edit->size(), QSize(34, 22));
    const auto centre = [](QWidget *w) { return w->pos() + QPoint(w->width() / 2, w->height() / 2); };
    // The centres sit at 28 % and 72 % of the cell's width and at half its height: 200 gives 56
    // and 144, and 40 gives 20.
    QCOMPARE(centre(edit), QPoint(56, 20));
    QCOMPARE(centre(del), QPoint(144, 20));
    QCOMPARE(edit->text(), QString(QChar(0x270E)));
    cell.resize(300, 60);
    // The same shares of the new size: 72 % of 300 is 216 and half of 60 is 30.
    QTRY_COMPARE(centre(del), QPoint(216, 30));
    QTest::mouseClick(edit, Qt::LeftButton);
    QCOMPARE(edits, 1);
}

void KitTest::palette_rejects_unknown_keys()
{
    // Misspelt on purpose. An unknown key must throw, so that a typing error is found instead of
    // drawing some other colour.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, C(u"acent"));
    QCOMPARE(C(u"accent"), QColor(0x02, 0x84, 0xC7));
    // A literal #rrggbb value is taken as it is, without a palette key.
    QCOMPARE(C.resolve(u"#9ca3af"), QColor(0x9c, 0xa3, 0xaf));
    QWidget parent;
    QLabel *l = lbl(&parent, QStringLiteral("x"));
    QCOMPARE(l->palette().color(QPalette::WindowText), C(u"text"));
    QCOMPARE(l->font().pixelSize(), 13);
    // The label does not paint a background of its own, so the colour of the band beneath it shows
    // through.
    QVERIFY(!l->autoFillBackground());
}

void KitTest::style_sheet_parses()
{
    // Qt only warns about a broken sheet, and only once a widget is polished.
    QTest::failOnWarning(
        QRegularExpression(QStringLiteral("stylesheet"), QRegularExpression::CaseInsensitiveOption));
    QWidget w;
    auto *row = new QVBoxLayout(&w);
    row->addWidget(btn(&w, QStringLiteral("Go")));
    row->addWidget(
        btn(&w, QStringLiteral("Odd"), {}, 120, QStringLiteral("#123456"), QStringLiteral("#654321")));
    row->addWidget(inp(&w));
    row->addWidget(cmb(&w, { "a" }));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // With no sheet in force there would be nothing to warn about and the test would pass without
    // testing anything.
    QVERIFY(!qApp->styleSheet().isEmpty());
}

void KitTest::fast_scroll_sets_step()
{
    QScrollArea area;
    detail::fast_scroll(&area);
    // One wheel notch moves the step times the system's line count. With 3 lines a step of 33
    // gives 99 px; the range leaves room for rounding about 100.
    const int notch = area.verticalScrollBar()->singleStep() * QApplication::wheelScrollLines();
    QVERIFY2(notch >= 95 && notch <= 105, qPrintable(QString::number(notch)));
    QWidget plain;
    detail::fast_scroll(&plain); // not a scroll area: left alone
    detail::fast_scroll(nullptr);
}

void KitTest::scroll_bar_thumb_darker_than_groove_data()
{
    QTest::addColumn<Qt::Orientation>("axis");
    QTest::newRow("horizontal") << Qt::Horizontal;
    QTest::newRow("vertical") << Qt::Vertical;
}

void KitTest::scroll_bar_thumb_darker_than_groove()
{
    // A third shown, at the start: the thumb must read as the thumb, not as the empty groove.
    QFETCH(Qt::Orientation, axis);
    QScrollBar bar(axis);
    // The thumb's share is the page over range plus page, 100 / (200 + 100), which is one third.
    bar.setRange(0, 200);
    bar.setPageStep(100);
    bar.resize(axis == Qt::Horizontal ? QSize(300, 16) : QSize(16, 300));
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    const QImage img = bar.grab().toImage();
    // Filled by hand, since the scroll bar's own method for this is protected. The values must
    // match the bar above, or the points sampled would miss its parts.
    QStyleOptionSlider opt;
    opt.initFrom(&bar);
    opt.orientation = axis;
    opt.minimum = 0;
    opt.maximum = 200;
    opt.pageStep = 100;
    opt.sliderPosition = opt.sliderValue = 0;
    opt.subControls = QStyle::SC_All;
    const auto centre = [&](QStyle::SubControl sc) {
        return bar.style()->subControlRect(QStyle::CC_ScrollBar, &opt, sc, &bar).center();
    };
    const QPoint thumb = centre(QStyle::SC_ScrollBarSlider), groove = centre(QStyle::SC_ScrollBarAddPage);
    // Makes sure the two points are distinct and in the expected order before their colours are
    // compared.
    QVERIFY(axis == Qt::Horizontal ? thumb.x() < groove.x() : thumb.y() < groove.y());
    const int thumb_l = QColor(img.pixel(thumb)).lightness(),
              groove_l = QColor(img.pixel(groove)).lightness();
    // Lightness runs from 0 to 255 and has to differ by more than 40: a thumb at 150 needs a
    // groove of at least 191.
    QVERIFY2(thumb_l + 40 < groove_l,
        qPrintable(QStringLiteral("thumb %1, groove %2").arg(thumb_l).arg(groove_l)));
}

// The room a footer line gets, told by what it must hold rather than in pixels: the text's width
// depends on the fonts at hand.
enum class FooterRoom {
    whole_text, // just the whole text
    best_two_lines, // the narrowest that holds the text on two lines broken after a separator
    narrow, // 200 px, too narrow for two lines
};
Q_DECLARE_METATYPE(FooterRoom)

void KitTest::footer_line_shows_all_it_can_data()
{
    QTest::addColumn<FooterRoom>("room");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("cut");
    QTest::newRow("room for one line") << FooterRoom::whole_text << 1 << false;
    QTest::newRow("two lines, broken after a separator") << FooterRoom::best_two_lines << 2 << false;
    QTest::newRow("too narrow even for two: the end is cut") << FooterRoom::narrow << 2 << true;
}

void KitTest::footer_line_shows_all_it_can()
{
    QFETCH(FooterRoom, room);
    QFETCH(int, lines);
    QFETCH(bool, cut);
    QWidget view;
    auto *label = qobject_cast<FitLabel *>(footer_label(&view, 38, 20, 12, false, QStringLiteral("muted")));
    QVERIFY(label);
    const QString text = QStringLiteral("4/40 process(es) in route across 2 resource(s)  |  Proc. Labor = "
                                        "776.3923 man-min/piece  |  Setup Labor = 1.5594 man-hs/lot  |  Rate "
                                        "= 0.08 Pcs/hr");
    label->setText(text);
    // The style sheet can change the font, and that happens on polishing. Measuring earlier could
    // use the wrong font.
    label->ensurePolished();
    const QFontMetrics fm = label->fontMetrics();
    // Without fonts the toolkit draws a box an em wide for every character.
    QVERIFY2(fm.horizontalAdvance(QLatin1Char('i')) < fm.horizontalAdvance(QLatin1Char('W')),
        "no proportional font: every glyph a placeholder box");
    const QString sep = QStringLiteral("  |  ");
    const QStringList parts = text.split(sep);
    const int whole = fm.horizontalAdvance(text);
    int two = whole;
    // Tries each break: the first k parts on one line and the rest on the next. A break needs the
    // wider of its two lines, and the smallest need wins. Four parts give three breaks to try.
    for (qsizetype k = 1; k < parts.size(); ++k)
        two = std::min(two,
            std::max(fm.horizontalAdvance(parts.mid(0, k).join(sep)),
                fm.horizontalAdvance(parts.mid(k).join(sep))));
    // The three kinds of room must really differ with the fonts at hand, or the rows would not
    // test what they are named for.
    QVERIFY(200 < two && two < whole);
    const int width = room == FooterRoom::whole_text ? whole : room == FooterRoom::best_two_lines ? two : 200;
    // The label's contents are 40 px narrower than the view, which the check on contentsRect
    // confirms.
    view.resize(width + 40, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(label->contentsRect().width(), width);
    const QStringList shown = label->shown_lines();
    QCOMPARE(int(shown.size()), lines);
    QCOMPARE(label->cut(), cut);
    QCOMPARE(label->text(), text);
    // Two lines must also fit the label's height, or the lower one would be clipped.
    QVERIFY(int(shown.size()) * fm.lineSpacing() <= label->height());
    for (const QString &line : shown)
        QVERIFY2(fm.horizontalAdvance(line) <= width, qPrintable(line));
    if (!cut) {
        // Joining the lines with the separator gives back the whole text, so a break drops one
        // separator and loses nothing else.
        QCOMPARE(shown.join(QStringLiteral("  |  ")), text);
    } else {
        QVERIFY(shown.back().endsWith(QChar(0x2026)));
        // The tooltip tells the rest.
        QHelpEvent tip(QEvent::ToolTip, label->rect().center(), label->mapToGlobal(label->rect().center()));
        QApplication::sendEvent(label, &tip);
        QTRY_COMPARE(QToolTip::text(), text);
        // The tooltip text is shared by the whole application and is cleared for the tests that
        // follow.
        QToolTip::hideText();
    }
}

// A failure unwinding through Qt's own event code skips Qt's clean-up, so the copied mouse event
// leaks. The kit keeps commands from doing that (run_guarded); one test crosses Qt on purpose.
extern "C" __attribute__((used)) const char *__lsan_default_suppressions()
{
    // Each entry names a function, and a leak whose allocation stack contains it is not reported.
    // The sanitizer's runtime calls this hook by its fixed name; nothing in the program does,
    // hence the attribute that keeps it in the binary.
    return "leak:QMutableEventPoint::detach\nleak:QSinglePointEvent::QSinglePointEvent\n";
}
// Qt is built without frame pointers; the slow unwinder finds the frames the suppressions name.
extern "C" __attribute__((used)) const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

int main(int argc, char **argv)
{
    // The kit's own application class, as a plain QApplication does not catch what an event
    // handler throws. It is made first because widgets cannot exist without it.
    TmuApplication app(argc, argv);
    KitTest test;
    return QTest::qExec(&test, argc, argv);
}

// A read-only notice in a narrow window: its text ends in "…" where the button begins, never
// clipped mid-letter or under the button, and the whole text is in its tooltip.
void KitTest::notice_band_cuts_a_long_text_at_its_end()
{
    QWidget view;
    auto *lay = new QVBoxLayout(&view);
    const QString text
        = QStringLiteral("Read-only: the file is write-protected. Changes are kept in memory only; use "
                         "Save As to keep them in another file.");
    QFrame *band = notice_band(&view, text, QStringLiteral("Save As\u2026"), [] {});
    lay->addWidget(band);
    // Too narrow for the text and the button together, which the check on cut() below confirms.
    view.resize(500, 60);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto *label = band->findChild<FitLabel *>(QStringLiteral("notice_text"));
    QVERIFY(label);
    // Cutting affects what is drawn; text() still returns the whole notice.
    QCOMPARE(label->text(), text);
    QVERIFY(label->cut());
    const QStringList shown = label->shown_lines();
    QVERIFY(shown.back().endsWith(QChar(0x2026)));
    for (const QString &line : shown)
        QVERIFY(label->fontMetrics().horizontalAdvance(line) <= label->contentsRect().width());
    auto *button = band->findChild<QPushButton *>(QStringLiteral("notice_button"));
    QVERIFY(button);
    // Compares the two widgets' places in the band: the label must end before the button starts,
    // so that the ellipsis is not covered.
    QVERIFY(label->geometry().right() < button->geometry().left());
    QCOMPARE(label->toolTip(), text);
}

#include "test_kit.moc"
