/*
 * Drives a TMUApp main window through its probe and checks what the user would see: window titles,
 * prompts, files on disk, and which views were built or rebuilt. The window, the sandbox of files
 * and the scripted prompts are shared members, made afresh around every test. A test queues its
 * answers before the action that asks for them, because the question comes up inside that call,
 * and reads the recorded prompts afterwards. Many tests use a window with one counting fake view,
 * while those that need real widgets build TMUApp with its own views. Closing goes through
 * deferred deletion, so tests flush it before they look at what is gone.
 */
#include "fixture.h"
#include "support/store_access.h"
#include "support/test_registry.h"

#include "app/main_window_probe.h"
#include "appfiles/recent_files.h"
#include "document/document.h"
#include "model/data_store.h"
#include "model/errors.h"
#include "model/text.h"
#include "support/scripted_prompts.h"
#include "ui/kit/base_view.h"
#include "ui/kit/long_work.h"
#include "ui/kit/scroll_table.h"
#include "ui/views/attributes_view.h"
#include "ui/views/compare_window.h"
#include "ui/views/labor_view.h"
#include "ui/views/parts_view.h"
#include "ui/views/process_dialog.h"
#include "ui/views/processes_view.h"
#include "ui/views/resources_view.h"
#include "ui/views/standards_view.h"
#include "ui/views/summary_view.h"

#include "ui/views/sidebar.h"
#include "ui/views/start_screen.h"
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QPushButton>
#include <QStandardPaths>

using namespace tmu;

namespace {

// Stands in for a real view: counts how it is built and refreshed.
struct ViewLog {
    // Raised in the FakeView constructor and in refresh(), so a test can tell a view that was made
    // again from one that was kept and refreshed.
    int created = 0;
    int refreshed = 0;
};

// The counts live outside the view, so they add up over the views of one test and can still be
// read after the window has deleted them.
class FakeView : public BaseView {
public:
    FakeView(QWidget *parent, Document &doc, ViewLog &log)
        : BaseView(parent, doc)
        , log_(log)
    {
        ++log_.created;
    }
    // Counting is the whole effect: no widget is rebuilt, so one call from the window is exactly
    // one step of the counter.
    void refresh() override { ++log_.refreshed; }

private:
    // Held by reference, so the log must outlive the view. It is a member of the test object, and
    // cleanup deletes the window while that object is still there.
    ViewLog &log_;
};

// The tail of a document window's title. Before it stand an optional "*" for unsaved changes, the
// file name or Untitled, and an optional " [read-only]", as in "*plan.tmu [read-only]" plus this
// text. The start screen shows the program name without the dash.
const QString kTitle = QStringLiteral(" — Norvanta TMU Software");

// Paths in messages as Windows shows them, on any system: a message that inserts a path without
// shown_path then still shows "/".
struct BackslashPaths {
    // The separator is kept outside this object, so the destructor has to reset it. That also
    // happens when a failed check returns early from the test, and later tests are not affected.
    BackslashPaths() { set_shown_path_separator(QLatin1Char('\\')); }
    ~BackslashPaths() { set_shown_path_separator(QChar()); }
    // Gives the text a message is expected to show: "/tmp/x/b.tmu" becomes "\tmp\x\b.tmu". It
    // works on a copy, so the path given stays usable for opening the file.
    static QString of(const QString &path)
    {
        return QString(path).replace(QLatin1Char('/'), QLatin1Char('\\'));
    }
};

// A project with one process and one TMU of two variants, held open by another instance.
QString locked_project(const Sandbox &sb)
{
    // Returns the path of a project that opens read-only. The inner scope ends the store before
    // the lock file is written, so the store that fills the project does not meet the foreign lock
    // itself.
    const QString plan = sb.make_project("plan.tmu");
    {
        DataStore s(plan);
        Area a { "a1", "Bending", {}, {} };
        // The two options M4 and M6 make two labor rows from this one variable: row 0 is Screw M4
        // and row 1 is Screw M6.
        a.variables.push_back(VarDef { "t1", "Screw", "", { "M4", "M6" }, false, false });
        test::records(s).areas.push_back(a);
        // The area was put straight into the store's records, past the document, so the file gets
        // it by this explicit call.
        test::autosave(s);
    }
    // The lock lies beside the project and is named with a dot, the project's file name and
    // ".lock". The user and machine in it come back in the messages as "ana on ws-9".
    Sandbox::write(sb.docs() + "/.plan.tmu.lock", R"({"user":"ana","machine":"ws-9","pid":77})");
    return plan;
}

// Answers every real message box with Return, as a user would, and counts them.
class BoxCloser : public QObject {
public:
    // A modal box holds up the call that opened it, so the test cannot press its button in the
    // next statement. Timers still fire inside the box's own event loop, which is why the answer
    // comes from here.
    BoxCloser()
    {
        connect(&timer_, &QTimer::timeout, this, [this] {
            // The cast gives null both when nothing is modal and when the modal widget is some
            // other dialog, and in both cases the tick does nothing.
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            // A box can still be active at the next tick. Comparing it with the last one keeps it
            // from being counted twice, though Return is pressed again.
            if (box != last_) {
                ++count;
                texts << box->text();
            }
            last_ = box;
            // Return presses the default button. It comes last because the box may be closed and
            // destroyed by it, so its text has to be read before.
            QTest::keyClick(box, Qt::Key_Return);
        });
        timer_.start(30);
    }
    int count = 0;
    QStringList texts;

private:
    QTimer timer_;
    // A QPointer turns null when the box is destroyed, so a later box that happens to get the same
    // address is still counted as new.
    QPointer<QMessageBox> last_;
};

} // namespace

// One object serves every test, so anything a test leaves in these members would reach the next
// one. init replaces the sandbox, the prompts and the counts, and cleanup deletes the window.
class TestMainWindow : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Sandbox> sb;
    // Null while a test wants the program's own message boxes. Such a test has to put a new one
    // back before it ends.
    std::unique_ptr<ScriptedPrompts> sp;
    // The fake views keep a reference to this member, so it is emptied by assignment and not
    // replaced by another object.
    ViewLog log;
    // The window deletes itself when it closes. The QPointer then turns null, which is how tests
    // see that it has gone and why cleanup may delete it without asking first.
    QPointer<TMUApp> w;

    // Builds the window without starting it, since the tests differ in the path and progress
    // callback they start with. The pointer to an earlier window is overwritten, so a test that
    // needs a second window deletes the first one before calling this.
    TMUApp *make_window()
    {
        // The window knows one view, under the key "processes"; asking it for another key such as
        // "summary" finds nothing. The label is also the progress step reported while that view is
        // loaded.
        std::vector<ViewSpec> specs = { { "processes", "Loading processes & TMU…",
            [this](QWidget *p, Document &d) -> BaseView * { return new FakeView(p, d, log); } } };
        w = new TMUApp(specs);
        return w;
    }

    // Enters the workspace on a new, never-saved document.
    TMUApp *new_document()
    {
        // An empty path leads to the start screen, and start_new acts from there.
        make_window()->start(QString());
        probe(w).start_new();
        return w;
    }

    // Needs an existing, readable project. With any other path the window ends on the start screen
    // and the probe's store is null, so tests that go on to use the store would fail at once.
    TMUApp *opened(const QString &path)
    {
        make_window()->start(path);
        return w;
    }

    // Widgets released with deleteLater stay alive until the event loop handles the event. This
    // delivers those events for every object, so that a QPointer can be checked right afterwards.
    static void flush_deletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

private slots:
    // Runs before each test and each data row, so the rows of one test do not see each other's
    // files, answers or counts.
    void init()
    {
        sb = std::make_unique<Sandbox>();
        sp = std::make_unique<ScriptedPrompts>();
        log = {};
    }

    void cleanup()
    {
        // The window goes first, because its teardown may still write files or ask questions and
        // needs the sandbox and the prompts for that. Deleting null is allowed, so a window that
        // has already closed is no special case.
        delete w.data();
        flush_deletes();
        sp.reset();
        sb.reset();
    }

    // A new document has a real backing file from the start, but no path chosen by the user. That
    // pair, is_temp_backing() with an empty save_path(), is what later sends Save to the Save As
    // dialog.
    void new_document_is_dirty_and_untitled()
    {
        new_document();
        QVERIFY(probe(w).store());
        QVERIFY(probe(w).store()->is_temp_backing());
        QVERIFY(!probe(w).store()->save_path());
        QVERIFY(QFileInfo(probe(w).store()->db_path()).fileName().startsWith("tmu_new_"));
        // The backing file belongs in the sandbox's own temporary folder, so a run leaves nothing
        // in the system's.
        QCOMPARE(QFileInfo(probe(w).store()->db_path()).absolutePath(), sb->root() + "/tmp");
        QVERIFY(probe(w).store()->db_path().endsWith(".tmu"));
        // The poll picks it up by itself.
        QTRY_COMPARE_WITH_TIMEOUT(w->windowTitle(), "*Untitled" + kTitle, 1000);
        QVERIFY(probe(w).sidebar());
        QCOMPARE(probe(w).sidebar()->active_key(), QStringLiteral("processes"));
        QCOMPARE(log.created, 1);
        QVERIFY(load_recent_files().empty()); // temporary files are not recent files
        // Leaving a new document does not remove its backing file, so the test does.
        QFile::remove(probe(w).store()->db_path());
        TMU_VERIFY_PROMPTS(*sp);
    }

    void save_on_new_document_runs_save_as()
    {
        new_document();
        // Remembered from before the save, so that the removal of the temporary file can be
        // checked afterwards.
        const QString temp = probe(w).store()->db_path();
        // An empty file name is how the scripted prompts express a cancelled dialog. After it the
        // document must be as it was: still dirty and still on its temporary file.
        sp->answer_file(QString()); // the user cancels
        probe(w).do_save();
        QCOMPARE(sp->count(PromptKind::SaveFile), 1);
        const PromptRecord &dlg = sp->last();
        QCOMPARE(dlg.title, QStringLiteral("Save as…"));
        QCOMPARE(dlg.file.file_name, QStringLiteral("Documento1.tmu"));
        // No project and no data folder of an earlier version yet: the documents folder.
        QCOMPARE(portable(dlg.file.directory),
            QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)));
        QCOMPARE(dlg.file.default_suffix, QStringLiteral("tmu"));
        QVERIFY(probe(w).store()->is_dirty());
        QVERIFY(probe(w).store()->is_temp_backing());

        const QString plan = sb->docs() + "/plan.tmu";
        // The same command again, this time with a file chosen. The document moves there, the
        // temporary file is deleted, and the new path heads the recent files.
        sp->answer_file(plan);
        probe(w).do_save();
        // The last record is now the confirmation, not the file dialog that came before it.
        QCOMPARE(sp->last().kind, PromptKind::Info);
        QCOMPARE(sp->last().title, QStringLiteral("Saved"));
        QCOMPARE(sp->last().text, "File saved at:\n" + shown_path(plan));
        QVERIFY(!probe(w).store()->is_dirty());
        QVERIFY(!QFileInfo::exists(temp));
        QCOMPARE(portable(load_recent_files().front().path_full), plan);
        // Brings the title up to date at once instead of waiting for the window's poll.
        probe(w).sync_title();
        QCOMPARE(w->windowTitle(), "plan.tmu" + kTitle);
        // An empty id asks for a new resource. One change is enough to bring the "*" back.
        QVERIFY(probe(w).doc()->upsert_resource({}, "Press", {}).ok());
        probe(w).sync_title();
        QCOMPARE(w->windowTitle(), "*plan.tmu" + kTitle);
        TMU_VERIFY_PROMPTS(*sp);
    }

    // Three versions of the file matter here: the one opened, the one the autosave wrote, and the
    // saved one. The backup has to hold the first.
    void save_keeps_backup_and_flashes()
    {
        const QString plan = sb->make_project("plan.tmu");
        // Kept as raw bytes, because the backup is expected to be an exact copy and not just a
        // project with equal contents.
        const QByteArray before = Sandbox::read(plan);
        opened(plan);
        QVERIFY(!probe(w).store()->is_dirty());
        QVERIFY(probe(w).doc()->upsert_resource("r1", "Press", "").ok());
        QVERIFY(probe(w).store()->is_dirty());
        probe(w).store()->flush(); // autosaves are written beside the interface
        // The autosave has already rewritten plan.tmu at this point. A backup made only when the
        // user saves would copy these bytes and fail the comparison below.
        const QByteArray autosaved = Sandbox::read(plan);
        QVERIFY(autosaved != before);

        probe(w).do_save();
        QVERIFY(!probe(w).store()->is_dirty());
        // The version from before this session's changes, not the autosave's copy of the file.
        QCOMPARE(Sandbox::read(plan + ".bak"), before);
        // Saving to a known path is confirmed on the file button. No message box appears, unlike
        // after Save As, so no prompt was scripted for it.
        QCOMPARE(probe(w).sidebar()->file_button()->text(), QStringLiteral("  ✓  Saved!"));
        QCOMPARE(portable(load_recent_files().front().path_full), plan);
        TMU_VERIFY_PROMPTS(*sp);
    }

    void leaving_a_dirty_document_data()
    {
        // For each answer to the closing question: whether the window is gone afterwards, and
        // whether leaving wrote to the store.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("written");
        QTest::newRow("cancel stays") << "cancel" << false << false;
        QTest::newRow("no leaves unsaved") << "no" << true << false;
        QTest::newRow("yes saves and leaves") << "yes" << true << true;
    }

    void leaving_a_dirty_document()
    {
        QFETCH(QString, answer);
        QFETCH(bool, closed);
        QFETCH(bool, written);
        const QString plan = sb->make_project("plan.tmu");
        const QByteArray before = Sandbox::read(plan);
        opened(plan);
        // The shared pointer keeps the store alive after the window is deleted, so its version can
        // still be read and its writes flushed.
        std::shared_ptr<DataStore> store = probe(w).store();
        QVERIFY(probe(w).doc()->upsert_resource({}, "Press", {}).ok()); // dirty now
        // Read after the edit, so that the difference taken at the end counts what leaving does
        // and not the edit itself.
        const qint64 version = store->data_version();

        // The answer has to be waiting before on_close, which asks and acts on it in the same
        // call.
        if (answer == "cancel")
            sp->answer_cancel();
        else if (answer == "no")
            sp->answer_no();
        else
            sp->answer_yes();
        probe(w).on_close();
        QCOMPARE(sp->last().title, QStringLiteral("Save Changes"));
        QCOMPARE(sp->last().text,
            QStringLiteral("This project has unsaved changes (see the \"*\" in the title "
                           "bar).\n\nSave them before closing?"));
        // Without this the window would still exist after "no" and "yes", since closing only
        // schedules its deletion. After "cancel" nothing is scheduled and cleanup deletes the
        // window.
        flush_deletes();
        QCOMPARE(w.isNull(), closed);
        // Whatever the answer, the autosave has kept the opened version.
        store->flush();
        QCOMPARE(Sandbox::read(plan + ".bak"), before);
        // Yes saves and then, clean, autosaves once more on the way out; No writes nothing.
        QCOMPARE(store->data_version(), version + (written ? 1 : 0));
        TMU_VERIFY_PROMPTS(*sp);
    }

    // A clean document is left without a question, yet still written once: the version rises by
    // exactly 1.
    void closing_a_clean_document_autosaves_once()
    {
        opened(sb->make_project("plan.tmu"));
        std::shared_ptr<DataStore> store = probe(w).store();
        const qint64 version = store->data_version();
        // Goes through Qt's close event instead of the probe's on_close, so this way of leaving is
        // covered too.
        w->close(); // the window's close box
        flush_deletes();
        QVERIFY(w.isNull());
        QCOMPARE(store->data_version(), version + 1);
        TMU_VERIFY_PROMPTS(*sp);
    }

    // Unlike a clean document, one left with "no" is not autosaved on the way out. The version
    // stays the same and the temporary file remains on disk.
    void closing_a_new_document_without_saving_keeps_temp()
    {
        new_document();
        std::shared_ptr<DataStore> store = probe(w).store();
        const qint64 version = store->data_version();
        sp->answer_no();
        probe(w).on_close();
        flush_deletes();
        QVERIFY(w.isNull());
        QCOMPARE(store->data_version(), version);
        QVERIFY(QFileInfo::exists(store->db_path()));
        QFile::remove(store->db_path());
        TMU_VERIFY_PROMPTS(*sp);
    }

    void failed_save_while_leaving_asks_to_continue()
    {
        // The project lies in a subfolder so that this folder alone can be taken away later, while
        // the rest of the sandbox stays usable.
        const QString plan = sb->make_project("sub/plan.tmu");
        opened(plan);
        QVERIFY(probe(w).doc()->upsert_resource({}, "Press", {}).ok());
        // Lets the edit's own autosave finish while the folder still exists. Otherwise it could
        // fail at an uncertain moment, and not as part of the save under test.
        probe(w).store()->flush();
        // The document's folder turns into a file: every write fails now.
        QDir(sb->docs() + "/sub").removeRecursively();
        // A missing folder could be created again by a save. A plain file of the same name blocks
        // the path sub/plan.tmu for good, and does so whatever rights the user running the tests
        // has.
        Sandbox::write(sb->docs() + "/sub", "blocker");

        // Answers are used in the order given: yes to saving the changes, then no to closing
        // although the save has failed.
        sp->answer_yes().answer_no();
        probe(w).on_close();
        QCOMPARE(sp->last().title, QStringLiteral("Could Not Save"));
        QVERIFY(sp->last().text.startsWith("Your changes could not be saved:\n"));
        QVERIFY(sp->last().text.endsWith("\n\nContinue closing anyway? Unsaved changes will be lost."));
        flush_deletes();
        // Declining keeps the window, and the document stays dirty, so the edit is still there to
        // be saved elsewhere.
        QVERIFY(!w.isNull());
        QVERIFY(probe(w).store()->is_dirty());

        // The same failure reached through Save has nothing to decide, so it is an error box and
        // not a question.
        probe(w).do_save();
        QCOMPARE(sp->last().kind, PromptKind::Error);
        QCOMPARE(sp->last().title, QStringLiteral("Could Not Save"));
        QVERIFY(sp->last().text.startsWith("The file could not be saved."));
        QVERIFY(probe(w).store()->is_dirty());
        // Checked before the closing below, which needs one more answer of its own.
        TMU_VERIFY_PROMPTS(*sp);
        sp->answer_no(); // for the close in cleanup
        probe(w).on_close();
    }

    // Follows one history of two steps, create and delete, through the menu and the keys. The
    // number of resources shows after each command which step was taken.
    void undo_and_redo_by_keys_and_file_menu()
    {
        const QString plan = sb->make_project("plan.tmu");
        const QString other = sb->make_project("other.tmu");
        opened(plan);
        // Qt matches shortcuts against the active window, so the key presses further down would go
        // unnoticed without this wait.
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        // The fixture's file may be laid out differently from what the program writes. Saving once
        // first makes a byte comparison fair: after a full undo, equal contents then give an equal
        // file.
        probe(w).doc()->save(); // in the writer's own layout
        const QByteArray original = Sandbox::read(plan);
        // Create, then delete: two undo steps and an empty list. Undoing one gives 1 resource,
        // undoing both gives 0 again.
        QVERIFY(probe(w).doc()->upsert_resource(QString(), "Bending", QString()).ok());
        QVERIFY(probe(w).doc()->delete_resource(probe(w).store()->recursos()[0].id).ok());
        QVERIFY(w->windowTitle().startsWith('*'));

        // Opens the menu before each lookup, so the button is found in the menu as it stands after
        // the last command.
        auto item = [&](const char *name) {
            probe(w).sidebar()->_show_file_menu();
            return probe(w).sidebar()->file_menu()->findChild<QPushButton *>(QLatin1String(name));
        };
        // The tooltip names the step on top of the history, so it is the deletion that Undo would
        // take back and not the creation before it.
        QCOMPARE(item("menu_Undo")->toolTip(), QStringLiteral("Undo Delete Resource \"Bending\""));
        QVERIFY(item("menu_Undo")->isEnabled());
        QVERIFY(!item("menu_Redo")->isEnabled());
        const int refreshed = log.refreshed;
        QTest::mouseClick(item("menu_Undo"), Qt::LeftButton);
        QCOMPARE(probe(w).store()->recursos().size(), size_t(1));
        // One undo reaches the view as one refresh, not one for each thing it changed.
        QCOMPARE(log.refreshed, refreshed + 1);
        // The button shows the feedback, cut to its width in whatever font the system has.
        const QString feedback = probe(w).sidebar()->feedback();
        QCOMPARE(feedback, QStringLiteral("  ✓  Undone: Delete Resource \"Bending\""));
        const QString shown = probe(w).sidebar()->file_button()->text();
        // Either the full text or a cut one is right. For a button showing "  ✓  Undone: Del…",
        // chopped(1) drops the ellipsis, and what is left has to be the start of the feedback.
        QVERIFY2(shown == feedback || (shown.endsWith(u'…') && feedback.startsWith(shown.chopped(1))),
            qPrintable(shown));
        QCOMPARE(item("menu_Redo")->toolTip(), QStringLiteral("Redo Delete Resource \"Bending\""));
        probe(w).sidebar()->_hide_file_menu();
        w->activateWindow(); // the offscreen platform does not hand the focus back by itself
        QVERIFY(QTest::qWaitForWindowActive(w));

        // Takes back the creation as well, so the list is empty and the document is again as it
        // was last saved, which also clears the "*".
        QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(probe(w).store()->recursos().empty());
        probe(w).store()->flush(); // autosaves are written beside the interface
        QCOMPARE(Sandbox::read(plan), original);
        QCOMPARE(w->windowTitle(), "plan.tmu" + kTitle); // back where the file was saved
        QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier); // nothing left: nothing happens
        probe(w).store()->flush(); // autosaves are written beside the interface
        QCOMPARE(Sandbox::read(plan), original);
        // Redoes the creation: back to 1 resource.
        QTest::keyClick(w, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(probe(w).store()->recursos().size(), size_t(1));
        // Ctrl+Shift+Z is a second key for redo. It repeats the deletion, so the count goes to 0
        // and the document differs from its saved state in history, which the "*" shows.
        QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(probe(w).store()->recursos().empty());
        QVERIFY(w->windowTitle().startsWith('*'));

        // A dialog open: the keys are its own, not the document's.
        QPointer<ResourceDialog> dlg = new ResourceDialog(w, *probe(w).doc(), nullptr);
        dlg->show();
        QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier);
        // Had the key reached the document, the deletion would have been undone and there would be
        // 1 resource here.
        QVERIFY(probe(w).store()->recursos().empty());

        // Another project takes the document's place: the dialog closes and saves nothing.
        dlg->name_entry()->setText("Stale");
        // The file dialog comes first and the question about leaving the current project second,
        // so the answers are queued in that order.
        sp->answer_file(other).answer_yes();
        probe(w).do_open();
        flush_deletes();
        QVERIFY(!dlg);
        QVERIFY(probe(w).store()->recursos().empty());
        // The history belongs to the replaced project. Keeping it would let Undo apply the old
        // project's steps to the new one.
        QVERIFY(!probe(w).doc()->can_undo() && !probe(w).doc()->can_redo());
        QVERIFY(!item("menu_Undo")->isEnabled());
        probe(w).sidebar()->_hide_file_menu();
        TMU_VERIFY_PROMPTS(*sp);
    }

    // File > Compare With… proposes the backup beside the project, and opens the comparison of
    // the version chosen with the open one; a file it cannot read is said, and nothing opens.
    void compare_with_backup()
    {
        const QString plan = sb->make_project("plan.tmu");
        // Valid JSON without the 'areas' key, so it is refused as a project and not as unreadable
        // text.
        const QString bad = sb->make_file("bad.tmu", "{\"partes\": []}");
        opened(plan);
        QVERIFY(probe(w).doc()->upsert_resource("r1", "Press", "").ok());
        // The backup is made along with the autosave, which is written in the background, so it is
        // waited for before its file is looked for.
        probe(w).store()->flush();
        const QString bak = DataStore::backup_path(plan);
        QVERIFY(QFile::exists(bak)); // the first change copied the opened file there

        sp->answer_file(bad);
        probe(w).do_compare();
        // The first record is the file dialog with its proposed name; the last one is the error
        // that followed the choice.
        QCOMPARE(sp->records()[0].file.file_name, QStringLiteral("plan.tmu.bak"));
        QVERIFY(sp->records()[0].file.filters[0].patterns.contains("*.bak")); // the backup is listed
        QCOMPARE(sp->last().kind, PromptKind::Error);
        QCOMPARE(sp->last().title, QStringLiteral("Could Not Open File"));
        QVERIFY(!w->findChild<CompareWindow *>());

        sp->answer_file(bak);
        probe(w).do_compare();
        QPointer<CompareWindow> cw = w->findChild<CompareWindow *>();
        QVERIFY(cw);
        // The comparison is found as a child of the main window but must be a top-level window of
        // its own, usable beside it.
        QVERIFY(cw->isWindow() && cw->isVisible());
        // The backup has no resources and the open project has Press. Read from backup to open
        // version, as the title states it, that is a single Added record.
        QCOMPARE(cw->comparison().records.size(), std::size_t(1));
        QCOMPARE(cw->comparison().records[0].name, QStringLiteral("Press"));
        QCOMPARE(cw->comparison().records[0].change, RecordChangeKind::Added);
        QVERIFY(cw->windowTitle().startsWith(QStringLiteral("Compare: plan.tmu.bak → plan.tmu (open)")));
        // It holds values only: the project may change under it.
        QVERIFY(probe(w).doc()->upsert_resource("r2", "Lathe", "").ok());
        QCOMPARE(cw->comparison().records.size(), std::size_t(1));
        // Escape both closes and deletes the window, so the pointer is null once deferred
        // deletions are flushed.
        QTest::keyClick(cw, Qt::Key_Escape);
        flush_deletes();
        QVERIFY(!cw);
        TMU_VERIFY_PROMPTS(*sp);
    }

    void failed_open_keeps_current_document()
    {
        const QString plan = sb->make_project("plan.tmu");
        const QString bad = sb->make_file("bad.tmu", "{\"partes\": []}");
        opened(plan);
        // The bare pointer serves only for an identity comparison and does not keep the store
        // alive.
        DataStore *store = probe(w).store().get();
        QVERIFY(probe(w).doc()->upsert_resource("r1", "Press", "").ok());

        // The user has already agreed to leave the current project when the new file turns out to
        // be unreadable, which is what makes keeping the old one worth checking.
        sp->answer_file(bad).answer_yes();
        probe(w).do_open();
        QCOMPARE(sp->last().kind, PromptKind::Error);
        QCOMPARE(sp->last().title, QStringLiteral("Could Not Open File"));
        QCOMPARE(sp->last().text,
            QStringLiteral("This file could not be opened. It may be corrupted, or in a format this version "
                           "doesn't support.\n\nDetails: El archivo no tiene el formato de proyecto esperado "
                           "(falta la clave 'areas')."));
        // The same store object is also kept when a project is replaced in place, so this alone
        // would not prove much. The path and the unsaved resource below show that its contents
        // were kept too.
        QCOMPARE(probe(w).store().get(), store);
        QCOMPARE(*probe(w).store()->save_path(), plan);
        QCOMPARE(probe(w).store()->proyecto().recursos.size(), size_t(1));
        // The list holds plan.tmu alone; a file that failed to open is not added.
        QCOMPARE(load_recent_files().size(), size_t(1));
        TMU_VERIFY_PROMPTS(*sp);
    }

    // Told once, over the shown window; the edits stay in memory and Save says why it fails.
    void project_it_may_not_write_opens_read_only()
    {
        const QString plan = sb->make_project("plan.tmu");
        const QString lock = sb->docs() + "/.plan.tmu.lock";
        // The owner named here is another user on another machine, so the lock cannot be taken for
        // one of this process.
        const QByteArray theirs = R"({"user":"ana","machine":"ws-9","pid":77})";
        Sandbox::write(lock, theirs);
        const QByteArray original = Sandbox::read(plan);

        // A progress callback stands for a splash screen. With one given, the warning is held back
        // until the window is shown; without one it comes up during start itself.
        make_window()->start(plan, [](const QString &, double) {});
        QCOMPARE(sp->records().size(), size_t(0)); // not over the splash
        w->show();
        // The warning follows the showing of the window through the event loop, so it is waited
        // for and not expected at once.
        QTRY_COMPARE(sp->count(PromptKind::Warning), 1);
        QCOMPARE(sp->last().title, QStringLiteral("Project In Use"));
        QVERIFY(sp->last().text.startsWith("ana on ws-9 has this project open:"));
        QCOMPARE(sp->last().parent.data(), w.data());
        QCOMPARE(w->windowTitle(), "plan.tmu [read-only]" + kTitle);

        // The exception reports the failed write, not a rejected edit. The change has already been
        // made in memory by then, as the "*" and the count of 1 below show, so catching it must
        // not be taken to mean that nothing happened.
        QVERIFY_THROWS_EXCEPTION(WriteError, probe(w).doc()->upsert_resource({}, "Press", {}));
        QCOMPARE(w->windowTitle(), "*plan.tmu [read-only]" + kTitle);
        probe(w).do_save();
        QCOMPARE(sp->last().title, QStringLiteral("Could Not Save"));
        QVERIFY2(
            sp->last().text.endsWith(QDir::toNativeSeparators(plan) + " is in use: ana on ws-9 has it open."),
            qPrintable(sp->last().text));
        QCOMPARE(probe(w).store()->recursos().size(), size_t(1));
        // Neither the project nor the other user's lock may have been touched by the edit or the
        // failed save.
        QCOMPARE(Sandbox::read(plan), original);
        QCOMPARE(Sandbox::read(lock), theirs);

        // Opened in the workspace, a read-only file says so at once; the start screen lets go of
        // a writable project's lock before the views are gone.
        const QString fixed = sb->make_project("fixed.tmu");
        // Read permission without write permission is the second way to become read-only, and no
        // lock file is involved.
        QVERIFY(QFile::setPermissions(fixed, QFileDevice::ReadOwner));
        sp->answer_file(fixed).answer_yes();
        probe(w).do_open();
        // The window is already visible, so this warning needs no waiting.
        QCOMPARE(sp->last().title, QStringLiteral("Read-Only Project"));
        QVERIFY(probe(w).doc()->is_read_only());
        QCOMPARE(w->windowTitle(), "fixed.tmu [read-only]" + kTitle);
        QVERIFY(probe(w)
                    .notice()
                    ->findChild<QLabel *>("notice_text")
                    ->text()
                    .startsWith("Read-only: the file is write-protected."));
        const QString free = sb->make_project("free.tmu");
        sp->answer_file(free).answer_yes();
        probe(w).do_open();
        QVERIFY(!probe(w).doc()->is_read_only());
        // The band is hidden and not removed, so the notice can be asked for in a writable project
        // too.
        QVERIFY(probe(w).notice()->isHidden());
        QVERIFY(QFileInfo::exists(sb->docs() + "/.free.tmu.lock"));
        // The document is clean, so going home asks nothing and no answer is queued. The lock is
        // checked right after it, without flush_deletes, so its release must not depend on the
        // deferred deletions.
        probe(w).go_home();
        QVERIFY(!QFileInfo::exists(sb->docs() + "/.free.tmu.lock"));
        // One for the locked project and one for the write-protected file; the writable one adds
        // none.
        QCOMPARE(sp->count(PromptKind::Warning), 2);
        TMU_VERIFY_PROMPTS(*sp);
    }

    // Through the real widgets and message boxes: a value committed by Return, then the File
    // menu taking the focus; or a value still being typed when it does. One box each, no crash.
    void read_only_labor_commit_then_file_menu_data()
    {
        QTest::addColumn<bool>("by_return");
        QTest::newRow("Return, then the File menu") << true;
        QTest::newRow("still typing when the File menu opens") << false;
    }
    void read_only_labor_commit_then_file_menu()
    {
        QFETCH(bool, by_return);
        // Every write of this project fails on the foreign lock, so each commit of a value would
        // bring up a box. Two boxes would mean that one value had been committed twice.
        const QString plan = locked_project(*sb);
        const QByteArray original = Sandbox::read(plan);
        // Built without view specs, so the program's real views are used and a real entry can be
        // typed into.
        w = new TMUApp();
        w->start(plan);
        QCOMPARE(sp->count(PromptKind::Warning), 1);
        // With the scripted prompts gone, real boxes appear and take the focus, which is the
        // situation this test is about. The opening warning was still answered by the script.
        sp.reset(); // the program's own message boxes from here on
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w));
        probe(w).sidebar()->select("labor");
        auto *view = qobject_cast<LaborView *>(probe(w).view("labor"));
        QVERIFY(view);
        // Row 1 is the M6 variant, which the undo name below confirms.
        QLineEdit *entry = view->rows()[1]->entry;
        entry->setFocus();
        QTRY_VERIFY(entry->hasFocus());
        // Selecting the old text makes the typed "2" replace it instead of being added to it.
        entry->selectAll();
        // Has to exist before the first key, since a box opened by Return would otherwise keep the
        // test waiting inside that call.
        BoxCloser boxes;
        QTest::keyClicks(entry, "2");
        if (by_return) {
            QTest::keyClick(entry, Qt::Key_Return);
            QTRY_COMPARE(boxes.count, 1);
            QTRY_VERIFY(!QApplication::activeModalWidget());
            // The window manager gives the window, and the entry, the focus back.
            w->activateWindow();
            QTRY_VERIFY(entry->hasFocus());
        }
        // Opening the menu takes the focus from the entry, and an entry that loses it commits what
        // is pending. After Return nothing is pending any more, so this must not bring a second
        // box.
        probe(w).sidebar()->_show_file_menu();
        QTRY_VERIFY(!entry->hasFocus());
        // Gives a surplus box time to appear, so that the count of 1 below is not merely taken too
        // early.
        QTest::qWait(300);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        probe(w).sidebar()->_hide_file_menu();
        QTest::qWait(100);
        QCOMPARE(boxes.count, 1);
        // value(0) gives an empty string when no box was seen, so the check fails with a message
        // instead of reading past the list.
        QVERIFY2(boxes.texts.value(0).startsWith("This value could not be saved to disk."),
            qPrintable(boxes.texts.value(0)));
        QVERIFY(boxes.texts.value(0).contains(" is in use: ana on ws-9 has it open."));
        // One step in the history confirms from the document's side that the value was committed
        // once, although the write failed.
        QCOMPARE(probe(w).doc()->history().undo_count(), std::size_t(1));
        QCOMPARE(probe(w).doc()->undo_name(), QStringLiteral("Edit Labor \"Screw M6\""));
        QCOMPARE(probe(w).store()->tiempos_ciclo()[0].labor_directo.value(), 2.0);
        QCOMPARE(Sandbox::read(plan), original);
        // Puts scripted prompts back, so that anything asked while cleanup deletes the window does
        // not open a real box with nobody to answer it.
        sp = std::make_unique<ScriptedPrompts>();
    }

    // The process dialog's Save in a read-only project: one undoable step, the table shows it,
    // one box in the program's words, and the dialog is done. The title and the band say
    // read-only before any edit.
    void read_only_process_dialog_save()
    {
        const QString plan = locked_project(*sb);
        w = new TMUApp();
        w->start(plan);
        QCOMPARE(w->windowTitle(), "plan.tmu [read-only]" + kTitle);
        QVERIFY(probe(w).notice() && !probe(w).notice()->isHidden());
        QCOMPARE(probe(w).notice()->findChild<QLabel *>("notice_text")->text(),
            QStringLiteral("Read-only: ana on ws-9 has it open. Changes are kept in memory only; use Save As "
                           "to keep them in another file."));
        auto *view = qobject_cast<ProcessesView *>(probe(w).view("processes"));
        QVERIFY(view);
        // Opens the dialog as a child of the view, which is where it is looked for next.
        view->_edit("a1");
        QPointer<ProcessDialog> dlg = view->findChild<ProcessDialog *>();
        QVERIFY(dlg);
        dlg->name_edit()->setText("Bending 2");
        QTest::mouseClick(dlg->findChild<QPushButton *>("save_button"), Qt::LeftButton);
        // Only errors are counted here; the warning from opening the locked project is of another
        // kind.
        QCOMPARE(sp->count(PromptKind::Error), 1);
        QCOMPARE(sp->last().title, QStringLiteral("Could Not Save Change"));
        QVERIFY(sp->last().text.contains(" is in use: ana on ws-9 has it open."));
        flush_deletes();
        // The dialog closes although the write failed, because its change has been taken over in
        // memory.
        QVERIFY(!dlg);
        QCOMPARE(view->table()->cell_text(0, 0), QStringLiteral("Bending 2"));
        QCOMPARE(probe(w).doc()->undo_name(), QStringLiteral("Edit Process \"Bending 2\""));
        QCOMPARE(w->windowTitle(), "*plan.tmu [read-only]" + kTitle);

        // Undone as one step, told once more, the table back as it was.
        probe(w).do_undo();
        // Undoing writes as well and meets the same lock, hence the second error.
        QCOMPARE(sp->count(PromptKind::Error), 2);
        QCOMPARE(view->table()->cell_text(0, 0), QStringLiteral("Bending"));
        // Nothing is left to undo after one undo, so the dialog's Save was a single step.
        QVERIFY(!probe(w).doc()->can_undo());

        // Save As elsewhere makes it writable: the band goes, the title says so.
        const QString mine = sb->docs() + "/mine.tmu";
        sp->answer_file(mine);
        // The new path has no foreign lock, so the document stops being read-only without being
        // opened again.
        probe(w).do_save_as();
        QCOMPARE(sp->last().title, QStringLiteral("Saved"));
        QVERIFY(probe(w).notice()->isHidden());
        QCOMPARE(w->windowTitle(), "mine.tmu" + kTitle);
        TMU_VERIFY_PROMPTS(*sp);
    }

    // Ctrl+Z typed in a labor entry with nothing typed undoes the last edit; with a change typed
    // it stays the entry's own.
    void undo_keys_reach_the_document_from_an_untouched_labor_entry()
    {
        // The same process as in the locked project but without a lock, so edits succeed and no
        // box comes between the keys.
        const QString plan = sb->make_project("plan.tmu");
        {
            DataStore s(plan);
            Area a { "a1", "Bending", {}, {} };
            a.variables.push_back(VarDef { "t1", "Screw", "", { "M4", "M6" }, false, false });
            test::records(s).areas.push_back(a);
            test::autosave(s);
        }
        w = new TMUApp();
        w->start(plan);
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w));
        // The one step that Ctrl+Z may take back: the resource exists while the step stands and is
        // gone once it is undone.
        probe(w).doc()->upsert_resource({}, "Press", {});
        probe(w).sidebar()->select("labor");
        auto *view = qobject_cast<LaborView *>(probe(w).view("labor"));
        QLineEdit *entry = view->rows()[0]->entry;
        entry->setFocus();
        QTRY_VERIFY(entry->hasFocus());
        // The text now differs from the row's committed_text, which makes the entry count as being
        // edited. Ctrl+Z stays with it, and the resource is still there afterwards.
        entry->setText("0.7"); // typed: the entry's own undo
        QTest::keyClick(entry, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(probe(w).store()->recursos().size(), std::size_t(1));
        // With the text equal to the committed one the entry has nothing of its own to undo, and
        // the same key reaches the document.
        entry->setText(view->rows()[0]->committed_text); // nothing pending any more
        QTest::keyClick(entry, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(probe(w).store()->recursos().empty());
        QVERIFY(probe(w).doc()->can_redo());
        entry = view->rows()[0]->entry; // the view was rebuilt
        // Ctrl+Y takes the same way from an untouched entry and brings the resource back.
        QTest::keyClick(entry, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(probe(w).store()->recursos().size(), std::size_t(1));
        TMU_VERIFY_PROMPTS(*sp);
    }

    // The views follow the document's change events: a view rebuilds only for a change that
    // concerns it, at once when shown, once when next shown otherwise, and never for a re-show.
    void views_rebuild_only_for_changes_that_concern_them()
    {
        const QString plan = sb->make_project("plan.tmu");
        {
            DataStore s(plan);
            test::records(s).recursos.push_back({ "r1", "Press", "" });
            // The process uses r1, and so does the part below. Deleting that resource therefore
            // concerns the processes and the parts as well as the resource list.
            Area a { "a1", "Bending", {}, { "r1" } };
            a.variables.push_back(VarDef { "t1", "Screw", "", { "M4", "M6" }, false, false });
            test::records(s).areas.push_back(a);
            NumeroParte p;
            p.id = "p1";
            p.numero = "P-1";
            // The index operators create the missing entries on the way, so this one line makes
            // the part active in process a1 on resource r1.
            p.areas["a1"]["r1"].activa = true;
            test::records(s).partes.push_back(p);
            test::autosave(s);
        }
        w = new TMUApp();
        w->start(plan);
        const QStringList keys
            = { "resources", "processes", "parts", "attributes", "factors", "labor", "standards", "summary" };
        // Shows every view once, so that each exists and is up to date before anything is counted.
        // The lambda below relies on this when it asks each view for its number.
        for (const QString &k : keys)
            probe(w).show_view(k);
        auto rebuilds = [&] {
            QMap<QString, int> n;
            for (const QString &k : keys)
                n[k] = probe(w).view(k)->rebuilds();
            return n;
        };
        // Lists the views whose count has grown and by how much: labor going from 3 to 4 gives
        // "labor+1", and an empty string means no rebuild at all. QMap keeps its keys sorted, so
        // the order is alphabetical and can be compared as text. The first map is taken by value
        // because its index operator is not const.
        auto more = [](QMap<QString, int> before, const QMap<QString, int> &after) {
            QStringList out;
            for (auto it = after.cbegin(); it != after.cend(); ++it)
                if (it.value() != before[it.key()])
                    out << QStringLiteral("%1+%2").arg(it.key()).arg(it.value() - before[it.key()]);
            return out.join(' ');
        };

        // A labor value typed in the labor view: no view rebuilds, the value is shown in place.
        probe(w).show_view("labor");
        auto before = rebuilds();
        auto *labor = qobject_cast<LaborView *>(probe(w).view("labor"));
        QLineEdit *entry = labor->rows()[0]->entry;
        entry->setText("0.5");
        QTest::keyClick(entry, Qt::Key_Return);
        QCOMPARE(probe(w).store()->tiempos_ciclo().size(), std::size_t(1));
        QCOMPARE(more(before, rebuilds()), QString());
        // The same entry widget is still in place. A rebuild would have replaced it, and with it
        // the user's focus and cursor.
        QCOMPARE(labor->rows()[0]->entry.data(), entry);
        // The views that use labor catch up once, when next shown.
        probe(w).show_view("standards");
        probe(w).show_view("summary");
        probe(w).show_view("standards");
        // Standards was shown twice but counts once, so a view that has caught up is not rebuilt
        // for being shown again.
        QCOMPARE(more(before, rebuilds()), QStringLiteral("standards+1 summary+1"));
        // Undone from the labor view: the entry shows the stored value again, in place.
        probe(w).show_view("labor");
        // A new starting point, so the rebuilds just counted are not mixed with those of the undo.
        before = rebuilds();
        probe(w).do_undo();
        QCOMPARE(labor->rows()[0]->entry.data(), entry);
        QCOMPARE(entry->text(), QStringLiteral("0.00000000"));
        QCOMPARE(more(before, rebuilds()), QString());

        // A resource deleted and the deletion undone: resources, processes and parts rebuild once
        // each, and so does every view that shows processes (their resources changed).
        probe(w).show_view("resources");
        QVERIFY(probe(w).doc()->delete_resource("r1").ok());
        // Lets every view catch up with the deletion first. The next snapshot then measures the
        // undo alone, with the resources view in front.
        for (const QString &k : keys)
            probe(w).show_view(k);
        probe(w).show_view("resources");
        before = rebuilds();
        probe(w).do_undo();
        QCOMPARE(probe(w).store()->recursos().size(), std::size_t(1));
        // The visible view rebuilds during the undo itself. The others have only been marked and
        // are counted when they are shown below.
        QCOMPARE(more(before, rebuilds()), QStringLiteral("resources+1"));
        for (const QString &k : keys)
            probe(w).show_view(k);
        // A second round over all views must add nothing, so the totals compared next stay at 1
        // each.
        for (const QString &k : keys)
            probe(w).show_view(k);
        QCOMPARE(more(before, rebuilds()),
            QStringLiteral(
                "attributes+1 factors+1 labor+1 parts+1 processes+1 resources+1 standards+1 summary+1"));
    }

    void workspace_open_refreshes_views()
    {
        const QString a = sb->make_project("a.tmu"), b = sb->make_project("b.tmu");
        opened(a);
        QCOMPARE(log.created, 1);
        probe(w).show_view("processes");
        QCOMPARE(log.created, 1);
        QCOMPARE(log.refreshed, 0); // shown again with nothing changed: no rebuild
        probe(w).show_view("summary"); // no row: nothing happens
        // The window was built with the processes view alone, so no view may have been made under
        // this key.
        QCOMPARE(probe(w).views().count("summary"), size_t(0));

        // Choosing a file and then declining the question leaves the first project open.
        sp->answer_file(b).answer_no();
        probe(w).do_open();
        QCOMPARE(*probe(w).store()->save_path(), a);
        sp->answer_file(b).answer_yes();
        probe(w).do_open();
        QCOMPARE(sp->last().title, QStringLiteral("Open Project"));
        QCOMPARE(*probe(w).store()->save_path(), b);
        // The second project went into the existing view with one refresh. The declined attempt
        // before it caused none.
        QCOMPARE(log.refreshed, 1);
        QCOMPARE(portable(load_recent_files().front().path_full), b);
        TMU_VERIFY_PROMPTS(*sp);
    }

    void startup_paths()
    {
        // A path that does not exist: start screen, no message.
        make_window()->start(sb->docs() + "/nothing.tmu");
        QVERIFY(!probe(w).store());
        QVERIFY(probe(w).start_view());
        QCOMPARE(w->windowTitle(), QStringLiteral("Norvanta TMU Software"));
        QCOMPARE(sp->records().size(), size_t(0));
        // make_window is about to overwrite the pointer, so the first window is deleted while it
        // can still be reached.
        delete w.data();

        // An unreadable file: the message, then the start screen.
        make_window()->start(sb->make_file("bad.tmu", "not json"));
        QVERIFY(!probe(w).store());
        QVERIFY(probe(w).start_view());
        QCOMPARE(sp->count(PromptKind::Error), 1);
        QCOMPARE(sp->last().title, QStringLiteral("Could Not Open File"));
        TMU_VERIFY_PROMPTS(*sp);
    }

    void preload_reports_real_steps()
    {
        QStringList steps;
        // Joins the message and the percentage into one string, such as "Ready. 100", so a single
        // list comparison checks texts, numbers and their order.
        auto record = [&](const QString &m, double p) { steps << QStringLiteral("%1 %2").arg(m).arg(p); };
        make_window()->start(sb->make_project("plan.tmu"), record);
        // The step at 50 carries the label from make_window's view spec, so it stands for a view
        // actually being loaded.
        QCOMPARE(steps,
            (QStringList { "Loading configuration… 10", "Reading project file… 15",
                "Loading processes & TMU… 50", "Ready. 100" }));
        QVERIFY(!w->isVisible()); // main reveals it
        QVERIFY(!probe(w).defer_reveal());
        delete w.data();

        steps.clear();
        // Without a project no file is read and no view is loaded. One step for building the
        // interface takes their place.
        make_window()->start(QString(), record);
        QCOMPARE(
            steps, (QStringList { "Loading configuration… 10", "Building interface… 60", "Ready. 100" }));
    }

    void handed_over_file()
    {
        const QString a = sb->make_project("a.tmu"), b = sb->make_project("b.tmu");
        make_window()->start(QString());
        // A file that is not there is passed over without a message, and the start screen stays.
        w->open_from_ipc(sb->docs() + "/missing.tmu");
        QVERIFY(!probe(w).store());
        w->open_from_ipc(a); // from the start screen: no question
        QVERIFY(probe(w).store());
        QCOMPARE(*probe(w).store()->save_path(), a);
        // The handed-over file also brings the window into view, although nothing here has called
        // show().
        QVERIFY(w->isVisible());

        sp->answer_no();
        w->open_from_ipc(b); // clean document: still asks
        QCOMPARE(sp->last().title, QStringLiteral("Open File"));
        QCOMPARE(*probe(w).store()->save_path(), a);
        sp->answer_yes();
        w->open_from_ipc(b);
        QCOMPARE(*probe(w).store()->save_path(), b);
        // The first file built the view from the start screen and the second one refreshed it, so
        // the count is 1 after two files.
        QCOMPARE(log.refreshed, 1);
        TMU_VERIFY_PROMPTS(*sp);
    }

    // The question names the file, and warns of losing changes only when there are some.
    void handed_over_file_question_data()
    {
        QTest::addColumn<bool>("dirty");
        QTest::addColumn<QString>("text"); // {path}: the handed-over file
        QTest::newRow("no unsaved changes")
            << false
            << QStringLiteral("Another project file was opened externally:\n{path}\n\nOpen it and continue?");
        QTest::newRow("unsaved changes")
            << true
            << QStringLiteral("Another project file was opened externally:\n{path}\n\nAny "
                              "unsaved changes in the current project will be "
                              "lost.\n\nOpen it and continue?");
    }
    void handed_over_file_question()
    {
        QFETCH(bool, dirty);
        QFETCH(QString, text);
        // In force before the question is put together, since the path is turned into text at that
        // moment.
        const BackslashPaths backslashes;
        const QString a = sb->make_project("a.tmu"), b = sb->make_project("b.tmu");
        opened(a);
        if (dirty) {
            QVERIFY(probe(w).doc()->upsert_resource("r1", "Press", "").ok());
        }
        QCOMPARE(probe(w).store()->is_dirty(), dirty);
        sp->answer_no();
        w->open_from_ipc(b);
        QCOMPARE(sp->last().kind, PromptKind::YesNo);
        QCOMPARE(sp->last().title, QStringLiteral("Open File"));
        // The sandbox's path is known only while the test runs, so the data row holds {path} and
        // the shown form of b is put in here.
        QCOMPARE(sp->last().text, QString(text).replace("{path}", BackslashPaths::of(b)));
        QCOMPARE(*probe(w).store()->save_path(), a);
        TMU_VERIFY_PROMPTS(*sp);
    }

    // Where each file dialog opens, its title, and the path in the box that follows a save. A
    // fresh install holds nothing of the user's in the program's folder; a dialog of the
    // workspace opens in the project's own folder, not wherever the last one was left.
    void file_dialogs_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("before"); // what the machine holds: "fresh", "data folder", "recent file"
        QTest::addColumn<QString>("folder"); // "documents", "data", "recent" or "project"
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("done"); // start of the box after a save; "" for open dialogs
        const QString fresh = QStringLiteral("fresh"), project = QStringLiteral("project");
        QTest::newRow("start screen Open, fresh install") << "start open" << fresh << "documents"
                                                          << "Open project…"
                                                          << "";
        QTest::newRow("start screen Open, data folder of an earlier version") << "start open"
                                                                              << "data folder"
                                                                              << "data"
                                                                              << "Open project…"
                                                                              << "";
        QTest::newRow("start screen Open, after a project") << "start open"
                                                            << "recent file"
                                                            << "recent"
                                                            << "Open project…"
                                                            << "";
        QTest::newRow("Save As of a new project, fresh install") << "new save as" << fresh << "documents"
                                                                 << "Save as…"
                                                                 << "File saved at:\n";
        QTest::newRow("Open") << "open" << fresh << project << "Open project…"
                              << "";
        QTest::newRow("Save As") << "save as" << fresh << project << "Save as…"
                                 << "File saved at:\n";
        QTest::newRow("summary workbook") << "summary xlsx"
                                          << "recent file" << project << "Export Summary Table"
                                          << "Summary Table exported to:\n";
        QTest::newRow("project report") << "report pdf"
                                        << "recent file" << project << "Export Project Report"
                                        << "Project report exported to:\n";
        QTest::newRow("standard sheet") << "standard sheet"
                                        << "recent file" << project << "Export Standard Sheet"
                                        << "Standard sheet exported to:\n";
        QTest::newRow("attributes template") << "attributes template"
                                             << "recent file" << project << "Save Attributes Template"
                                             << "Template saved at:\n";
        QTest::newRow("attributes import") << "attributes import"
                                           << "recent file" << project << "Import Attributes"
                                           << "";
        QTest::newRow("parts template") << "parts template"
                                        << "recent file" << project << "Save Part Numbers Template"
                                        << "Template saved at:\n";
        QTest::newRow("parts import") << "parts import"
                                      << "recent file" << project << "Import Part Numbers"
                                      << "";
    }
    // Sets up what the machine holds, starts the window where the command lives, runs the command
    // with one scripted answer, then checks the folder and title of the dialog and, for saves, the
    // file and the closing box.
    void file_dialogs()
    {
        QFETCH(QString, command);
        QFETCH(QString, before);
        QFETCH(QString, folder);
        QFETCH(QString, title);
        QFETCH(QString, done);
        const BackslashPaths backslashes;
        const QString documents
            = QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
        // The folder has to exist for the save of a new project to succeed there.
        QVERIFY(QDir().mkpath(documents));
        if (before == "data folder")
            QVERIFY(QDir().mkpath(sb->app_dir() + "/data"));
        if (before == "recent file")
            push_recent(sb->make_project("earlier.tmu"));
        // Kept apart from the folder that holds earlier.tmu. With both in one place, a dialog
        // opening at the recent file instead of the project would go unnoticed.
        const QString projects = sb->root() + "/projects";
        const QString plan = projects + "/plan.tmu";
        QVERIFY(QDir().mkpath(projects));
        QVERIFY(QFile::copy(QStringLiteral(TMU_TEST_DATA "/model/roundtrip.tmu"), plan));
        // QFile::copy takes over the permissions of its source. If the test data is read-only, the
        // project would open read-only and bring an extra warning.
        QFile::setPermissions(plan, QFile::ReadOwner | QFile::WriteOwner);
        const QString expected_folder = folder == "documents" ? documents
            : folder == "data"                                ? sb->app_dir() + "/data"
            : folder == "recent"                              ? sb->docs()
                                                              : projects;

        w = new TMUApp();
        // The words before the first space tell where the command belongs: "start" and "new" begin
        // on the start screen, the others in an opened project.
        const bool on_start_screen = command.startsWith("start ") || command.startsWith("new ");
        w->start(on_start_screen ? QString() : plan);
        if (command == "new save as")
            probe(w).start_new();
        // Shows the view before fetching it, as the commands need it in place. The casts below are
        // static, so each key has to match the class it is cast to.
        auto view = [&](const char *key) {
            probe(w).show_view(QString::fromLatin1(key));
            return probe(w).view(QString::fromLatin1(key));
        };
        // A save is answered with a file in the folder the dialog opened.
        const QString suffix = command.endsWith("save as")           ? "tmu"
            : command.endsWith("pdf") || command == "standard sheet" ? "pdf"
                                                                     : "xlsx";
        const QString out = expected_folder + "/written." + suffix;
        // An empty text in the last column marks a dialog that opens a file. It is cancelled,
        // since only where it opened matters.
        sp->answer_file(done.isEmpty() ? QString() : out);
        if (command == "start open")
            probe(w).start_open();
        else if (command == "open")
            probe(w).do_open();
        else if (command.endsWith("save as"))
            probe(w).do_save_as();
        else if (command == "summary xlsx")
            static_cast<SummaryView *>(view("summary"))->_xl_export();
        else if (command == "report pdf") {
            // The report asks a question before its file dialog, so the answer queued above would
            // come too early and is dropped in favour of two in the right order.
            sp->clear();
            sp->answer_no().answer_file(out); // no sheets
            static_cast<SummaryView *>(view("summary"))->_pdf_export();
        } else if (command == "standard sheet")
            static_cast<StandardsView *>(view("standards"))->_print_sheet();
        else if (command == "attributes template")
            static_cast<AttributesView *>(view("attributes"))->_xl_download();
        else if (command == "attributes import")
            static_cast<AttributesView *>(view("attributes"))->_xl_import();
        else if (command == "parts template")
            static_cast<PartsView *>(view("parts"))->_xl_download();
        else if (command == "parts import")
            static_cast<PartsView *>(view("parts"))->_xl_import();
        else
            QFAIL(qPrintable("no such command: " + command));

        // Searches by kind instead of taking the first record, because the report's question is
        // recorded before its file dialog.
        auto dialog = std::find_if(sp->records().begin(), sp->records().end(), [](const PromptRecord &r) {
            return r.kind == PromptKind::OpenFile || r.kind == PromptKind::SaveFile;
        });
        QVERIFY(dialog != sp->records().end());
        QCOMPARE(dialog->file.title, title);
        QCOMPARE(portable(dialog->file.directory), expected_folder);
        if (!done.isEmpty()) {
            // On failure the last prompt is printed, which is where the program would have said
            // why no file was written.
            QVERIFY2(QFileInfo::exists(out), qPrintable(sp->last().text));
            QCOMPARE(sp->last().kind, PromptKind::Info);
            // Only the start is compared, since a box may say more after the path.
            QVERIFY2(sp->last().text.startsWith(done + BackslashPaths::of(out)), qPrintable(sp->last().text));
        }
        TMU_VERIFY_PROMPTS(*sp);
        // A document begun on the start screen leaves its file outside the project folder, so it
        // is removed here. A cancelled open has no store, and nothing is removed.
        if (on_start_screen && probe(w).store())
            QFile::remove(probe(w).store()->db_path());
    }

    void handed_over_file_waits_for_long_work()
    {
        // Long work takes events between its steps while it reads the project: a file handed over
        // then may not replace the project under it, and opens once the work is over.
        const QString a = sb->make_project("a.tmu"), b = sb->make_project("b.tmu");
        make_window()->start(a);
        {
            // The work lasts as long as this object, so the end of the block is the moment from
            // which the waiting file may open.
            const LongWorkScope work;
            w->open_from_ipc(b);
            // Runs the event loop for a while, so that a file opened too early, or a question
            // asked too early, would show.
            QTest::qWait(300);
            QVERIFY(sp->records().empty());
            QCOMPARE(*probe(w).store()->save_path(), a);
            // Queued while the work is still on, because the question can come as soon as the
            // event loop runs after the scope ends.
            sp->answer_yes();
        }
        QTRY_COMPARE(*probe(w).store()->save_path(), b);
        QCOMPARE(sp->last().title, QStringLiteral("Open File"));
        TMU_VERIFY_PROMPTS(*sp);
    }

    void start_screen_round_trip()
    {
        new_document();
        const QString temp = probe(w).store()->db_path();
        // The first attempt is declined and must leave the document open; the second is accepted
        // and must clear the store, the sidebar and the views.
        sp->answer_no();
        probe(w).go_home();
        QCOMPARE(sp->last().title, QStringLiteral("Start Screen"));
        QVERIFY(probe(w).store());
        sp->answer_yes();
        probe(w).go_home();
        flush_deletes();
        QVERIFY(!probe(w).store());
        QVERIFY(!probe(w).sidebar());
        QVERIFY(probe(w).views().empty());
        QVERIFY(probe(w).start_view());
        probe(w).sync_title(); // the title follows on the next poll; do not wait for it
        QCOMPARE(w->windowTitle(), QStringLiteral("Norvanta TMU Software"));
        // Going home from a new document keeps its temporary file, as closing the window does.
        QVERIFY(QFileInfo::exists(temp));
        QFile::remove(temp);

        // A vanished recent file is reported and drops out of the list.
        const QString gone = sb->make_project("gone.tmu");
        // The start screen is already on display and has read its list, so it is told to read it
        // again.
        push_recent(gone);
        probe(w).start_view()->refresh_recent();
        QCOMPARE(probe(w).start_view()->recent_rows().size(), size_t(1));
        QFile::remove(gone);
        // The row was listed while the file existed, so its absence is noticed only when it is
        // opened. The entry then leaves both the visible rows and the stored list.
        probe(w).start_open_recent(gone);
        QCOMPARE(sp->last().title, QStringLiteral("File Not Found"));
        QCOMPARE(sp->last().text,
            "This file no longer exists:\n" + shown_path(gone) + "\n\nIt will be removed from Recent Files.");
        QCOMPARE(probe(w).start_view()->recent_rows().size(), size_t(0));
        QVERIFY(load_recent_files().empty());
        TMU_VERIFY_PROMPTS(*sp);
    }

    void a_team_entry_that_cannot_be_opened_is_said_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("text");
        // The part after "#" is the project name. "%zz" is no valid escape, since z is not a
        // hexadecimal digit, so the entry fails on its form before a server is needed.
        QTest::newRow("name not percent-encoded")
            << QStringLiteral("postgresql://ana@/db#%zz")
            << QStringLiteral(
                   "The project name in the team project reference postgresql://ana@/db#%zz is not "
                   "percent-encoded correctly");
#ifdef TMU_TEST_NO_TEAM
        // A build without the server client knows the form and says what it cannot do.
        QTest::newRow("build without team projects") << QStringLiteral(
            "postgresql://ana@/db#P") << QStringLiteral("This build of the program has no team projects");
#endif
    }

    void a_team_entry_that_cannot_be_opened_is_said()
    {
        QFETCH(QString, entry);
        QFETCH(QString, text);
        make_window()->start(QString());
        // The recent list takes such a reference beside ordinary paths, and it gets a row like any
        // file.
        push_recent(entry);
        probe(w).start_view()->refresh_recent();
        QCOMPARE(probe(w).start_view()->recent_rows().size(), size_t(1));
        probe(w).start_open_recent(entry);
        QVERIFY(!probe(w).doc());
        QCOMPARE(sp->count(PromptKind::Error), 1);
        QCOMPARE(sp->last().title, QStringLiteral("Could Not Open Team Project"));
        // Compared by its start, so further text after the stated reason is accepted.
        QVERIFY2(sp->last().text.startsWith(text), qPrintable(sp->last().text));
        // Kept: the entry names no file that could have gone.
        QCOMPARE(load_recent_files().size(), size_t(1));
        TMU_VERIFY_PROMPTS(*sp);
    }

    void workspace_new_replaces_document_in_place()
    {
        opened(sb->make_project("plan.tmu"));
        DataStore *store = probe(w).store().get();
        sp->answer_no();
        probe(w).do_new();
        QVERIFY(!probe(w).store()->is_temp_backing());
        sp->answer_yes();
        probe(w).do_new();
        // The store object is the same one as before, now with new contents. A pointer kept to it
        // stays valid but afterwards shows the new project.
        QCOMPARE(probe(w).store().get(), store);
        QVERIFY(probe(w).store()->is_temp_backing());
        QVERIFY(probe(w).store()->is_dirty());
        // The declined attempt caused no refresh and the accepted one caused a single refresh.
        QCOMPARE(log.refreshed, 1);
        QCOMPARE(sp->last().title, QStringLiteral("New Project"));
        QFile::remove(probe(w).store()->db_path());
        TMU_VERIFY_PROMPTS(*sp);
        // The new document is dirty, so closing it asks once more. That answer is queued after the
        // check above, which would otherwise find it unused.
        sp->answer_no();
        probe(w).on_close();
    }

    void center_geometry_data()
    {
        // The six numbers are the wanted width and height, then the left, top, right and bottom
        // edges of the work area.
        QTest::addColumn<QList<int>>("args");
        QTest::addColumn<QRect>("expected");
        // The free space is halved on each axis: (1920 - 1200) / 2 = 360 and (1040 - 720) / 2 =
        // 160.
        QTest::newRow("fits, centred")
            << QList<int> { 1200, 720, 0, 0, 1920, 1040 } << QRect(360, 160, 1200, 720);
        // Both sides are larger than the work area, so the window takes exactly its size and
        // starts at its corner.
        QTest::newRow("scaled 1.5, cut to work area")
            << QList<int> { 1800, 1080, 0, 0, 1280, 680 } << QRect(0, 0, 1280, 680);
        // The area is 241 - 40 = 201 wide and 131 - 30 = 101 high. Half of the spare 101 and 51,
        // rounded down, is 50 and 25, which added to the corner 40, 30 gives 90, 55.
        QTest::newRow("offset work area")
            << QList<int> { 100, 50, 40, 30, 241, 131 } << QRect(90, 55, 100, 50);
        // Each axis is treated by itself. The width of 3000 is cut to 1010 - 10 = 1000 and starts
        // at 10, while the height of 100 is kept and centred at (800 - 100) / 2 = 350.
        QTest::newRow("wider only") << QList<int> { 3000, 100, 10, 0, 1010, 800 }
                                    << QRect(10, 350, 1000, 100);
    }

    void center_geometry()
    {
        QFETCH(QList<int>, args);
        QFETCH(QRect, expected);
        // A static function of plain numbers, so neither a window nor a real screen takes part.
        QCOMPARE(
            TMUAppProbe::center_geometry(args[0], args[1], args[2], args[3], args[4], args[5]), expected);
    }
};

// The moc include after this is needed because a Q_OBJECT class defined in a .cpp file has its
// generated code compiled in that same file.
TMU_REGISTER_TEST(TestMainWindow)
#include "test_main_window.moc"
