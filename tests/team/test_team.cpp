// Team projects against a real database cluster of the test's own.
#include "document/document.h"
#include "model/data_store.h"
#include "model/project_file.h"
#include "support/pg_cluster.h"
#include "support/team_client.h"
#include "support/toolkit_notices.h"
#include "team/password_file.h"
#include "team/team_address.h"
#include "team/team_project.h"
#include "team/team_server.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using namespace tmu;
using namespace tmu::team;

namespace {
// What one finished run of the program left: its exit code and its two output streams as raw
// bytes. The streams stay byte arrays because many tests compare them exactly, line ends included.
struct Run {
    int code;
    QByteArray out, err;
};

// Runs the program under test to its end and hands back everything it said. It blocks for up to 30
// seconds. The default environment is read anew at each call; a test passes its own when the
// program must see another one, such as another time zone.
Run cli(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    // Standard error goes through without_toolkit_notices before a test sees it, so tests can
    // demand an empty err and mean that the program itself had nothing to say.
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TMU_CLI), args);
    p.waitForFinished(30000);
    return { p.exitCode(), p.readAllStandardOutput(), without_toolkit_notices(p.readAllStandardError()) };
}
}

// Tests the team commands and the team classes against one PostgreSQL cluster shared by the whole
// run. QtTest runs the private slots in order of declaration; a slot whose name ends in _data
// fills the table from which the slot of the same name is run once per row. Most tests take a
// database from fresh_database(), set it up with "server init", and then compare what the program
// prints or writes with what the server holds or what the same command does with a plain file.
class TestTeam : public QObject {
    Q_OBJECT
    PgCluster cluster;
    // The number of the database made last. Tests that need the bare name for cluster.sql()
    // rebuild it as "t" plus this number, so they must do so before fresh_database() is called
    // again: after the first call it is 1 and the database is t1.
    int next_db = 0;

    // A database of its own per test, so no test sees another's schema.
    QString fresh_database()
    {
        const QString db = QStringLiteral("t%1").arg(++next_db);
        // A failed CREATE DATABASE gives a null string, which the caller sees as an empty address.
        if (!cluster.sql(QStringLiteral("CREATE DATABASE %1").arg(db)))
            return {};
        // The address names the new database and still lacks the team schema; a test runs "server
        // init" on it before anything else can work there.
        return cluster.address(db);
    }

private slots:
    // QtTest calls this before the first test and cleanupTestCase() after the last one, so the
    // cluster spans all tests. What belongs to the cluster rather than to a database, such as
    // roles, therefore carries over from one test to the next.
    void initTestCase() { PG_CLUSTER_REQUIRE(cluster); }
    void cleanupTestCase() { cluster.stop(); }

    // Roles are the cluster's: set-ups of several databases at once each find them made or make them.
    void init_of_several_databases_at_once()
    {
        PG_CLUSTER_REQUIRE_OWN(cluster);
        // The shared cluster will not do here: once any other test has run init on it the roles
        // exist, and the race to create them could no longer happen.
        PgCluster fresh; // no roles of the program's yet
        QString why;
        QVERIFY2(fresh.start(&why), qPrintable(why));
        // QProcess can be neither copied nor moved, so the vector holds pointers to the processes.
        std::vector<std::unique_ptr<QProcess>> runs;
        for (int i = 0; i < 4; ++i) {
            QVERIFY(fresh.sql(QStringLiteral("CREATE DATABASE d%1").arg(i)));
            runs.push_back(std::make_unique<QProcess>());
        }
        // All four are started before any is waited for. start() returns without waiting for the
        // process to end, so the inits of d0 to d3 overlap; waiting inside this loop would run
        // them one after another and test nothing of the race.
        for (int i = 0; i < 4; ++i)
            runs[std::size_t(i)]->start(
                QStringLiteral(TMU_CLI), { "server", "init", fresh.address(QStringLiteral("d%1").arg(i)) });
        // A process that lost the race for a role must still end with 0; its own error text is
        // shown if it does not.
        for (auto &p : runs) {
            QVERIFY(p->waitForFinished(60000));
            QVERIFY2(p->exitCode() == 0, p->readAllStandardError());
        }
    }

    void init_creates_schema_and_roles_and_runs_twice()
    {
        // Init runs twice on the same database. The second run must succeed, print the same output
        // as the first and leave the schema table as it was.
        const QString address = fresh_database();
        QVERIFY(!address.isEmpty());
        const Run first = cli({ "server", "init", address });
        QCOMPARE(first.code, 0);
        QVERIFY2(first.err.isEmpty(), first.err);
        const Run again = cli({ "server", "init", address });
        QCOMPARE(again.code, 0);
        QVERIFY2(again.err.isEmpty(), again.err); // nothing to say: the server's notices stay quiet
        QCOMPARE(again.out, first.out);

        const PgConnection c = PgConnection::open(address);
        // Count and highest version must both equal the known version. With a known version of 5,
        // five rows numbered up to 5 pass; a migration recorded a second time would give a count
        // of 6 beside a highest version of 5.
        const PgResult v = c.exec("SELECT count(*), max(version) FROM tmu.schema_version");
        QCOMPARE(v.text(0, 0), QString::number(known_schema_version())); // each migration once
        QCOMPARE(v.text(0, 1).toInt(), known_schema_version());
        // Group roles only: no login, no password, no rights beyond the grants.
        const PgResult roles
            = c.exec("SELECT rolname, rolcanlogin, rolpassword IS NULL, rolsuper, rolcreaterole, rolcreatedb"
                     " FROM pg_authid WHERE rolname LIKE 'tmu\\_%' AND rolname NOT IN ('tmu_test', "
                     "'tmu_scram') ORDER BY rolname");
        // In the LIKE pattern the backslash makes the underscore literal, since a bare one matches
        // any character. The two names left out are login and group roles the tests use
        // themselves, not ones that init makes.
        QCOMPARE(roles.rows(), 3);
        QStringList names;
        for (int i = 0; i < roles.rows(); ++i) {
            names << roles.text(i, 0);
            // PostgreSQL prints booleans as t or f, and the five columns are joined in the order
            // of the SELECT: no login (f), password is null (t), no superuser (f), may not create
            // roles (f), may not create databases (f).
            QCOMPARE(
                roles.text(i, 1) + roles.text(i, 2) + roles.text(i, 3) + roles.text(i, 4) + roles.text(i, 5),
                QStringLiteral("ftfff"));
        }
        QCOMPARE(names, QStringList({ "tmu_admin", "tmu_edit", "tmu_read" }));
        // Editing includes reading, administering includes editing; reading may not write.
        const PgResult rights = c.exec("SELECT has_table_privilege('tmu_read', 'tmu.projects', 'SELECT'),"
                                       " has_table_privilege('tmu_read', 'tmu.projects', 'INSERT'),"
                                       " has_table_privilege('tmu_edit', 'tmu.projects', 'SELECT'),"
                                       " has_table_privilege('tmu_edit', 'tmu.projects', 'INSERT'),"
                                       " has_table_privilege('tmu_admin', 'tmu.projects', 'INSERT')");
        // One letter per question, in the order asked: tmu_read may select (t) but not insert (f),
        // tmu_edit may do both (tt), tmu_admin may insert (t).
        QString got;
        for (int i = 0; i < 5; ++i)
            got += rights.text(0, i);
        QCOMPARE(got, QStringLiteral("tfttt"));

        // A second database on the same cluster finds the roles there already.
        const QString other = fresh_database();
        QCOMPARE(cli({ "server", "init", other }).code, 0);
    }

    void list_is_empty_then_names_in_order()
    {
        const QString address = fresh_database();
        const Run before = cli({ "server", "list", address });
        // A database without the schema and one without projects are told apart: the first fails
        // with 1 and points to "server init", the second succeeds and prints nothing at all.
        QCOMPARE(before.code, 1);
        QVERIFY2(before.err.contains("server init"), before.err);
        QCOMPARE(cli({ "server", "init", address }).code, 0);
        const Run empty = cli({ "server", "list", address });
        QCOMPARE(empty.code, 0);
        QCOMPARE(empty.out, QByteArray());
        const PgConnection c = PgConnection::open(address);
        // A name is data, never SQL.
        for (const QString &name :
            { QStringLiteral("b'); DROP TABLE tmu.projects; --"), QStringLiteral("A \\ \"line\"") })
            c.exec("INSERT INTO tmu.projects (name) VALUES ($1)", { name });
        // The names were inserted with the b first, so the output shows that the list is sorted
        // and not in order of insertion. Quotes and backslashes come out unescaped, one name per
        // line; that the command still works shows that the table was not dropped.
        QCOMPARE(cli({ "server", "list", address }).out,
            QByteArray("A \\ \"line\"\nb'); DROP TABLE tmu.projects; --\n"));
    }

    void newer_schema_is_refused()
    {
        const QString address = fresh_database();
        QCOMPARE(cli({ "server", "init", address }).code, 0);
        // Only the version row is planted, the tables themselves stay as they are, so the refusal
        // can come from nothing but the number. With a known version of 5 the planted one is 6.
        const int newer = known_schema_version() + 1;
        QVERIFY(cluster.sql(QStringLiteral("INSERT INTO tmu.schema_version (version) VALUES (%1)").arg(newer),
            QStringLiteral("t%1").arg(next_db)));
        const QByteArray text
            = QStringLiteral("The team schema on this server is version %1, newer than this program knows "
                             "(version %2). Update the program to work with it.\n")
                  .arg(newer)
                  .arg(known_schema_version())
                  .toUtf8();
        // Both the command that writes the schema and one that only reads it must stop with the
        // same words.
        for (const char *command : { "init", "list" }) {
            const Run r = cli({ "server", command, address });
            QCOMPARE(r.code, 1);
            QCOMPARE(r.err, text);
        }
        // The refused init left nothing applied.
        const PgConnection c = PgConnection::open(address);
        // The real migrations plus the one planted row: 5 + 1 = 6 when the known version is 5.
        QCOMPARE(c.exec("SELECT count(*) FROM tmu.schema_version").text(0, 0),
            QString::number(known_schema_version() + 1));
    }

    void push_then_pull_is_resave_data()
    {
        // Each row names a project file, an optional replacement of bytes in it (from, to), the
        // project name to publish under, and bytes the pulled file must contain. An empty "from"
        // means the file is pushed unchanged.
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<QString>("project");
        // What the pulled file must show of the change.
        QTest::addColumn<QByteArray>("shows");
        // The two fixtures most rows build on: one serves as the base for the replacements of text
        // and settings, the other brings production lines.
        const QString roundtrip = QStringLiteral(TMU_TEST_DATA "/model/roundtrip.tmu");
        const QString lines = QStringLiteral(TMU_TEST_DATA "/balance/line.tmu");
        // An empty "shows" asks for nothing, because every byte array contains the empty one.
        QTest::newRow("worked example")
            << roundtrip << QByteArray() << QByteArray() << QStringLiteral("Plant 1") << QByteArray();
        // Lines come after "pt_migrated", and a project without them has no member for them.
        QTest::newRow("with lines") << lines << QByteArray() << QByteArray() << QStringLiteral("lines")
                                    << QByteArray();
        QTest::newRow("older form, nameless labor records")
            << QStringLiteral(TMU_TEST_DATA "/model/older-nameless-tmu.json") << QByteArray() << QByteArray()
            << QStringLiteral("older") << QByteArray();
        // Text that would break SQL glued together, in a record and in the project's name.
        const QByteArray sql("\"O'Brien \\\\ \\\"x\\\" '); DROP TABLE tmu.records; --\"");
        // The replacement takes the place of the whole JSON string, quotes included, which is why
        // the sql bytes bring their own quotes. They are already JSON-escaped: the file holds two
        // backslashes where the text has one. The same bytes serve as "shows", so the text must
        // come back escaped in the same way.
        QTest::newRow("quotes, backslashes and SQL")
            << roundtrip << QByteArray("\"Tornillo\"") << sql
            << QStringLiteral("It's \\ \"q\"; DELETE FROM tmu.projects; --") << sql;
        // The routing export's settings: the member's value after the lines, however the file
        // placed it, with every field and a work centre's text that needs escaping.
        const QByteArray settings(
            "\"rutas_erp\": {\"perfil\": \"sap\", \"unidad\": \"hours\", \"base\": 100, "
            "\"decimales\": 3, \"paso\": 20, \"planta\": \"1000\", \"clave_control\": "
            "\"PP99\", \"centros\": [{\"recurso\": \"r1\", \"centro\": \"WC \\\"1\\\" ; x\"}]}");
        // Here the settings follow "pt_migrated" in the source file.
        QTest::newRow("with routing settings")
            << roundtrip << QByteArray("\"pt_migrated\": true") << "\"pt_migrated\": true, " + settings
            << QStringLiteral("settings") << QByteArray("\"clave_control\": \"PP99\"");
        // Here the settings stand before "pt_migrated", another place than in the row above, and
        // the project has lines as well. The pulled file must still be the same as the resaved
        // one.
        QTest::newRow("with lines and routing settings")
            << lines << QByteArray("\"pt_migrated\": true,") << settings + ", \"pt_migrated\": true,"
            << QStringLiteral("both") << QByteArray("\"clave_control\": \"PP99\"");
    }

    void push_then_pull_is_resave()
    {
        // The pulled project is compared with a resave of the source, not with the source itself.
        // Both are files the program wrote, so the spacing and member order of the fixture play no
        // part.
        QFETCH(QString, fixture);
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(QString, project);
        QFETCH(QByteArray, shows);
        QTemporaryDir dir;
        QString source = fixture;
        // The change is made to the bytes of a copy in the temporary folder, so the fixture stays
        // untouched.
        if (!from.isEmpty()) {
            QFile in(fixture);
            QVERIFY(in.open(QIODevice::ReadOnly));
            QByteArray text = in.readAll();
            // Without this check a fixture that no longer holds the text would be pushed unchanged
            // and the row would pass without testing its case.
            QVERIFY(text.contains(from));
            text.replace(from, to);
            source = dir.filePath(QStringLiteral("source.tmu"));
            QFile o(source);
            // The file object ends with this block, which flushes and closes the copy before the
            // program reads it.
            QVERIFY(o.open(QIODevice::WriteOnly) && o.write(text) == text.size());
        }
        const QString address = fresh_database();
        QCOMPARE(cli({ "server", "init", address }).code, 0);
        const Run push = cli({ "server", "push", source, address, project });
        QVERIFY2(push.code == 0 && push.err.isEmpty(), push.err);
        // The listing must show exactly this one name, so the name came through the server's
        // parameters unaltered, including the one that contains SQL.
        QCOMPARE(cli({ "server", "list", address }).out, project.toUtf8() + '\n');

        const QString pulled = dir.filePath(QStringLiteral("pulled.tmu")),
                      resaved = dir.filePath(QStringLiteral("resaved.tmu"));
        const Run pull = cli({ "server", "pull", address, project, pulled });
        QVERIFY2(pull.code == 0, pull.err);
        // The resave works on the same source that was pushed, with the replacement in it.
        QCOMPARE(cli({ "resave", source, resaved }).code, 0);
        QFile a(pulled), b(resaved);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        const QByteArray got = a.readAll();
        QCOMPARE(got, b.readAll());
        // Push and resave might both lose the changed member, and then the two files would still
        // be equal. This line rules that out.
        QVERIFY(got.contains(shows));

        // Windows replaces no file while a handle to it is open.
        a.close();
        // A name already taken is refused and the project there is left as it was.
        const Run again = cli({ "server", "push", fixture, address, project });
        // The second push sends the fixture without the replacement. In the rows that have one, an
        // overwrite would therefore show as different bytes in the pull below.
        QCOMPARE(again.code, 1);
        QCOMPARE(again.err,
            QStringLiteral("A team project named \"%1\" is already on the server; nothing was changed.\n")
                .arg(project)
                .toUtf8());
        QCOMPARE(cli({ "server", "pull", address, project, pulled }).code, 0);
        // Opened again because the file was written anew by the second pull; reading starts at its
        // beginning.
        QVERIFY(a.open(QIODevice::ReadOnly));
        QCOMPARE(a.readAll(), got);
    }

    // pull --at writes the project as it stood right after a journal entry, in either form of
    // the reference; an entry the project does not have writes nothing.
    void pull_at_writes_the_project_as_it_stood()
    {
        // Publishing makes entry 1 and the one factor edit below makes entry 2, so the project has
        // exactly two states to ask for.
        const QString address = fresh_database();
        QCOMPARE(cli({ "server", "init", address }).code, 0);
        const QString source = QStringLiteral(TMU_TEST_DATA "/model/roundtrip.tmu");
        QCOMPARE(cli({ "server", "push", source, address, "P" }).code, 0);
        {
            // The client lives only in this block, so it is gone before the program pulls.
            tmu::test::TeamClient a(address, QStringLiteral("P"));
            // A copy, not a reference: the edit changes the stored factor, while the id and the
            // other fields passed along must be the ones read before it.
            const Factor f1 = a.p().factores[0];
            QVERIFY(
                a.doc.upsert_factor(f1.id, QStringLiteral("Changed"), f1.descripcion, 7.0, f1.area_ids).ok());
        }
        QTemporaryDir dir;
        // A file that cannot be opened reads as "(none)", so a pull that wrote nothing shows up as
        // a difference from a real project file.
        const auto read = [](const QString &path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
        };
        const QString published = dir.filePath(QStringLiteral("published.tmu")),
                      now = dir.filePath(QStringLiteral("now.tmu")),
                      at = dir.filePath(QStringLiteral("at.tmu"));
        QCOMPARE(cli({ "resave", source, published }).code, 0);
        QCOMPARE(cli({ "server", "pull", address, "P", now }).code, 0);
        // Guards the comparisons below: if the edit had left the bytes as they were, entries 1 and
        // 2 could not be told apart.
        QVERIFY(read(now) != read(published));
        const QString ref = format_team_reference({ address, QStringLiteral("P") });
        // Entry 1 is asked for in the ADDRESS#PROJECT form and entry 2 with address and name as
        // two arguments, which covers both ways of writing the reference.
        const Run first = cli({ "server", "pull", ref, "--at", "1", at });
        QVERIFY2(first.code == 0 && first.err.isEmpty(), first.err);
        QCOMPARE(read(at), read(published));
        const Run second = cli({ "server", "pull", address, "P", "--at", "2", at });
        QVERIFY2(second.code == 0 && second.err.isEmpty(), second.err);
        QCOMPARE(read(at), read(now));

        // The file from the last good pull has to go, or the check at the end could not show that
        // the refused pulls wrote nothing.
        QVERIFY(QFile::remove(at));
        const Run missing = cli({ "server", "pull", ref, "--at", "3", at });
        QCOMPARE(missing.code, 1);
        QCOMPARE(missing.err,
            QByteArray("The team project \"P\" has no journal entry 3; its entries are numbered 1 to 2.\n"));
        // A malformed number is a usage error with exit code 2, while a well-formed number that
        // the journal lacks ends with 1 above. Zero belongs to the malformed ones since entries
        // count from 1.
        for (const char *bad : { "0", "x", "2.5" }) {
            const Run r = cli({ "server", "pull", ref, "--at", bad, at });
            QCOMPARE(r.code, 2);
            QCOMPARE(r.err,
                QStringLiteral(
                    "--at takes the number of a journal entry (1 is the project as published), not "
                    "\"%1\".\n")
                    .arg(QLatin1String(bad))
                    .toUtf8());
        }
        // The option stands last with no value after it, which is a usage error too.
        QCOMPARE(cli({ "server", "pull", ref, at, "--at" }).code, 2);
        QVERIFY(!QFile::exists(at));
    }

    // A server the previous version set up, holding a project and its journal: init brings it up to
    // date; the project reads as it did, takes lines, and is put together at every entry whose
    // records' places the older journal tells.
    void a_server_of_the_previous_schema_is_brought_up_to_date()
    {
        const QString address = fresh_database();
        // Taken right after fresh_database(), while next_db still names this test's database.
        const QString db = QStringLiteral("t%1").arg(next_db);
        QCOMPARE(cli({ "server", "init", address }).code, 0);
        QCOMPARE(cli({ "server", "push", QStringLiteral(TMU_TEST_DATA "/model/roundtrip.tmu"), address, "P" })
                     .code,
            0);
        const PgConnection c = PgConnection::open(address);
        // The project after each entry, as pull_project() gave it at that time. Entry numbers
        // start at 1 and the list at 0, so the state after entry n is then[n - 1].
        QList<QByteArray> then { pull_project(c, QStringLiteral("P")) };
        {
            tmu::test::TeamClient a(address, QStringLiteral("P"));
            const Factor f1 = a.p().factores[0];
            // The same factor is edited twice, making entries 2 and 3. Entry 3 thus has an earlier
            // journal entry for its record, while entry 2 has none but the publishing.
            for (const char *name : { "Once", "Twice" }) {
                QVERIFY(
                    a.doc.upsert_factor(f1.id, QString::fromLatin1(name), f1.descripcion, 7.0, f1.area_ids)
                        .ok());
                then << pull_project(c, QStringLiteral("P"));
            }
            // Entry 4 adds a record instead of changing one, so the list ends with four states.
            QVERIFY(a.doc.upsert_resource(QString(), QStringLiteral("Added"), QString()).ok());
            then << pull_project(c, QStringLiteral("P"));
        }
        // As an earlier version left it: no list of lines or of routing settings, no places before
        // an entry.
        QVERIFY(cluster.sql(QStringLiteral("DELETE FROM tmu.project_members WHERE name IN ('lineas', "
                                           "'rutas_erp');"
                                           "ALTER TABLE tmu.journal_records DROP COLUMN old_pos;"
                                           "DELETE FROM tmu.schema_version WHERE version >= 4"),
            db));
        // With the rows from 4 upwards deleted, the highest recorded version is 3, and what those
        // versions added has been taken out by hand to match.
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("out.tmu"));
        const Run old = cli({ "server", "pull", address, "P", out });
        // An older schema is refused by commands that need the newer one, and the message names
        // both versions. Only init, run next, brings it forward.
        QCOMPARE(old.code, 1);
        QVERIFY2(old.err.contains("is version 3, older than this program needs (version 5)"), old.err);
        QCOMPARE(cli({ "server", "init", address }).code, 0);

        // The connection opened at the start of the test is still in use here: it reads the
        // database after the schema was taken back and brought up again.
        QCOMPARE(pull_project(c, QStringLiteral("P")), then.last());
        // Entry 2 was the first to write its factor: where the factor stood before it is not known.
        for (qint64 seq = 2; seq <= 4; ++seq)
            QCOMPARE(pull_project_at(c, QStringLiteral("P"), seq), then[seq - 1]);
        // When the call does not throw, QFAIL records the failure and leaves the test. When it
        // does, the text must name the first entry that can still be rebuilt, which is 2.
        try {
            pull_project_at(c, QStringLiteral("P"), 1);
            QFAIL("the project was put together where its journal does not tell");
        } catch (const TeamError &e) {
            QCOMPARE(e.text(),
                QStringLiteral(
                    "The journal of team project \"P\" does not say where its records stood before "
                    "entry 2 (it was written before the journal kept that); the project can be put "
                    "together as it stood at entry 2 or later."));
        }
        // A new client, opened on the upgraded database. Its edits show that what the upgrade put
        // back can be written to as well as read.
        tmu::test::TeamClient a(address, QStringLiteral("P"));
        LineForm line;
        line.nombre = QStringLiteral("Line 1");
        // The line refers to a part by its id, so it has to be one the project really has.
        line.partes = { LineaParte { a.p().partes[0].id, 1.0 } };
        line.demanda_dia = 100;
        QVERIFY(a.doc.upsert_line(line).ok());
        // What the server holds is read into an empty project and written out again, then compared
        // with the client's own text. Client and server must agree byte for byte after the edit.
        Proyecto server;
        read_project_json(pull_project(c, QStringLiteral("P")), server);
        QCOMPARE(server.lineas.size(), std::size_t(1));
        QCOMPARE(write_project_json(server), a.text());
        // The new line came as entry 5, so the project as of entry 4 must still equal the last
        // state taken before the schema was changed.
        QCOMPARE(pull_project_at(c, QStringLiteral("P"), 4), then.last());
        // And the routing export's settings, after the lines.
        RutasErp settings;
        settings.perfil = QStringLiteral("sap");
        QVERIFY(a.doc.set_routing_settings(settings).ok());
        // Read into a project of its own, so nothing from the earlier reading can hide a missing
        // member.
        Proyecto with;
        read_project_json(pull_project(c, QStringLiteral("P")), with);
        QCOMPARE(with.rutas_erp, std::optional<RutasErp>(settings));
        QCOMPARE(write_project_json(with), a.text());
    }

    void pull_refusals()
    {
        const QString address = fresh_database();
        QCOMPARE(cli({ "server", "init", address }).code, 0);
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("out.tmu"));
        // An unknown name must fail before the output file is created, hence the check that it
        // does not exist.
        const Run missing = cli({ "server", "pull", address, "nowhere", out });
        QCOMPARE(missing.code, 1);
        QCOMPARE(missing.err, QByteArray("There is no team project named \"nowhere\" on the server.\n"));
        QVERIFY(!QFile::exists(out));

        // Rows that do not make a project (a server holding anything) are refused; nothing is written.
        QCOMPARE(cli({ "server", "push", QStringLiteral(TMU_TEST_DATA "/model/roundtrip.tmu"), address, "p" })
                     .code,
            0);
        // The statement has no WHERE, so the body of each record in this database becomes JSON
        // that is valid but makes no usable record.
        QVERIFY(cluster.sql(QStringLiteral("UPDATE tmu.records SET body = '{\"id\": 5}'"),
            QStringLiteral("t%1").arg(next_db)));
        const Run broken = cli({ "server", "pull", address, "p", out });
        QCOMPARE(broken.code, 1);
        // Only the start of the message is compared; what follows it depends on which record is
        // found unreadable and why.
        QVERIFY2(broken.err.startsWith("The team project \"p\" on the server is not a readable project: "),
            broken.err);
        QVERIFY(!QFile::exists(out));
    }

    // A team project, written ADDRESS#PROJECT or as a link file, reads as the file it was pushed from,
    // in every command that reads a project; the name comes through the encoding, the link file and
    // the server's bound parameters as itself.
    void commands_read_team_projects()
    {
        const QString address = fresh_database();
        QCOMPARE(cli({ "server", "init", address }).code, 0);
        // Each odd character strains a different layer: # and % the ADDRESS#PROJECT form, the
        // double quote and backslash the JSON of the link file, the single quote the SQL, and the
        // last letter the handling of text beyond ASCII.
        const QString name = QStringLiteral("It's \"#1\" 100% \\ '; DROP TABLE x; -- ü");
        const QString ref = format_team_reference({ address, name });
        const QString file = QStringLiteral(TMU_TEST_DATA "/model/roundtrip.tmu");
        // Here push gets the reference as a single argument in place of an address and a name.
        const Run push = cli({ "server", "push", file, ref });
        QVERIFY2(push.code == 0, push.err);
        // The list shows the name as typed, not in the encoded form the reference used.
        QCOMPARE(cli({ "server", "list", address }).out, name.toUtf8() + '\n');
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("plant.tmulink"));
        const Run linked = cli({ "server", "link", address, name, link });
        // Making a link is silent when it succeeds.
        QVERIFY2(linked.code == 0 && linked.out.isEmpty() && linked.err.isEmpty(), linked.err);

        const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
        // "PROJECT" only keeps the place of the argument that changes from run to run.
        for (const QStringList &command : QList<QStringList> {
                 { "check" }, { "standards" }, { "summary" }, { "report", "PROJECT", pdf } }) {
            // Puts the project where the command expects it. A command of one word gets it
            // appended, so "check" becomes "check" and the reference; "report" has its second
            // argument replaced and keeps the PDF path after it.
            const auto run = [&](const QString &where) {
                QStringList args = command;
                if (args.size() == 1)
                    args << where;
                else
                    args[1] = where;
                return cli(args);
            };
            const Run from_file = run(file);
            // The plain file sets the expected output. The two team forms must then print the same
            // and, beyond that, leave standard error empty.
            QVERIFY2(from_file.code == 0, from_file.err);
            for (const QString &where : { ref, link }) {
                const Run r = run(where);
                QVERIFY2(r.code == 0 && r.err.isEmpty(), qPrintable(command[0] + ": " + r.err));
                QCOMPARE(r.out, from_file.out);
            }
        }

        // The same bytes as the file's resave, through the reader of every command and through pull.
        const QString resaved = dir.filePath(QStringLiteral("resaved.tmu")),
                      via = dir.filePath(QStringLiteral("via.tmu")),
                      pulled = dir.filePath(QStringLiteral("pulled.tmu"));
        QCOMPARE(cli({ "resave", file, resaved }).code, 0);
        // The resave goes through the way any command reads a project, given the reference; the
        // pull below goes through the link file. Both must end in the bytes of the file's own
        // resave.
        QCOMPARE(cli({ "resave", ref, via }).code, 0);
        QCOMPARE(cli({ "server", "pull", link, pulled }).code, 0);
        QFile a(resaved), b(via), c(pulled);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly) && c.open(QIODevice::ReadOnly));
        const QByteArray expected = a.readAll();
        QCOMPARE(b.readAll(), expected);
        QCOMPARE(c.readAll(), expected);

        // A reference that is well formed but names no project fails in "check" with the same
        // sentence that pull gives.
        const Run missing = cli({ "check", format_team_reference({ address, QStringLiteral("nowhere") }) });
        QCOMPARE(missing.code, 1);
        QCOMPARE(missing.err, QByteArray("There is no team project named \"nowhere\" on the server.\n"));
        QVERIFY(missing.out.isEmpty());
    }

    // Each line of `server journal` as a JSON object, checked to be one.
    static QList<QJsonObject> journal_lines(const Run &r)
    {
        // Turns the output of a journal run into objects. On any failure it warns and returns an
        // empty list, so the caller's comparison of entry numbers fails with the reason in the
        // log. It stands among the slots but takes a parameter, and QtTest runs only slots without
        // any as tests.
        QList<QJsonObject> out;
        if (r.code != 0 || !r.err.isEmpty()) {
            qWarning("journal failed (%d): %s", r.code, r.err.constData());
            return out;
        }
        // Output that ends with a line break splits into its lines and one empty piece, which
        // takeLast() removes: "a\nb\n" gives a, b and the empty piece. Empty output gives just the
        // empty piece and so no lines.
        QList<QByteArray> lines = r.out.split('\n');
        if (lines.isEmpty() || !lines.takeLast().isEmpty())
            qWarning("journal output does not end with a line break");
        for (const QByteArray &line : lines) {
            QJsonParseError error;
            const QJsonDocument d = QJsonDocument::fromJson(line, &error);
            // A single bad line discards the whole result; a shortened list might otherwise pass
            // for a filtered journal.
            if (error.error != QJsonParseError::NoError || !d.isObject()) {
                qWarning("not a JSON object: %s", line.constData());
                return {};
            }
            out << d.object();
        }
        return out;
    }

    // Reduces entries to their numbers in the order printed, so one comparison checks which
    // entries came, in what order, and that none came twice.
    static QList<qint64> seqs(const QList<QJsonObject> &entries)
    {
        QList<qint64> out;
        for (const QJsonObject &o : entries)
            out << o.value("seq").toInteger();
        return out;
    }

    // Edits made through a document come out as JSON lines, oldest first, with who, what and why;
    // a reason with quotes, backslashes, line breaks and control characters stays valid JSON and
    // comes back as typed; --since, --part, --process and --user pick entries.
    void journal_prints_json_lines()
    {
        const QString address = fresh_database();
        QCOMPARE(cli({ "server", "init", address }).code, 0);
        QVERIFY(
            cli({ "server", "push", QStringLiteral(TMU_TEST_DATA "/model/roundtrip.tmu"), address, "P" }).code
            == 0);
        // The edits go through a document bound to the team project, in this process, while the
        // journal is read by running the program. What is compared has therefore been through the
        // server.
        auto store = std::make_shared<tmu::DataStore>(QString());
        tmu::Document doc(store);
        const std::shared_ptr<TeamProject> tp = TeamProject::open_in(doc, address, QStringLiteral("P"));
        // A reference into the store, so it shows the project as it is at the time of use. The
        // factor and the part used below are copied out of it for that reason.
        const tmu::Proyecto &p = store->proyecto();

        // The space after \x01 matters: a hex escape takes every hex digit that follows, so
        // without it the e of "end" would become part of the character.
        const QString reason = QStringLiteral("Customer's \"rev C\" \\ drawing\nsecond line\t\x01 end");
        // The reason is set before the edit it belongs to and emptied after it. Entry 2 must carry
        // it and entry 3 must not.
        tp->set_reason(reason);
        const tmu::Factor f1 = p.factores[0];
        QVERIFY(
            doc.upsert_factor(f1.id, QStringLiteral("Say \"when\""), f1.descripcion, 7.0, f1.area_ids).ok());
        tp->set_reason(QString());
        QThread::msleep(20); // the entries' times apart, for --since
        // A copy, because the next line deletes the part, and its number is still needed to check
        // the journal afterwards.
        const tmu::NumeroParte part = p.partes[0];
        QVERIFY(doc.delete_part(part.id).ok());
        QThread::msleep(20);
        // With this the journal has four entries: 1 the publishing, 2 the factor, 3 the deleted
        // part, 4 the new resource.
        QVERIFY(doc.upsert_resource(QString(), QStringLiteral("Paint"), QString()).ok());

        const QList<QJsonObject> all = journal_lines(cli({ "server", "journal", address, "P" }));
        QCOMPARE(seqs(all), (QList<qint64> { 1, 2, 3, 4 }));
        QCOMPARE(all[0].value("edit").toString(), QStringLiteral("Publish Project"));
        const QJsonObject edit = all[1];
        QCOMPARE(edit.value("user").toString(), QStringLiteral("tmu_test"));
        // The edit's title contains the factor's name with its own quotes inside the title's
        // quotes; only the JSON around it escapes them.
        QCOMPARE(edit.value("edit").toString(), QStringLiteral("Edit Factor \"Say \"when\"\""));
        QCOMPARE(edit.value("reason").toString(), reason);
        QCOMPARE(all[2].value("reason").toString(), QString());
        const QJsonArray records = edit.value("records").toArray();
        // The factor edit touched one record, so the entry lists that one and no others.
        QCOMPARE(records.size(), 1);
        const QJsonObject rec = records[0].toObject();
        QCOMPARE(rec.value("kind").toString(), QStringLiteral("factor"));
        QCOMPARE(rec.value("id").toString(), f1.id);
        QCOMPARE(rec.value("label").toString(), QStringLiteral("Say \"when\""));
        QCOMPARE(rec.value("change").toString(), QStringLiteral("changed"));
        // The entry of the deletion still tells the part's number, although the part itself is no
        // longer in the project.
        const QJsonObject removed = all[2].value("records").toArray()[0].toObject();
        QCOMPARE(removed.value("kind").toString(), QStringLiteral("part"));
        QCOMPARE(removed.value("change").toString(), QStringLiteral("removed"));
        QCOMPARE(removed.value("number").toString(), part.numero);
        // UTC with its Z, near now.
        const QString time = all[2].value("time").toString();
        QVERIFY2(time.endsWith(u'Z'), qPrintable(time));
        const QDateTime at = QDateTime::fromString(time, Qt::ISODateWithMs);
        QVERIFY(at.isValid());
        // Five minutes of leeway: the time was stamped by the server and is compared with this
        // machine's clock.
        QVERIFY(qAbs(at.secsTo(QDateTime::currentDateTimeUtc())) < 300);

        // --since is "at or after": an entry's own time, as printed, finds it again; a time without a
        // zone is the local time of the machine that runs the command.
        QProcessEnvironment india = QProcessEnvironment::systemEnvironment();
        // In this form of TZ the sign is reversed: minus means east of Greenwich, so the program
        // runs at UTC+5:30. That matches the 5 * 3600 + 1800 = 19800 seconds used for the text
        // without a zone.
        india.insert(QStringLiteral("TZ"), QStringLiteral("IST-05:30"));
        const QString local
            = at.toOffsetFromUtc(5 * 3600 + 1800).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        // The same instant again, written three hours west of UTC. An entry made at 10:00Z is
        // asked for as 10:00Z, as 15:30 without a zone, and as 07:00-03:00.
        const QString offset = at.toOffsetFromUtc(-3 * 3600).toString(Qt::ISODateWithMs);
        // The three spellings name the time of entry 3, so each must give entry 3 itself and entry
        // 4 after it.
        for (const QString &since : { time, local, offset }) {
            const Run r = cli({ "server", "journal", address, "P", "--since", since }, india);
            QCOMPARE(seqs(journal_lines(r)), (QList<qint64> { 3, 4 }));
        }
        // A date without a time is accepted as well.
        QCOMPARE(seqs(journal_lines(cli({ "server", "journal", address, "P", "--since", "2000-01-01" }))),
            (QList<qint64> { 1, 2, 3, 4 }));
        // Nothing to show is a success: exit code 0 and no output, unlike an unknown project,
        // which fails below.
        const Run none = cli({ "server", "journal", address, "P", "--since", "2999-12-31T23:59Z" });
        QVERIFY2(none.code == 0 && none.out.isEmpty() && none.err.isEmpty(), none.err);

        // Runs the journal command with further options and gives the numbers of the entries that
        // came out.
        const auto picked = [&](const QStringList &options) {
            return seqs(journal_lines(cli(QStringList { "server", "journal", address, "P" } + options)));
        };
        QCOMPARE(picked({ "--part", part.numero }), (QList<qint64> { 3 }));
        QCOMPARE(picked({ "--part", "nowhere" }), (QList<qint64> {}));
        // Options given together must all hold. Entries 1 and 2 are by the same user but lie
        // before the time, so only 3 and 4 remain.
        QCOMPARE(picked({ "--user", "tmu_test", "--since", time }), (QList<qint64> { 3, 4 }));
        QCOMPARE(picked({ "--user", "ana" }), (QList<qint64> {}));
        // The reference forms name the project too.
        QCOMPARE(seqs(journal_lines(cli({ "server", "journal", format_team_reference({ address, "P" }) }))),
            (QList<qint64> { 1, 2, 3, 4 }));

        const Run missing = cli({ "server", "journal", address, "nowhere" });
        QCOMPARE(missing.code, 1);
        QCOMPARE(missing.err, QByteArray("There is no team project named \"nowhere\" on the server.\n"));
    }

    // A journal longer than one read of the command comes out whole, in order, each entry once.
    void journal_prints_a_long_journal_whole()
    {
        const QString address = fresh_database();
        QCOMPARE(cli({ "server", "init", address }).code, 0);
        QVERIFY(
            cli({ "server", "push", QStringLiteral(TMU_TEST_DATA "/model/roundtrip.tmu"), address, "P" }).code
            == 0);
        const PgConnection c = PgConnection::open(address);
        // Publishing made entry 1; this adds 2 to 2501 in one statement, far faster than 2500
        // edits. The project id comes from tmu.projects, which holds a single row here, so the
        // join with the series makes each number once.
        c.exec(
            "INSERT INTO tmu.journal (project_id, seq, edit) SELECT id, g, 'Note ' || g FROM tmu.projects, "
            "generate_series(2, 2501) g");
        QList<qint64> expected;
        for (qint64 s = 1; s <= 2501; ++s)
            expected << s;
        QCOMPARE(seqs(journal_lines(cli({ "server", "journal", address, "P" }))), expected);
        // The added rows were written under the test's own login, so the filter by user lets every
        // entry through and the filtered reading must be just as long and complete.
        QCOMPARE(
            seqs(journal_lines(cli({ "server", "journal", address, "P", "--user", "tmu_test" }))), expected);
    }

    // Fractions of a second in --since are a decimal fraction, cut (never rounded) to milliseconds.
    void journal_since_reads_fractions_of_a_second()
    {
        const QString address = fresh_database();
        QCOMPARE(cli({ "server", "init", address }).code, 0);
        QVERIFY(
            cli({ "server", "push", QStringLiteral(TMU_TEST_DATA "/model/roundtrip.tmu"), address, "P" }).code
            == 0);
        const PgConnection c = PgConnection::open(address);
        // Times the server would never stamp by itself: its stamp set aside for this.
        c.exec_script("ALTER TABLE tmu.journal DISABLE TRIGGER journal_stamp");
        // The three rows lie 125 ms apart: entry 2 at 10:00:00.000, entry 3 at .125 and entry 4 at
        // .250.
        c.exec("INSERT INTO tmu.journal (project_id, seq, edit, at) SELECT id, g, 'Note', "
               "'2027-01-02T10:00:00Z'::timestamptz + (g - 2) * interval '125 milliseconds' FROM "
               "tmu.projects, generate_series(2, 4) g");
        // The published entry is moved to the day before, so it lies ahead of every time asked for
        // below and never appears in the results.
        c.exec("UPDATE tmu.journal SET at = '2027-01-01T00:00:00Z' WHERE seq = 1");
        const auto since = [&](const char *time) {
            return seqs(journal_lines(cli({ "server", "journal", address, "P", "--since", time })));
        };
        // Exactly the time of entry 3, which must be included.
        QCOMPARE(since("2027-01-02T10:00:00.125Z"), (QList<qint64> { 3, 4 }));
        QCOMPARE(since("2027-01-02T10:00:00.12Z"), (QList<qint64> { 3, 4 })); // 120 ms, not 12
        // One digit means tenths: .2 is 200 ms, after entry 3 and before entry 4.
        QCOMPARE(since("2027-01-02T10:00:00.2Z"), QList<qint64> { 4 });
        // ISO 8601 allows a comma as the decimal sign; ,25 is 250 ms, the very time of entry 4.
        QCOMPARE(since("2027-01-02T10:00:00,25Z"), QList<qint64> { 4 });
        QCOMPARE(since("2027-01-02T10:00:00.2509Z"), QList<qint64> { 4 }); // cut to 250
        QCOMPARE(since("2027-01-02T10:00:00.2501Z"), QList<qint64> { 4 });
        // Cut to 251 ms, one past the last entry, so nothing is left.
        QCOMPARE(since("2027-01-02T10:00:00.2511Z"), QList<qint64> {});
        // 11:00 at an offset of one hour is 10:00Z, the time of entry 2.
        QCOMPARE(since("2027-01-02T11:00:00+01:00"), (QList<qint64> { 2, 3, 4 }));
        // A space may stand in place of the T. One millisecond past entry 2 is enough to leave it
        // out.
        QCOMPARE(since("2027-01-02 10:00:00.001Z"), (QList<qint64> { 3, 4 }));
    }

    void journal_refuses_a_bad_time_data()
    {
        // The rows go from text that is no date at all to values with one field out of range, and
        // to a good time with something after it.
        QTest::addColumn<QString>("since");
        QTest::newRow("words") << QStringLiteral("yesterday");
        QTest::newRow("empty") << QString();
        QTest::newRow("no such month") << QStringLiteral("2027-13-01");
        QTest::newRow("no such day") << QStringLiteral("2027-02-30");
        QTest::newRow("no such hour") << QStringLiteral("2027-01-02T25:00");
        QTest::newRow("zone out of range") << QStringLiteral("2027-01-02T10:42+24:00");
        // An offset belongs to a time of day, so a date alone may not carry one.
        QTest::newRow("zone without a time") << QStringLiteral("2027-01-02Z");
        QTest::newRow("text after it") << QStringLiteral("2027-01-02T10:42:05Z; DROP TABLE x");
    }

    // A TIME that is not ISO 8601 is a usage error that says what is taken, before anything connects.
    void journal_refuses_a_bad_time()
    {
        QFETCH(QString, since);
        const Run r = cli(
            { "server", "journal", "postgresql:///nowhere?host=%2Fnonexistent", "P", "--since", since });
        // Exit code 2 marks a usage error. The address leads to a socket folder that does not
        // exist, and an attempt to connect would have ended with 1, as in bad_address().
        QCOMPARE(r.code, 2);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.startsWith("--since takes an ISO 8601 date or date and time"), r.err);
        // The message repeats what was typed, so the user can see which argument is meant.
        QVERIFY2(r.err.contains(since.toUtf8()), r.err);
    }

    // Imports into a team project from several processes at once: each one journaled edit, none
    // lost, no part made twice (each process plans against what it read, and the server's check
    // sends the late ones back to plan again).
    void imports_from_many_processes_at_once()
    {
        const QString address = fresh_database();
        QCOMPARE(cli({ "server", "init", address }).code, 0);
        const QString ref = format_team_reference({ address, QStringLiteral("P") });
        QVERIFY(
            cli({ "server", "push", QStringLiteral(TMU_TEST_DATA "/model/roundtrip.tmu"), ref }).code == 0);
        const QString sheet = QStringLiteral(TMU_TEST_DATA "/parts/libreoffice_parts.xlsx");
        std::vector<std::unique_ptr<QProcess>> runs;
        // Started together and waited for afterwards, so that the four imports overlap.
        for (int i = 0; i < 4; ++i) {
            runs.push_back(std::make_unique<QProcess>());
            runs.back()->start(QStringLiteral(TMU_CLI), { "parts-import", ref, sheet });
        }
        for (auto &p : runs) {
            QVERIFY(p->waitForFinished(60000));
            QVERIFY2(p->exitCode() == 0, p->readAllStandardError());
        }
        QTemporaryDir dir;
        // The yardstick is a local copy of the same project into which the same sheet is imported
        // once.
        const QString once = dir.filePath(QStringLiteral("once.tmu")),
                      pulled = dir.filePath(QStringLiteral("p.tmu"));
        QVERIFY(QFile::copy(QStringLiteral(TMU_TEST_DATA "/model/roundtrip.tmu"), once));
        // QFile::copy() takes over the permissions of the fixture, which may be read-only, and the
        // import must write to the copy.
        QFile::setPermissions(once, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(cli({ "parts-import", once, sheet }).code, 0);
        QCOMPARE(cli({ "server", "pull", ref, pulled }).code, 0);
        // A part is reduced to number, revision and description. Ids are left out of the
        // comparison; the order of the parts is not, since the lists are compared item by item.
        const auto parts_of = [](const QString &path) {
            tmu::Proyecto p;
            tmu::read_project_file(path, p);
            QStringList keys;
            for (const tmu::NumeroParte &n : p.partes)
                keys << n.numero + u'/' + n.revision + u'/' + n.descripcion;
            return keys;
        };
        QCOMPARE(parts_of(pulled), parts_of(once));
        const PgConnection c = PgConnection::open(address);
        // Four runs, all of them successful, leave a single import entry. A run that planned again
        // after another had finished found the parts already there and had nothing to record.
        QCOMPARE(c.exec("SELECT count(*) FROM tmu.journal WHERE edit = 'Import Part Numbers'").text(0, 0),
            QStringLiteral("1"));
    }

    // A client killed at any moment of its edit leaves all of the edit or none of it.
    void a_client_killed_mid_edit_leaves_no_half_edit()
    {
        const QString address = fresh_database();
        QCOMPARE(cli({ "server", "init", address }).code, 0);
        const QString sheet = QStringLiteral(TMU_TEST_DATA "/parts/libreoffice_parts.xlsx");
        const PgConnection c = PgConnection::open(address);
        // The import takes some 20 ms: killed before, during and after it.
        for (int delay = 0; delay <= 30; delay += 3) {
            const QString name = QStringLiteral("P%1").arg(delay);
            const QString ref = format_team_reference({ address, name });
            QVERIFY(cli({ "server", "push", QStringLiteral(TMU_TEST_DATA "/model/roundtrip.tmu"), ref }).code
                == 0);
            QProcess p;
            p.start(QStringLiteral(TMU_CLI), { "parts-import", ref, sheet });
            // The delay counts from the moment the process runs, not from the request to start it.
            QVERIFY(p.waitForStarted());
            QThread::msleep(ulong(delay));
            // kill() ends the process at once and gives it no chance to tidy up, so whatever keeps
            // the project whole has to be the server's transaction.
            p.kill();
            p.waitForFinished();
            // Both counts come from one statement and so from one snapshot. A commit that lands
            // while the test is looking cannot show its journal entry without its records.
            const PgResult r
                = c.exec("SELECT (SELECT count(*) FROM tmu.journal j WHERE j.project_id = p.id), "
                         "(SELECT count(*) FROM tmu.records r WHERE r.project_id = p.id AND "
                         "r.member_pos = 1 AND r.body IS NOT NULL) FROM tmu.projects p WHERE name = $1",
                    { name });
            const QString state = r.text(0, 0) + u'/' + r.text(0, 1);
            // Published with one part; the import adds four more in one step, or nothing.
            QVERIFY2(state == QLatin1String("1/1") || state == QLatin1String("2/5"), qPrintable(state));
        }
    }

    // The cluster lets anyone in without one, so a password that got through would go unnoticed:
    // it is refused before any connection, and never repeated.
    void link_with_password_is_refused()
    {
        const QString address = fresh_database();
        QCOMPARE(cli({ "server", "init", address }).code, 0);
        QCOMPARE(cli({ "server", "push", QStringLiteral(TMU_TEST_DATA "/model/roundtrip.tmu"), address, "p" })
                     .code,
            0);
        // The password is put into the user part of the address that otherwise works, so the
        // refusal can be due to nothing else in it.
        QString with_password = address;
        with_password.replace(QLatin1String("://tmu_test@"), QLatin1String("://tmu_test:s3cret@"));
        // Fails if the address no longer has the expected user part, in which case the replacement
        // would have put in no password at all.
        QVERIFY(with_password != address);
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("p.tmulink"));
        QFile f(link);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The link file is written by hand, because "server link" refuses such an address itself,
        // as the last of the commands below shows.
        f.write(QStringLiteral("{\"server\": \"%1\", \"project\": \"p\"}").arg(with_password).toUtf8());
        f.close();
        // The password arrives by a link file, by a reference on the command line, by a link given
        // to pull, and as the address of a link to be made.
        for (const QStringList &args :
            QList<QStringList> { { "check", link }, { "check", with_password + "#p" },
                { "server", "pull", link, dir.filePath(QStringLiteral("out.tmu")) },
                { "server", "link", with_password, "p", dir.filePath(QStringLiteral("new.tmulink")) } }) {
            const Run r = cli(args);
            QCOMPARE(r.code, 1);
            QVERIFY2(r.err.contains(" holds a password, which the program never keeps."), r.err);
            QVERIFY2(!r.err.contains("s3cret") && !r.out.contains("s3cret"), r.err + r.out);
        }
        // Neither the pulled project nor the new link may exist after the refusals.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("out.tmu"))));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("new.tmulink"))));
    }

    // Over TCP the cluster speaks only TLS: what each sslmode gets, and the servers it must refuse.
    // "%CA%" stands for the cluster's root certificate, "%OTHER%" for one that did not sign it.
    void tls_connections_data()
    {
        // Rows with an empty refusal must connect and reach the given protection. The others must
        // fail with a message that contains each of the listed pieces.
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("tls");
        QTest::addColumn<QStringList>("refusal");
        // Fills the protection column of the rows that must not connect; the test does not look at
        // it there.
        const int none = -1;
        const QString unverified = QStringLiteral("could not be verified, so nothing was sent to it: ");
        QTest::newRow("verify-full") << "sslmode=verify-full&sslrootcert=%CA%"
                                     << int(PgConnection::Tls::Verified) << QStringList();
        // verify-ca checks who signed the certificate but not the host name, so it has a state of
        // its own below full verification.
        QTest::newRow("verify-ca") << "sslmode=verify-ca&sslrootcert=%CA%"
                                   << int(PgConnection::Tls::CaVerified) << QStringList();
        // No root certificate is named here, so the connection is encrypted and the server's
        // identity is not checked.
        QTest::newRow("require") << "sslmode=require" << int(PgConnection::Tls::Encrypted) << QStringList();
        // The certificate names localhost and 127.0.0.1; the address names another host.
        QTest::newRow("wrong host name")
            << "sslmode=verify-full&sslrootcert=%CA%&host=elsewhere.invalid&hostaddr=127.0.0.1" << none
            << QStringList { unverified,
                   "server certificate for \"localhost\" (and 1 other name) does not match host name "
                   "\"elsewhere.invalid\"" };
        // The server is the same; only the root certificate it is measured against is one that did
        // not sign its certificate.
        QTest::newRow("unknown root") << "sslmode=verify-full&sslrootcert=%OTHER%" << none
                                      << QStringList { unverified, "certificate verify failed" };
        QTest::newRow("missing root file")
            << "sslmode=verify-full&sslrootcert=nowhere%2Froot.crt" << none
            << QStringList { "The root certificate file nowhere/root.crt that the server address ",
                   "does not exist, so the server cannot be verified; nothing was sent to it." };
        // The server itself refuses a connection without TLS.
        QTest::newRow("no TLS") << "sslmode=disable" << none
                                << QStringList { "Could not reach the server at ", "no encryption" };
    }

    void tls_connections()
    {
        QFETCH(QString, query);
        QFETCH(int, tls);
        QFETCH(QStringList, refusal);
        // Only an external cluster is reached over TCP; the test's own one has no TLS to speak of.
        if (!cluster.external())
            QSKIP("the cluster listens on a Unix socket only");
        // The paths are known only once the cluster is there, so the rows carry marks that are
        // filled in here, before the address is built.
        query.replace(QLatin1String("%CA%"), cluster.ca_file());
        query.replace(QLatin1String("%OTHER%"), cluster.other_ca_file());
        const QString address = cluster.address(QStringLiteral("postgres"), query);
        if (refusal.isEmpty()) {
            const PgConnection c = PgConnection::open(address);
            // Compared as int because the table column holds an int.
            QCOMPARE(int(c.tls_state()), tls);
            QVERIFY(!c.over_local_socket());
            // Asks the server as well: its own record of this very connection must say that TLS is
            // in use.
            QCOMPARE(c.exec("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()").text(0, 0),
                QStringLiteral("t"));
            return;
        }
        // A refused server must raise a TeamError from open() itself, so no caller gets hold of a
        // connection that failed its check.
        try {
            PgConnection::open(address);
            QFAIL("connected");
        } catch (const TeamError &e) {
            for (const QString &part : refusal)
                QVERIFY2(e.text().contains(part), qPrintable(e.text()));
        }
    }

    void a_unix_socket_connection_is_plain()
    {
        // The counterpart of tls_connections(): for a given cluster one of the two is skipped.
        if (cluster.external())
            QSKIP("the cluster listens on TCP only");
        const PgConnection c = PgConnection::open(cluster.address());
        QCOMPARE(c.tls_state(), PgConnection::Tls::Plain);
        QVERIFY(c.over_local_socket());
    }

    // The team project tells how its connection is protected, also after it reconnected.
    void a_team_project_tells_its_protection()
    {
        const QString address = fresh_database();
        QCOMPARE(cli({ "server", "init", address }).code, 0);
        QCOMPARE(cli({ "server", "push", QStringLiteral(TMU_TEST_DATA "/model/roundtrip.tmu"), address, "p" })
                     .code,
            0);
        tmu::Document doc(std::make_shared<tmu::DataStore>(QString()));
        const std::shared_ptr<TeamProject> tp = TeamProject::open_in(doc, address, QStringLiteral("p"));
        // The expected state depends on how the cluster is reached: full verification over TCP,
        // plain over the local socket.
        const auto expected = cluster.external() ? PgConnection::Tls::Verified : PgConnection::Tls::Plain;
        QCOMPARE(tp->tls_state(), expected);
        QCOMPARE(tp->over_local_socket(), !cluster.external());
        // The old connection is dropped on purpose so that the state after reconnect_now()
        // describes a new one. Being connected is checked first, as the protection of a lost
        // connection would prove nothing.
        tp->drop_connection_for_test();
        tp->reconnect_now();
        QCOMPARE(tp->state(), TeamProject::State::Connected);
        QCOMPARE(tp->tls_state(), expected);
    }

    // Logins with a password (the cluster asks members of tmu_scram for one, by SCRAM).
    void a_password_login_over_tls()
    {
        if (!cluster.external())
            QSKIP("the Unix socket cluster trusts every login");
        // CREATE ROLE has no IF NOT EXISTS, hence the block that looks first. The role belongs to
        // the cluster and may be there from an earlier run.
        QVERIFY(
            cluster.sql(QStringLiteral("DO $$BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = "
                                       "'tmu_scram') THEN CREATE ROLE tmu_scram NOLOGIN; END IF; END$$")));
        QVERIFY(
            cluster.login_role(QStringLiteral("ann"), QStringLiteral("tmu_scram"), QStringLiteral("pw 1")));
        // Only the user in the address changes; host, database and TLS settings stay as they are
        // for the other tests.
        QString as_ann = cluster.address();
        as_ann.replace(QLatin1String("://tmu_test@"), QLatin1String("://ann@"));
        // A missing password has an exception type of its own, so a caller can ask for one and try
        // again instead of reporting a failure.
        QVERIFY_THROWS_EXCEPTION(PasswordNeeded, PgConnection::open(as_ann));
        // The password travels as a separate argument and never as part of the address. The
        // server's current_user proves whose login it became.
        QCOMPARE(PgConnection::open(as_ann, QStringLiteral("pw 1")).exec("SELECT current_user").text(0, 0),
            QStringLiteral("ann"));
        // A wrong password comes back as an error carrying the server's own words.
        try {
            PgConnection::open(as_ann, QStringLiteral("wrong"));
            QFAIL("connected");
        } catch (const TeamError &e) {
            QVERIFY2(
                e.text().contains(QLatin1String("password authentication failed")), qPrintable(e.text()));
        }
    }

    void bad_address_data()
    {
        // Each row holds an address and the beginning of the message it must lead to.
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("said");
        // No server on the socket folder: refused at once, not after a network timeout.
        QTest::newRow("no server") << QStringLiteral("postgresql://u@/db?host=%2Fnonexistent%2Fdir")
                                   << QStringLiteral(
                                          "Could not reach the server at postgresql://u@/db?host=");
        // A password in an address is refused before any connection, and not repeated.
        QTest::newRow("password in the user part")
            << QStringLiteral("postgresql://u:s3cret@/db?host=%2Fnonexistent%2Fdir")
            << QStringLiteral(
                   "The server address postgresql://u@/db?host=%2Fnonexistent%2Fdir holds a password");
        // The parameter is removed from the address shown, and the rest of the query stays
        // readable.
        QTest::newRow("password parameter")
            << QStringLiteral("postgresql://u@/db?host=%2Fnonexistent&password=s3cret")
            << QStringLiteral("The server address postgresql://u@/db?host=%2Fnonexistent holds a password");
        // A file path where an address belongs is named as such instead of being tried.
        QTest::newRow("not an address")
            << QStringLiteral("/tmp/project.tmu")
            << QStringLiteral("The server address /tmp/project.tmu is not a postgresql:// address.");
        QTest::newRow("unknown parameter")
            << QStringLiteral("postgresql://u@/db?colour=red")
            << QStringLiteral("The server address postgresql://u@/db?colour=red could not be read:");
        // The message lists the accepted values. "verify" is close to two of them, and taking it
        // for either would be a guess about how much protection was wanted.
        QTest::newRow("unknown sslmode")
            << QStringLiteral("postgresql://u@/db?host=%2Fnonexistent&sslmode=verify")
            << QStringLiteral("The server address postgresql://u@/db?host=%2Fnonexistent&sslmode=verify asks "
                              "for sslmode \"verify\", which is not one of disable, allow, prefer, require, "
                              "verify-ca, verify-full.");
        // The missing file is reported before any connection is tried, as the end of the message
        // says.
        QTest::newRow("missing root certificate")
            << QStringLiteral(
                   "postgresql://u@127.0.0.1/db?sslmode=verify-full&sslrootcert=%2Fnowhere%2Froot.crt")
            << QStringLiteral(
                   "The root certificate file /nowhere/root.crt that the server address "
                   "postgresql://u@127.0.0.1/db?sslmode=verify-full&sslrootcert=%2Fnowhere%2Froot.crt "
                   "names (sslrootcert) does not exist, so the server cannot be verified; nothing "
                   "was sent to it.");
        // A documentation address, routed nowhere: refused or timed out within the address's timeout.
        QTest::newRow("unreachable host")
            << QStringLiteral("postgresql://u@192.0.2.1/db")
            << QStringLiteral("Could not reach the server at "
                              "postgresql://u@192.0.2.1/db: connection to server at "
                              "\"192.0.2.1\", port 5432 failed: ");
    }

    void bad_address()
    {
        QFETCH(QString, address);
        QFETCH(QString, said);
        QElapsedTimer t;
        t.start();
        const Run r = cli({ "server", "list", address });
        QCOMPARE(r.code, 1);
        // Only the start is compared; the rest may hold details from the system that differ
        // between machines.
        QVERIFY2(r.err.startsWith(said.toUtf8()), r.err);
        QVERIFY2(!r.err.contains("s3cret"), r.err); // the password is never shown
        QVERIFY(r.out.isEmpty());
    }

    // The line the password file gets for a connection, among the lines already there.
    void password_file_lines_data()
    {
        // Each row gives the password file before, the host and password to remember, and the file
        // expected afterwards. Lines have the form host:port:database:user:password.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("new file") << QByteArray() << "db.plant"
                                  << "pw" << QByteArray("db.plant:5432:tmu:ann:pw\n");
        // The comment and the other lines keep their places, and the last line, which had no line
        // break, still has none.
        QTest::newRow("replaced where it stands, the rest kept")
            << QByteArray("# plant servers\nother:5432:*:bob:x\ndb.plant:5432:tmu:ann:old\nlast:1:d:u:p")
            << "db.plant"
            << "new"
            << QByteArray("# plant servers\nother:5432:*:bob:x\ndb.plant:5432:tmu:ann:new\nlast:1:d:u:p");
        // The first line differs in the user and the second in the port, so neither is replaced.
        // The file did not end with a line break, so one has to be added before the new line.
        QTest::newRow("another login or port is another line")
            << QByteArray("db.plant:5432:tmu:bob:x\ndb.plant:5433:tmu:ann:y") << "db.plant"
            << "pw"
            << QByteArray("db.plant:5432:tmu:bob:x\ndb.plant:5433:tmu:ann:y\ndb.plant:5432:tmu:ann:pw\n");
        // libpq takes the first line that fits: a new line after a wildcard one would never be read.
        QTest::newRow("before a wildcard line that fits")
            << QByteArray("a:1:b:c:d\n*:*:*:ann:old\n") << "db.plant"
            << "pw" << QByteArray("a:1:b:c:d\ndb.plant:5432:tmu:ann:pw\n*:*:*:ann:old\n");
        // The first line writes the host with a needless backslash before the slash, yet it means
        // /run:x once unescaped, so it is the one replaced. The second fits too but stays, as
        // libpq would never get to it. The password p:w\1 is written as p\:w\\1.
        QTest::newRow("colons and backslashes escaped, an escaped line replaced")
            << QByteArray("\\/run\\:x:5432:tmu:ann:old\n/run\\:x:5432:tmu:ann:old\n") << "/run:x"
            << "p:w\\1" << QByteArray("/run\\:x:5432:tmu:ann:p\\:w\\\\1\n/run\\:x:5432:tmu:ann:old\n");
        // The new line takes the line ending its predecessor had.
        QTest::newRow("Windows line ends kept")
            << QByteArray("a:1:b:c:d\r\ndb.plant:5432:tmu:ann:old\r\n") << "db.plant"
            << "pw" << QByteArray("a:1:b:c:d\r\ndb.plant:5432:tmu:ann:pw\r\n");
    }

    void password_file_lines()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, host);
        QFETCH(QString, password);
        QFETCH(QByteArray, written);
        // Port, database and user are the same for all rows; only the host comes from the table.
        // These four together decide whether a line is the one to replace.
        const PgConnection::PasswordKey key { host, QStringLiteral("5432"), QStringLiteral("tmu"),
            QStringLiteral("ann") };
        QCOMPARE(with_password_line(file, key, password), written);
    }

    // A remembered password is one libpq finds: the next connection asks for none.
    void a_remembered_password_is_found_by_libpq()
    {
        // The test points libpq to a password file in a temporary folder. The connections are
        // opened in this process, so changing this process's environment is enough.
        QTemporaryDir home;
        // Kept for the guard below. qgetenv() gives a null array for a variable that is not set,
        // which is how an unset PGPASSFILE is told from an empty one.
        const QByteArray old_home = qgetenv("HOME"), old_file = qgetenv("PGPASSFILE");
#ifdef _WIN32
        // libpq's own place under the profile is not the test's to write.
        qputenv("PGPASSFILE", home.filePath(QStringLiteral("postgresql/pgpass.conf")).toLocal8Bit());
#else
        // libpq looks for .pgpass under HOME, but PGPASSFILE takes precedence over that and so has
        // to be removed.
        qputenv("HOME", home.path().toLocal8Bit());
        qunsetenv("PGPASSFILE");
#endif
        // The guard runs however the test ends, also when a failed check returns early, so later
        // tests see the environment as it was.
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", old_home);
            if (old_file.isNull())
                qunsetenv("PGPASSFILE");
            else
                qputenv("PGPASSFILE", old_file);
        });
        // Of no group: made here, once for the cluster.
        QVERIFY(cluster.sql(
            QStringLiteral("DO $$BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'remy') "
                           "THEN CREATE ROLE remy LOGIN; END IF; END$$; ALTER ROLE remy PASSWORD 'old'")));
        // Until now the cluster let this login in without a password; from here on it must ask for
        // one.
        QVERIFY(cluster.ask_password_of(QStringLiteral("remy")));
        QString at = cluster.address();
        at.replace(QLatin1String("://tmu_test@"), QLatin1String("://remy@"));
        // The reload reaches the server a moment later.
        bool asked = false;
        // While open() succeeds the old rule is still in force. The loop tries up to 250 times
        // with 20 ms between, about five seconds, and ends at the first demand for a password.
        for (int i = 0; i < 250 && !asked; ++i) {
            try {
                PgConnection::open(at);
                QThread::msleep(20);
            } catch (const PasswordNeeded &) {
                asked = true;
            }
        }
        QVERIFY(asked);
        // The password is remembered together with a connection that was opened with it, so it is
        // known to work, and the connection tells which host, port, database and user the line is
        // for.
        remember_password(PgConnection::open(at, QStringLiteral("old")), QStringLiteral("old"));
        // Changed on the server and remembered again: the line is replaced, not added.
        QVERIFY(cluster.sql(QStringLiteral("ALTER ROLE remy PASSWORD 'n:e\\w'")));
        // The new password holds both characters the file format escapes, a colon and a backslash.
        remember_password(PgConnection::open(at, QStringLiteral("n:e\\w")), QStringLiteral("n:e\\w"));
#ifdef _WIN32
        QCOMPARE(password_file_path(), home.filePath(QStringLiteral("postgresql/pgpass.conf")));
#else
        QCOMPARE(password_file_path(), home.filePath(QStringLiteral(".pgpass")));
#endif
        QFile f(password_file_path());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        // One line break means one line: the entry for the old password was replaced.
        QCOMPARE(text.count('\n'), 1);
        // In the file the password n:e\w stands as n\:e\\w.
        QVERIFY2(text.endsWith(":remy:n\\:e\\\\w\n"), text);
#ifndef _WIN32
        // libpq ignores a password file others may read.
        QCOMPARE(
            f.permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ReadOwner | QFile::WriteOwner),
            QFileDevice::Permissions());
#endif
        // No password is passed here, and the server is known to demand one, so this login can
        // only succeed if libpq found the line and unescaped it correctly.
        QCOMPARE(PgConnection::open(at).exec("SELECT current_user").text(0, 0), QStringLiteral("remy"));
    }

    void shown_address_strips_passwords_data()
    {
        // Pairs of an address and the form of it that may be shown to the user.
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("shown");
        QTest::newRow("user part") << "postgresql://ann:pw@db.plant:5432/tmu?sslmode=require"
                                   << "postgresql://ann@db.plant:5432/tmu?sslmode=require";
        // The password is the first parameter here, so the one after it must move up behind the
        // question mark.
        QTest::newRow("parameter") << "postgresql://db.plant/tmu?password=pw&sslmode=verify-full"
                                   << "postgresql://db.plant/tmu?sslmode=verify-full";
        // An address without a password comes back unchanged, percent encoding included.
        QTest::newRow("none") << "postgresql://ann@/tmu?host=%2Ftmp"
                              << "postgresql://ann@/tmu?host=%2Ftmp";
    }

    void shown_address_strips_passwords()
    {
        QFETCH(QString, address);
        QFETCH(QString, shown);
        QCOMPARE(shown_address(address), shown);
    }
};

// The main function made here sets up an application without a GUI, so no display is needed. The
// moc file is included below because a class with Q_OBJECT is declared in this source file and not
// in a header.
QTEST_GUILESS_MAIN(TestTeam)
#include "test_team.moc"
