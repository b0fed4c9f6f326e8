// The team project screens against a real database cluster of the test's own: the server dialog,
// the password prompt, the window's title, bands and recent entry, others' edits reaching the
// views, and refusals told once.
#include "app/fixture.h"
#include "app/main_window_probe.h"
#include "app/server_dialog.h"
#include "support/pg_cluster.h"
#include "support/scripted_prompts.h"
#include "support/team_client.h"
#include "team/password_file.h"
#include "team/team_address.h"
#include "team/team_project.h"
#include "team/team_server.h"

#include "appfiles/recent_files.h"
#include "model/project_file.h"
#include "ui/kit/scroll_table.h"
#include "ui/views/labor_view.h"
#include "ui/views/resources_view.h"
#include "ui/views/start_screen.h"

#include <QComboBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <QtTest>

using namespace tmu;
using namespace tmu::team;

namespace {

using Other = tmu::test::TeamClient;

// Reads the text of the window's notice band. The label is found by its object name, so renaming
// it in the window means renaming it here too.
QString notice_text(TMUApp &w)
{
    return probe(w).notice()->findChild<QLabel *>(QStringLiteral("notice_text"))->text();
}

} // namespace

// Qt Test runs the private slots as tests, and init() and cleanup() around each of them and around
// each data row. The cluster is shared by the whole run, while the sandbox, the scripted answers
// and the window belong to one test. A test that needs a server calls fresh_project() first, which
// sets db and address; listed() and open_window() then drive the window as a user would. A slot
// ending in _data fills the rows for the slot of the same name without that ending.
class TestTeamUi : public QObject {
    Q_OBJECT
    PgCluster cluster;
    // Not reset between tests: the databases stay in the shared cluster, and CREATE DATABASE fails
    // on a name already there. The first project gets "ui1", the next "ui2".
    int next_db = 0;
    QString address;
    QString db;
    std::unique_ptr<Sandbox> sb;
    std::unique_ptr<ScriptedPrompts> sp;
    // Turns null by itself when the window is destroyed, so listed() can tell whether to make one,
    // and a second delete in cleanup() does nothing.
    QPointer<TMUApp> w;

    // A fresh database holding the worked example as team project "P".
    void fresh_project()
    {
        db = QStringLiteral("ui%1").arg(++next_db);
        // QVERIFY leaves the function it stands in with a bare return, so the helpers that use it
        // return void. listed() returns a pointer and so reports a missing dialog as null instead.
        QVERIFY(cluster.sql(QStringLiteral("CREATE DATABASE %1").arg(db)));
        address = cluster.address(db);
        const PgConnection c = PgConnection::open(address);
        // The order matters: the new database is empty, so it is prepared for team projects before
        // one can be pushed into it.
        init_server(c);
        Proyecto p;
        read_project_file(QStringLiteral(TMU_TEST_DATA "/model/roundtrip.tmu"), p);
        // The push itself leaves the first journal entry, so the edits of a test come after it.
        push_project(c, QStringLiteral("P"), p);
    }

    QString as_login(const QString &login) const
    {
        QString a = address;
        return a.replace(QStringLiteral("tmu_test@"), login + u'@');
    }

    // Null both without a window and without a dialog. A dialog that was closed is still found
    // until its deferred delete has run, so tests send those events before they check that it is
    // gone.
    ServerDialog *server_dialog() const { return w ? w->findChild<ServerDialog *>() : nullptr; }

    // The start screen's server dialog, with address typed and the projects listed.
    ServerDialog *listed(const QString &at)
    {
        // A window the test has already made is kept. Starting with an empty path brings up the
        // start screen rather than a project.
        if (!w) {
            w = new TMUApp();
            w->start(QString());
        }
        probe(w).start_open_server();
        ServerDialog *d = server_dialog();
        if (!d)
            return nullptr;
        d->address_entry()->setText(at);
        // The click connects and lists before it returns, so callers read the list and the status
        // line straight after. Answers to a password prompt must therefore be queued before this
        // helper is called. The dialog is returned whether or not the listing worked.
        d->list_button()->click();
        return d;
    }

    // The window on team project P of address, opened as an engineer does.
    void open_window(const QString &at)
    {
        ServerDialog *d = listed(at);
        QVERIFY(d);
        // One project exactly, as fresh_project() pushes just "P" into its own database. The
        // button below then opens it without a row being picked here.
        QCOMPARE(d->project_list()->count(), 1);
        d->findChild<QPushButton *>(QStringLiteral("save_button"))->click();
        QVERIFY2(probe(w).doc() && probe(w).doc()->shared(), qPrintable(sp->problems()));
        // Objects given to deleteLater() go only when their deferred delete is delivered, which no
        // running event loop does at this point. Sending it by hand destroys the closed dialog
        // now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Takes what the server tells until cond holds (about five seconds at most).
    static bool until(const std::function<bool()> &cond)
    {
        // 250 rounds of 20 ms make the five seconds; time spent inside cond comes on top. qWait
        // runs the event loop, which is how news from the server gets in. cond is called many
        // times, and once more at the end, so it must bear being repeated.
        for (int i = 0; i < 250 && !cond(); ++i)
            QTest::qWait(20);
        return cond();
    }

private slots:
    void initTestCase() { PG_CLUSTER_REQUIRE(cluster); }
    void cleanupTestCase() { cluster.stop(); }

    void init()
    {
        sb = std::make_unique<Sandbox>();
        sp = std::make_unique<ScriptedPrompts>();
    }

    void cleanup()
    {
        // The window goes first, while the prompts and the sandbox it may still use are there. Its
        // deferred deletes are run next, and only then are the two released, the sandbox last.
        delete w;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        sp.reset();
        sb.reset();
    }

    void opens_from_server_through_the_dialog_and_again_from_recent_files()
    {
        fresh_project();
        // A server that is not there is said in the dialog, which stays for another try.
        ServerDialog *d = listed(QStringLiteral("postgresql://tmu_test@/%1?host=%2").arg(db, sb->root()));
        // The host parameter named a folder, where libpq looks for a server's socket. The
        // sandbox's own folder holds none, so the attempt fails without any network.
        QVERIFY(d);
        QVERIFY2(d->status_label()->text().startsWith(QStringLiteral("Could not reach the server at ")),
            qPrintable(d->status_label()->text()));
        QCOMPARE(d->project_list()->count(), 0);
        d->address_entry()->setText(QStringLiteral("postgresql://tmu_test:pw@/x"));
        d->list_button()->click();
        QVERIFY(d->status_label()->text().startsWith(
            QStringLiteral("The server address holds a password, which the program never keeps.")));
        d->address_entry()->setText(address);
        d->list_button()->click();
        QCOMPARE(d->project_list()->count(), 1);
        QCOMPARE(d->project_list()->item(0)->text(), QStringLiteral("P"));
        d->findChild<QPushButton *>(QStringLiteral("save_button"))->click();
        QVERIFY(probe(w).doc() && probe(w).doc()->shared());
        // Without this the closed dialog would still be found by the check below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!server_dialog());
        // Both failures above were told in the dialog's status line alone, with no message box.
        QCOMPARE(sp->records().size(), std::size_t(0));

        // The server as its socket folder (a host name and port where there is one) and the database.
        const QUrl url(address);
        // The host parameter is percent-encoded in the address but plain in the title:
        // host=%2Ftmp%2Fpg with database ui1 is shown as "/tmp/pg/ui1".
        const QString socket = cluster.external()
            ? url.host() + u':' + QString::number(url.port())
            : QUrlQuery(url).queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded);
        QCOMPARE(
            w->windowTitle(), QStringLiteral("P — %1/%2 [team] — Norvanta TMU Software").arg(socket, db));
        QVERIFY(probe(w).notice()->isHidden());
        QVERIFY(!probe(w).team_band()->isHidden());
        QVERIFY(probe(w)
                    .team_band()
                    ->findChild<QLabel *>(QStringLiteral("team_text"))
                    ->text()
                    .endsWith(QStringLiteral("signed in as tmu_test  ·  ")
                        + (cluster.external() ? QStringLiteral("🔒 encrypted") : QStringLiteral("local"))));
        // The recent entry names the project and its server, in a form no path can take.
        const std::vector<RecentFile> recent = load_recent_files();
        QCOMPARE(recent.size(), std::size_t(1));
        QCOMPARE(recent[0].path_full, address + QStringLiteral("#P"));
        QCOMPARE(recent[0].name, QStringLiteral("P"));
        // Save changes nothing and asks nothing; Save As writes a copy and stays on the project.
        probe(w).do_save();
        QVERIFY(probe(w).doc()->shared());
        const QString copy = sb->docs() + QStringLiteral("/copy.tmu");
        // The answer is queued beforehand, because Save As asks for the file name while
        // do_save_as() is still running.
        sp->answer_file(copy);
        probe(w).do_save_as();
        QVERIFY(probe(w).doc()->shared());
        Proyecto read;
        read_project_file(copy, read);
        // The two projects are compared through their written JSON, which covers all that the
        // project file keeps.
        QCOMPARE(write_project_json(read), write_project_json(probe(w).store()->proyecto()));

        probe(w).go_home();
        QVERIFY(!probe(w).doc());
        // The same string that was stored as path_full is handed back, so this shows that a recent
        // entry is enough to find both the server and the project.
        probe(w).start_open_recent(address + QStringLiteral("#P"));
        QVERIFY(probe(w).doc() && probe(w).doc()->shared());
        TMU_VERIFY_PROMPTS(*sp);
    }

    void a_link_file_opens_its_team_project()
    {
        fresh_project();
        const QString link = sb->docs() + QStringLiteral("/P.tmulink");
        write_team_link(link, { address, QStringLiteral("P") });
        w = new TMUApp();
        w->start(link);
        QVERIFY(probe(w).doc() && probe(w).doc()->shared());
        // shared() is null for a document from a plain file. Here it was checked just above, and a
        // link opens a team project, so the cast to TeamProject holds.
        QCOMPARE(static_cast<TeamProject *>(probe(w).doc()->shared())->name(), QStringLiteral("P"));
        // The recent entry holds the server address and the project, not the path of the link
        // file.
        QCOMPARE(load_recent_files().front().path_full, address + QStringLiteral("#P"));
        // One the server does not hold: said, and the window stays as it was.
        const QString gone = sb->docs() + QStringLiteral("/gone.tmulink");
        write_team_link(gone, { address, QStringLiteral("Gone") });
        // Leaves the first project, so that the null document checked below can only mean that the
        // second link opened nothing.
        probe(w).go_home();
        QVERIFY(!probe(w).load_and_enter(gone, false));
        QVERIFY(!probe(w).doc());
        QCOMPARE(sp->count(PromptKind::Error), 1);
        QCOMPARE(sp->last().title, QStringLiteral("Could Not Open Team Project"));
        QVERIFY2(sp->last().text.endsWith(
                     QStringLiteral("There is no team project named \"Gone\" on the server.")),
            qPrintable(sp->last().text));
    }

    void publishes_the_open_file_and_edits_it_on_the_server()
    {
        fresh_project();
        const QString file = sb->docs() + QStringLiteral("/line3.tmu");
        // A copy is published, so the test can compare it at the end with the untouched original.
        Sandbox::write(file, Sandbox::read(QStringLiteral(TMU_TEST_DATA "/model/roundtrip.tmu")));
        w = new TMUApp();
        w->start(file);
        QVERIFY(probe(w).doc() && !probe(w).doc()->shared());
        // Taken before publishing, to be compared with what is pulled back from the server.
        const QByteArray records = write_project_json(probe(w).store()->proyecto());
        probe(w).do_publish();
        ServerDialog *d = server_dialog();
        QVERIFY(d);
        // The name offered is the file's name without its ending: line3.tmu gives "line3".
        QCOMPARE(d->name_entry()->text(), QStringLiteral("line3"));
        d->address_entry()->setText(address);
        // A name the server holds already is refused, and the dialog stays for another.
        d->name_entry()->setText(QStringLiteral("P"));
        d->findChild<QPushButton *>(QStringLiteral("save_button"))->click();
        QCOMPARE(sp->count(PromptKind::Error), 1);
        QCOMPARE(sp->last().title, QStringLiteral("Could Not Publish"));
        // A refused publish leaves the window on the local file.
        QVERIFY(!probe(w).doc()->shared());
        QVERIFY(d->isVisible());
        d->name_entry()->setText(QStringLiteral("Line 3"));
        d->findChild<QPushButton *>(QStringLiteral("save_button"))->click();
        QVERIFY(probe(w).doc()->shared());
        QVERIFY(w->windowTitle().startsWith(QStringLiteral("Line 3 — ")));
        QCOMPARE(load_recent_files().front().path_full, address + QStringLiteral("#Line%203"));
        // Events are run first, as the message is looked for only after the dialog has finished
        // its work.
        QCoreApplication::processEvents();
        QCOMPARE(sp->last().title, QStringLiteral("Published"));
        const PgConnection c = PgConnection::open(address);
        QCOMPARE(list_projects(c), (QStringList { "Line 3", "P" }));
        Proyecto pulled;
        read_project_json(pull_project(c, QStringLiteral("Line 3")), pulled);
        QCOMPARE(write_project_json(pulled), records);
        // The file stays as it was.
        QCOMPARE(Sandbox::read(file), Sandbox::read(QStringLiteral(TMU_TEST_DATA "/model/roundtrip.tmu")));
    }

    void a_password_is_asked_for_and_kept_in_memory_only()
    {
        fresh_project();
        QVERIFY(cluster.login_role(
            QStringLiteral("ana"), QStringLiteral("tmu_edit"), QStringLiteral("s3cret-pw")));
        QVERIFY(cluster.ask_password_of(QStringLiteral("ana")));
        const QString at = as_login(QStringLiteral("ana"));
        // The reload reaches the server a moment later.
        QVERIFY(until([&] {
            // A connection that succeeds means the old rule, which asks for no password, is still
            // in force. Going on too early would let the dialog in without a prompt and leave the
            // scripted answers unused.
            try {
                PgConnection::open(at);
                return false;
            } catch (const PasswordNeeded &) {
                return true;
            }
        }));
        // Cancelled, then mistyped: said, and the next try asks again.
        sp->answer_cancel()
            .answer_password(QStringLiteral("wrong"))
            .answer_password(QStringLiteral("s3cret-pw"));
        // This listing takes the cancelled answer; the two clicks below take "wrong" and then the
        // right password, one answer for each attempt.
        ServerDialog *d = listed(at);
        QVERIFY(d);
        QCOMPARE(d->status_label()->text(), QStringLiteral("Not connected: no password was given."));
        d->list_button()->click();
        QVERIFY2(d->status_label()->text().contains(QStringLiteral("password authentication failed")),
            qPrintable(d->status_label()->text()));
        d->list_button()->click();
        QCOMPARE(d->project_list()->count(), 1);
        // One prompt per attempt: the mistyped password was not kept, or the third attempt would
        // have used it without asking.
        QCOMPARE(sp->count(PromptKind::Password), 3);
        QCOMPARE(sp->last().kind, PromptKind::Password);
        QVERIFY(sp->last().text.startsWith(QStringLiteral("The server at ")));
        // Open takes the password typed for the list: no fourth prompt.
        d->findChild<QPushButton *>(QStringLiteral("save_button"))->click();
        QVERIFY(probe(w).doc() && probe(w).doc()->shared());
        QCOMPARE(sp->count(PromptKind::Password), 3);
        TMU_VERIFY_PROMPTS(*sp);
        // It reconnects with it after the connection dropped.
        auto *tp = static_cast<TeamProject *>(probe(w).doc()->shared());
        // No scripted answer is left by now, so the reconnect can succeed only with the password
        // held by the project.
        tp->drop_connection_for_test();
        QCOMPARE(tp->state(), TeamProject::State::Lost);
        tp->reconnect_now();
        QCOMPARE(tp->state(), TeamProject::State::Connected);
        // Nowhere on disk or on screen.
        QVERIFY(!Sandbox::read(sb->recents_file()).contains("s3cret-pw"));
        // Shows that the entry was really written, with the login in it; otherwise the check above
        // would pass on an empty file.
        QVERIFY(Sandbox::read(sb->recents_file()).contains("ana@"));
        QVERIFY(!w->windowTitle().contains(QStringLiteral("s3cret-pw")));
    }

    // Ticked, Remember puts the password into libpq's password file, and nowhere else: not the
    // recent files, the settings, the log.
    void a_remembered_password_goes_to_the_password_file_only()
    {
#ifdef _WIN32
        // libpq reads this variable when it connects, so it is set before the first connection. It
        // places the password file inside the sandbox.
        qputenv("PGPASSFILE", (sb->root() + QStringLiteral("/appdata/postgresql/pgpass.conf")).toLocal8Bit());
#else
        // Without the variable libpq falls back to its default, .pgpass in the home folder.
        qunsetenv("PGPASSFILE");
#endif
        fresh_project();
        QVERIFY(cluster.login_role(
            QStringLiteral("rita"), QStringLiteral("tmu_edit"), QStringLiteral("r1ta-pw")));
        QVERIFY(cluster.ask_password_of(QStringLiteral("rita")));
        const QString at = as_login(QStringLiteral("rita"));
        QVERIFY(until([&] {
            try {
                PgConnection::open(at);
                return false;
            } catch (const PasswordNeeded &) {
                return true;
            }
        }));
        // The second argument ticks Remember in the prompt.
        sp->answer_password(QStringLiteral("r1ta-pw"), true);
        ServerDialog *d = listed(at);
        QVERIFY(d);
        QCOMPARE(d->project_list()->count(), 1);
        QVERIFY2(sp->last().text.contains(QDir::toNativeSeparators(password_file_path())),
            qPrintable(sp->last().text));
        // libpq now finds it by itself, so the next connection asks for nothing.
        QCOMPARE(PgConnection::open(at).exec("SELECT current_user").text(0, 0), QStringLiteral("rita"));
        d->findChild<QPushButton *>(QStringLiteral("save_button"))->click();
        QVERIFY(probe(w).doc() && probe(w).doc()->shared());
        QCOMPARE(sp->count(PromptKind::Password), 1);
        TMU_VERIFY_PROMPTS(*sp);
        // The window is closed before the files are searched, so that anything it writes on its
        // way out is searched too.
        delete w;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Both sides of the comparison below use canonical paths. If the sandbox were reached
        // through a symbolic link, the password file could otherwise look like another file and
        // fail the search.
        const QString kept = QFileInfo(password_file_path()).canonicalFilePath();
        // A line of the password file reads host:port:database:user:password, so the text looked
        // for is its last two fields.
        QVERIFY(Sandbox::read(kept).contains(":rita:r1ta-pw"));
        QVERIFY(QFileInfo::exists(sb->recents_file()));
        // Hidden files are included because the iterator skips names such as .pgpass without that
        // flag.
        QDirIterator files(sb->root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = QFileInfo(files.next()).canonicalFilePath();
            if (file != kept)
                QVERIFY2(!Sandbox::read(file).contains("r1ta-pw"), qPrintable(file));
        }
    }

    // A connection over the network that is neither encrypted nor verified is warned of once per
    // address in the session; a socket on this computer and an encrypted connection are not.
    void an_unprotected_connection_is_warned_of_once_per_address()
    {
        using Tls = PgConnection::Tls;
        // The function is called directly with a given state and no parent window, so these hosts
        // need not exist.
        const QString plant = QStringLiteral("postgresql://ann@db.plant/tmu");
        QVERIFY(warn_if_unprotected(nullptr, plant, Tls::Plain, false));
        QCOMPARE(sp->last().kind, PromptKind::Warning);
        QCOMPARE(sp->last().title, QStringLiteral("Connection Not Encrypted"));
        QVERIFY(sp->last().text.startsWith(
            QStringLiteral("The connection to postgresql://ann@db.plant/tmu is not encrypted")));
        QVERIFY(!warn_if_unprotected(nullptr, plant, Tls::Plain, false));
        QVERIFY(!warn_if_unprotected(
            nullptr, QStringLiteral("postgresql://ann@/tmu?host=%2Ftmp"), Tls::Plain, true));
        QVERIFY(!warn_if_unprotected(
            nullptr, QStringLiteral("postgresql://ann@db.other/tmu"), Tls::Encrypted, false));
        // The encrypted connection to db.other just before did not use up that address's one
        // warning. This is the second warning in all, after the one for db.plant.
        QVERIFY(
            warn_if_unprotected(nullptr, QStringLiteral("postgresql://ann@db.other/tmu"), Tls::Plain, false));
        QCOMPARE(sp->count(PromptKind::Warning), 2);
        // The dialog says what the listed connection is, and the test cluster's socket is not warned of.
        fresh_project();
        ServerDialog *d = listed(address);
        QVERIFY(d);
        QCOMPARE(d->security_label()->text(),
            cluster.external() ? QStringLiteral("Encrypted, server verified (verify-full).")
                               : QStringLiteral("Not encrypted: a local connection on this computer."));
        QCOMPARE(sp->count(PromptKind::Warning), 2);
        // Another address typed: the line no longer applies.
        d->address_entry()->setText(plant);
        // setText() does not emit textEdited, which Qt sends only for the user's own typing, so
        // the signal is sent by hand.
        emit d->address_entry()->textEdited(plant);
        QVERIFY(d->security_label()->text().isEmpty());
    }

    // Addresses that cannot work are said in words within the connection's timeout, and the dialog
    // takes a good address after them.
    void a_bad_address_is_said_and_the_dialog_stays_usable_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("said");
        QTest::newRow("unknown sslmode")
            << QStringLiteral("sslmode=full")
            << QStringLiteral(
                   "asks for sslmode \"full\", which is not one of disable, allow, prefer, require, "
                   "verify-ca, verify-full.");
        QTest::newRow("missing root certificate")
            << QStringLiteral("sslmode=verify-full&sslrootcert=%2Fnowhere%2Froot.crt")
            << QStringLiteral("(sslrootcert) does not exist, so the server cannot be verified; nothing was "
                              "sent to it.");
        // A documentation address, routed nowhere.
        QTest::newRow("unreachable host")
            << QStringLiteral("postgresql://tmu_test@192.0.2.1/tmu")
            << QStringLiteral("Could not reach the server at "
                              "postgresql://tmu_test@192.0.2.1/tmu: connection to "
                              "server at \"192.0.2.1\", port 5432 failed: ");
    }

    void a_bad_address_is_said_and_the_dialog_stays_usable()
    {
        QFETCH(QString, query);
        QFETCH(QString, said);
        fresh_project();
        // "sslmode=full" is added to the address of the fresh database, while the row for the
        // unreachable host goes in unchanged.
        ServerDialog *d
            = listed(query.startsWith(QLatin1String("postgresql://")) ? query : cluster.address(db, query));
        QVERIFY(d);
        QVERIFY2(d->status_label()->text().contains(said), qPrintable(d->status_label()->text()));
        QCOMPARE(d->project_list()->count(), 0);
        QVERIFY(d->security_label()->text().isEmpty());
        d->address_entry()->setText(address);
        d->list_button()->click();
        QCOMPARE(d->project_list()->count(), 1);
        // The dialog must also go away properly after a failure, so that a new one can be opened
        // from the start screen.
        d->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!server_dialog());
        probe(w).start_open_server();
        QVERIFY(server_dialog());
        TMU_VERIFY_PROMPTS(*sp);
    }

    void an_edit_elsewhere_reaches_the_open_view_without_reload()
    {
        fresh_project();
        open_window(address);
        probe(w).show_view(QStringLiteral("resources"));
        auto *view = static_cast<ResourcesView *>(probe(w).view(QStringLiteral("resources")));
        QCOMPARE(view->table()->row_count(), 2);
        // A second client with a document of its own on the same project, standing in for another
        // user.
        Other other(address, QStringLiteral("P"));
        QVERIFY(other.doc.upsert_resource(QString(), QStringLiteral("From the other desk"), QString()).ok());
        QVERIFY(until([&] { return view->table()->row_count() == 3; }));
        QCOMPARE(view->table()->cell_text(2, 0), QStringLiteral("From the other desk"));
        // The same view object as before: the new row was added to it, and the view was not built
        // again.
        QCOMPARE(probe(w).view(QStringLiteral("resources")), view);
    }

    void the_band_says_the_server_is_away_until_it_is_back()
    {
        // This test stops the server, so it may run only on a cluster the tests started
        // themselves.
        PG_CLUSTER_REQUIRE_OWN(cluster);
        fresh_project();
        open_window(address);
        cluster.stop();
        // Nothing is clicked here: the window notices the loss by itself while until() runs the
        // events.
        QVERIFY(until([&] { return !probe(w).notice()->isHidden(); }));
        QCOMPARE(notice_text(*w),
            QStringLiteral("Team server unreachable: reconnecting… No edit is accepted until it is back."));
        QVERIFY(w->windowTitle().contains(QStringLiteral("[team] [read-only]")));
        auto *button = probe(w).notice()->findChild<QPushButton *>(QStringLiteral("notice_button"));
        QCOMPARE(button->text(), QStringLiteral("Reconnect"));
        // Still away: the button tries, and the band stays.
        button->click();
        QVERIFY(!probe(w).notice()->isHidden());
        QString why;
        QVERIFY2(cluster.start(&why), qPrintable(why));
        // The reconnect is done within the click, so the band can be checked without waiting.
        button->click();
        QVERIFY(probe(w).notice()->isHidden());
        QVERIFY(!w->windowTitle().contains(QStringLiteral("[read-only]")));
        TMU_VERIFY_PROMPTS(*sp);
    }

    void a_project_that_cannot_be_followed_says_why_in_the_band()
    {
        fresh_project();
        open_window(address);
        // A journal entry this program cannot apply.
        QVERIFY(cluster.sql(
            QStringLiteral(
                "BEGIN; UPDATE tmu.projects SET seq = 2;"
                "INSERT INTO tmu.journal (project_id, seq, edit) SELECT id, 2, 'x' FROM tmu.projects;"
                "INSERT INTO tmu.journal_records (project_id, seq, i, member_pos, rid, pos, label, body) "
                "SELECT id, 2, 0, 2, 'f1', 1, 'x', '{\"id\": 5}' FROM tmu.projects; COMMIT"),
            db));
        auto *tp = static_cast<TeamProject *>(probe(w).doc()->shared());
        // The project stood at entry 1, from the push. Catching up reads entry 2, whose record has
        // a number as its id, and fails on it. The state is then Broken rather than Lost, and the
        // band offers Save As instead of Reconnect.
        tp->catch_up();
        QCOMPARE(tp->state(), TeamProject::State::Broken);
        QVERIFY(!probe(w).notice()->isHidden());
        // Only the beginning and the end are compared, as the cause stands between the
        // parentheses.
        const QString text = notice_text(*w);
        QVERIFY2(text.startsWith(
                     QStringLiteral("Read-only: the team server sent a change this program cannot apply ("))
                && text.endsWith(QStringLiteral(
                    "). No edit is accepted; open the project from the server again to go on.")),
            qPrintable(text));
        QCOMPARE(probe(w).notice()->findChild<QPushButton *>(QStringLiteral("notice_button"))->text(),
            QStringLiteral("Save As…"));
    }

    void a_reading_role_shows_the_read_only_band()
    {
        fresh_project();
        QVERIFY(cluster.login_role(QStringLiteral("reader"), QStringLiteral("tmu_read")));
        open_window(as_login(QStringLiteral("reader")));
        QVERIFY(!probe(w).notice()->isHidden());
        QCOMPARE(
            notice_text(*w), QStringLiteral("Read-only: the login reader may only read this team project."));
        QCOMPARE(probe(w).notice()->findChild<QPushButton *>(QStringLiteral("notice_button"))->text(),
            QStringLiteral("Save As…"));
        QVERIFY(w->windowTitle().endsWith(QStringLiteral("[team] [read-only] — Norvanta TMU Software")));
        // With no edits allowed there is nothing a reason could go with.
        QVERIFY(!probe(w).reason_entry()->isEnabled());
    }

    void a_refused_edit_is_told_once_and_shows_the_version_that_won_data()
    {
        // Names the way the window's edit is made. Each way must end in the same single report and
        // the same values.
        QTest::addColumn<QString>("where");
        QTest::newRow("resource dialog") << QStringLiteral("dialog");
        QTest::newRow("resource deleted in the view") << QStringLiteral("delete");
        QTest::newRow("labor value") << QStringLiteral("labor");
        QTest::newRow("undo") << QStringLiteral("undo");
    }

    void a_refused_edit_is_told_once_and_shows_the_version_that_won()
    {
        QFETCH(QString, where);
        fresh_project();
        open_window(address);
        Document &doc = *probe(w).doc();
        // Copies, not references: the store changes during the test, while these keep the ids and
        // the version the window started from.
        const Recurso r0 = doc.store().recursos()[0];
        const TiempoCiclo t0 = doc.store().tiempos_ciclo()[0];
        if (where == QLatin1String("undo")) {
            // Undo needs an edit of the window's own to take back. The other client then changes
            // the same resource, so the undo is what gets refused.
            QVERIFY(doc.upsert_resource(r0.id, QStringLiteral("Mine"), r0.descripcion).ok());
            QCoreApplication::processEvents();
        }
        // Everything on screen first: from the other's edit to the window's own, no event is taken,
        // so the window has not heard of it when its edit goes to the server.
        ResourceDialog *dialog = nullptr;
        LaborView::RowEntry *row = nullptr;
        if (where == QLatin1String("dialog")) {
            probe(w).show_view(QStringLiteral("resources"));
            dialog = new ResourceDialog(probe(w).view(QStringLiteral("resources")), doc, &r0);
            dialog->show();
            dialog->name_entry()->setText(QStringLiteral("Mine"));
        } else if (where == QLatin1String("delete")) {
            probe(w).show_view(QStringLiteral("resources"));
            // Deleting asks for confirmation, so the yes is queued before _del() is called.
            sp->answer_yes();
        } else if (where == QLatin1String("labor")) {
            probe(w).show_view(QStringLiteral("labor"));
            auto *view = static_cast<LaborView *>(probe(w).view(QStringLiteral("labor")));
            // The labor view lists one process at a time, so the process of the chosen value is
            // picked first.
            view->process_combo()->setCurrentIndex(
                view->process_combo()->findText(doc.store().get_area(t0.area_id)->nombre));
            for (const auto &r : view->rows())
                if (r->var_id == t0.var_id && r->variante == t0.variante)
                    row = r.get();
            QVERIFY(row && row->entry);
            row->entry->setText(QStringLiteral("99"));
        }
        // The last events the window takes before its own edit. Running events after this line
        // would tell it of the other's change, and its edit would no longer be the outdated one
        // this test needs.
        QCoreApplication::processEvents();
        Other other(address, QStringLiteral("P"));
        // Both the resource and the labor value are changed in all rows, so the closing checks
        // hold whichever way was taken.
        QVERIFY(other.doc.upsert_resource(r0.id, QStringLiteral("Theirs"), QString()).ok());
        QVERIFY(
            other.doc.set_labor(LaborKey { t0.area_id, t0.var_id, t0.var_nombre, t0.variante }, 7.25).ok());
        if (dialog) {
            dialog->_save();
            // The refused dialog stays open.
            QVERIFY(dialog->isVisible());
        } else if (where == QLatin1String("delete")) {
            static_cast<ResourcesView *>(probe(w).view(QStringLiteral("resources")))->_del(r0.id);
        } else if (row) {
            static_cast<LaborView *>(probe(w).view(QStringLiteral("labor")))->_save_recalc(*row);
            // Not what was typed: the value the server holds.
            QCOMPARE(row->entry->text().toDouble(), 7.25);
            QCOMPARE(row->labor, 7.25);
        } else {
            probe(w).do_undo();
        }
        // Gives the news of the other's edit time to arrive as well. It must not lead to a second
        // message, so the counts are taken only after it.
        QTest::qWait(50);
        QCOMPARE(sp->count(PromptKind::Error), 1);
        QCOMPARE(sp->count(PromptKind::Warning), 0);
        QCOMPARE(sp->count(PromptKind::Info), 0);
        // The dialog, the delete and the undo all touch the resource; only the labor row is
        // reported under another name.
        const QString kind
            = where == QLatin1String("labor") ? QStringLiteral("Labor value") : QStringLiteral("Resource");
        QVERIFY2(QRegularExpression(kind + QStringLiteral(" \".*\" was changed by tmu_test at \\d\\d:\\d\\d"))
                     .match(sp->last().text)
                     .hasMatch(),
            qPrintable(sp->last().text));
        // The other's version is what the window holds and shows.
        QCOMPARE(doc.store().recursos()[0].nombre, QStringLiteral("Theirs"));
        QCOMPARE(doc.store().tiempos_ciclo()[0].labor_directo.value(), 7.25);
        // The cast gives null when there is no such view, and the check of the table is then
        // skipped.
        if (auto *view = qobject_cast<ResourcesView *>(probe(w).view(QStringLiteral("resources"))))
            QCOMPARE(view->table()->cell_text(0, 0), QStringLiteral("Theirs"));
        TMU_VERIFY_PROMPTS(*sp);
    }

    void the_reason_typed_goes_with_the_following_edits()
    {
        fresh_project();
        open_window(address);
        Document &doc = *probe(w).doc();
        // Typed key by key, with blanks at both ends that must not reach the journal.
        QTest::keyClicks(probe(w).reason_entry(), QStringLiteral("  ECN-114: new fixture "));
        const Recurso r0 = doc.store().recursos()[0];
        QVERIFY(doc.upsert_resource(r0.id, QStringLiteral("One"), QString()).ok());
        QVERIFY(doc.upsert_resource(r0.id, QStringLiteral("Two"), QString()).ok());
        // The reason stays in force for every edit until the field is emptied, so "One" and "Two"
        // carry it and "Three" does not.
        probe(w).reason_entry()->clear();
        QVERIFY(doc.upsert_resource(r0.id, QStringLiteral("Three"), QString()).ok());
        const PgConnection c = PgConnection::open(address);
        QStringList reasons;
        for (const JournalEntry &e : read_journal(c, QStringLiteral("P"), {}))
            reasons << e.reason;
        // After the publishing entry.
        QCOMPARE(reasons.mid(1), (QStringList { "ECN-114: new fixture", "ECN-114: new fixture", "" }));
    }
};

// Makes the application object and runs the slots. The include below is needed because a class
// with Q_OBJECT is declared in this source file rather than in a header.
QTEST_MAIN(TestTeamUi)
#include "test_team_ui.moc"
