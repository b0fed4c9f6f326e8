// Several documents on one team project, against a real database cluster of the test's own.
#include "support/pg_cluster.h"
#include "support/records_builder.h"
#include "support/team_client.h"
#include "support/team_soak.h"
#include "team/team_project.h"
#include "team/team_server.h"

#include "model/project_file.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <functional>
#include <thread>

using namespace tmu;
using namespace tmu::team;

namespace {

using Client = tmu::test::TeamClient;
using tmu::test::form_of;
using tmu::test::line_form_of;

// Collects the four values by which set_labor finds a labor record. The record's own id is not
// among them, though change events name the record by it, so a test needs both: this key to make
// the edit and t.id to check the event.
LaborKey key_of(const TiempoCiclo &t)
{
    return LaborKey { t.area_id, t.var_id, t.var_nombre, t.variante };
}

// What pull gave right after each journal entry, to hold pull_project_at to.
struct PullsByEntry {
    // Held by reference, so the connection must outlive this struct; the tests declare it first.
    const PgConnection &c;
    // The key is the journal sequence number and the value the raw text of the pull. A QMap keeps
    // its keys sorted, so lastKey() is the newest entry recorded.
    QMap<qint64, QByteArray> then;
    void record()
    {
        // The number and the state are read by two separate statements, so no edit may land
        // between them. The tests keep to this by calling record from their own thread, right
        // after an edit has returned. The number is taken from the first row without naming a
        // project, which works because fresh_project puts just one in the database.
        then.insert(c.exec("SELECT seq FROM tmu.projects").text(0, 0).toLongLong(),
            pull_project(c, QStringLiteral("P")));
    }
    // Every entry recorded, one each, and the state at each exactly what pull gave then.
    void expect_exact() const
    {
        // Entries are numbered from 1 without gaps, so the highest number equals the count when
        // none was missed. Had a test forgotten record after its third entry, the keys 1, 2 and 4
        // would give 4 against a size of 3.
        QCOMPARE(then.lastKey(), qint64(then.size()));
        for (auto it = then.cbegin(); it != then.cend(); ++it)
            QVERIFY2(pull_project_at(c, QStringLiteral("P"), it.key()) == it.value(),
                qPrintable(QStringLiteral("at entry %1").arg(it.key())));
    }
};

} // namespace

class TestTeamLive : public QObject {
    Q_OBJECT
    PgCluster cluster;
    // Counts up for the whole run and is never set back, because the databases of earlier tests
    // are still in the cluster and CREATE DATABASE fails on a name already taken.
    int next_db = 0;
    // The database of the running test. pulled() connects to whatever this names, so a test that
    // makes its database without fresh_project must set it too if it uses pulled().
    QString address;

    // A fresh database holding the worked example (or another fixture) as team project "P".
    void fresh_project(const QString &fixture = QStringLiteral(TMU_TEST_DATA "/model/roundtrip.tmu"))
    {
        const QString db = QStringLiteral("live%1").arg(++next_db);
        QVERIFY(cluster.sql(QStringLiteral("CREATE DATABASE %1").arg(db)));
        address = cluster.address(db);
        const PgConnection c = PgConnection::open(address);
        // The server's tables have to exist before the push. The push is journaled as entry 1,
        // "Publish Project", so the first edit a test makes is entry 2; the sequence numbers
        // expected further down count on that.
        init_server(c);
        Proyecto p;
        read_project_file(fixture, p);
        push_project(c, QStringLiteral("P"), p);
    }

    // The line tests need this fixture, which holds five lines, among them "Pair", "Mixed", "Free"
    // and "Apart"; the default one has none.
    static QString lines_fixture() { return QStringLiteral(TMU_TEST_DATA "/balance/line.tmu"); }

    // For waiting until a line appears or goes. line_named would not do there, since it fails the
    // test the first time the name is missing.
    static bool has_line(const Proyecto &p, const QString &name)
    {
        return std::any_of(
            p.lineas.begin(), p.lineas.end(), [&](const Linea &l) { return l.nombre == name; });
    }
    // Gives a reference into p, so it is good only until p's lines change; callers that need the
    // line after an edit copy it or turn it into a form.
    static const Linea &line_named(const Proyecto &p, const QString &name)
    {
        const auto it = std::find_if(
            p.lineas.begin(), p.lineas.end(), [&](const Linea &l) { return l.nombre == name; });
        // On failure QVERIFY2 runs a plain return, which does not compile in a function that
        // returns a reference. The lambda takes that return: the failure is recorded, and the
        // function goes on to its own return below.
        [&] { QVERIFY2(it != p.lineas.end(), qPrintable(name)); }();
        // Static because a reference to it is handed out; a local one would be gone by the time
        // the caller reads it.
        static const Linea none;
        return it == p.lineas.end() ? none : *it;
    }

    // The project as a fresh pull from the server gives it, written as the autosave writes.
    QByteArray pulled() const
    {
        // A connection of its own, so that the answer owes nothing to the state of a client under
        // test. The pulled text is read into a project and written again because it is compared
        // byte for byte with a client's text(), and the two agree only when written the same way.
        const PgConnection c = PgConnection::open(address);
        Proyecto p;
        read_project_json(pull_project(c, QStringLiteral("P")), p);
        return write_project_json(p);
    }

private slots:
    void initTestCase() { PG_CLUSTER_REQUIRE(cluster); }
    void cleanupTestCase() { cluster.stop(); }

    void an_edit_reaches_the_other_document_as_change_events()
    {
        fresh_project();
        Client a(address, "P"), b(address, "P");
        QCOMPARE(a.text(), pulled());
        // Attached before the edit, so that the count below covers every signal the edit causes in
        // b.
        QSignalSpy told(&b.doc, &Document::records_changed);
        const TiempoCiclo t = a.p().tiempos_ciclo[0];
        // 12.5 has an exact binary form, so the plain == in the wait below can be relied on.
        QVERIFY(a.doc.set_labor(key_of(t), 12.5).ok());
        QVERIFY(b.until([&] { return b.p().tiempos_ciclo[0].labor_directo.value() == 12.5; }));
        QCOMPARE(told.count(), 1);
        const auto changes = told.first().first().value<ChangeSet>();
        // The edit has to arrive as a named event for one record, not as a notice that everything
        // may have changed, which would also make the texts equal.
        QVERIFY(!changes.everything());
        QCOMPARE(changes.events().size(), std::size_t(1));
        QCOMPARE(changes.events()[0], (ChangeEvent { RecordKind::LaborRecord, Change::Changed, t.id }));
        QCOMPARE(b.text(), a.text());
        QCOMPARE(a.text(), pulled());
        // An accepted edit is already on the server, so nothing is left to save.
        QVERIFY(!a.doc.is_dirty());
    }

    // A statement of this client's own (the History view's journal read) takes in another
    // engineer's notice with its answer; the socket then no longer shows it, and the edit must
    // reach the document all the same, through the event loop alone.
    void a_notice_read_with_an_own_statement_still_arrives()
    {
        fresh_project();
        Client a(address, "P"), b(address, "P");
        QVERIFY(b.doc.upsert_resource(QString(), QStringLiteral("Paint"), QString()).ok());
        QThread::msleep(300); // the notice is on a's socket by now, unread
        // The answer holds at least the publish and b's edit, so it cannot be empty. What matters
        // is the side effect: running the statement also reads the waiting notice off the socket.
        QVERIFY(!a.tp->journal(JournalQuery {}).empty());
        const auto has_paint = [&] {
            return std::any_of(a.p().recursos.begin(), a.p().recursos.end(),
                [](const Recurso &r) { return r.nombre == QLatin1String("Paint"); });
        };
        // QTRY_VERIFY turns the event loop until the condition holds or its time runs out. The
        // condition looks only at a's document and the test makes no further call on a's project,
        // so the resource can arrive only through the event loop.
        QTRY_VERIFY(has_paint());
        QCOMPARE(a.text(), b.text());
    }

    void conflicting_edits_one_lands_the_other_is_told_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << QStringLiteral("Assembly line");
        // Every value a bound parameter: text that would break SQL glued together stays text.
        QTest::newRow("quotes and SQL") << QStringLiteral("O'Brien \"\\\" '); DROP TABLE tmu.records; --");
    }

    void conflicting_edits_one_lands_the_other_is_told()
    {
        QFETCH(QString, name);
        fresh_project();
        Client a(address, "P"), b(address, "P");
        // Kept from before a's edit because the refusal names the process as b still knew it, not
        // by its new name.
        const QString was = a.p().areas[0].nombre;
        ProcessForm fa = form_of(a.p().areas[0]);
        fa.nombre = name;
        QVERIFY(a.doc.upsert_process(fa).ok());
        // b has not heard of it yet: its edit of the same process is checked and refused.
        ProcessForm fb = form_of(b.p().areas[0]);
        fb.nombre = QStringLiteral("Mine");
        const EditResult r = b.doc.upsert_process(fb);
        QVERIFY(!r.ok());
        // The name is escaped so that any character in it with a meaning in a pattern is matched
        // as itself. The time varies from run to run, so only its form of two digits, a colon and
        // two digits is checked.
        const QRegularExpression text(
            QStringLiteral("^Process \"%1\" was changed by tmu_test at \\d\\d:\\d\\d; "
                           "your edit was not applied\\.$")
                .arg(QRegularExpression::escape(was)));
        QVERIFY2(text.match(r.refusal->text).hasMatch(), qPrintable(r.refusal->text));
        // b shows the version that won, and nothing of its own edit is anywhere.
        QCOMPARE(b.p().areas[0].nombre, name);
        // No b.until comes before these checks: the refused edit itself has to bring b up to the
        // version that won.
        QCOMPARE(b.text(), a.text());
        QCOMPARE(a.text(), pulled());

        // An edit of many records, one of them changed meanwhile: none of it lands.
        ProcessForm again = form_of(a.p().areas[0]);
        again.nombre = QStringLiteral("Again");
        QVERIFY(a.doc.upsert_process(again).ok());
        const QByteArray before = pulled();
        // Deleting a process also changes the records that refer to it. b's copy of the process is
        // out of date since "Again", and that one stale record must stop the whole delete; the
        // text pulled before it shows that none of the other changes slipped through.
        QVERIFY(!b.doc.delete_process(b.p().areas[0].id).ok());
        QCOMPARE(pulled(), before);
        // b has taken in "Again" with the refusal and has put back whatever its own delete had
        // touched.
        QCOMPARE(b.text(), before);
    }

    void edits_of_different_records_all_land()
    {
        fresh_project();
        Client a(address, "P"), b(address, "P");
        // Copies, not references, because the edits below change the list they come from.
        const Factor f1 = a.p().factores[0], f2 = a.p().factores[1];
        QVERIFY(a.doc.upsert_factor(f1.id, f1.nombre, f1.descripcion, 12.0, f1.area_ids).ok());
        // b is one entry behind here and is accepted all the same: the check goes by the records
        // an edit touches, not by whether the client has seen the newest entry.
        QVERIFY(b.doc.upsert_factor(f2.id, f2.nombre, f2.descripcion, 3.0, f2.area_ids).ok());
        // Both add a record at the end of the same list, and one moves a factor.
        QVERIFY(a.doc.upsert_resource(QString(), QStringLiteral("From a"), QString()).ok());
        QVERIFY(b.doc.upsert_resource(QString(), QStringLiteral("From b"), QString()).ok());
        QVERIFY(b.doc.move_factor(f2.id, -1).ok());
        // Taken once, after the last edit, as the fixed text both clients have to reach.
        const QByteArray server = pulled();
        QVERIFY(a.until([&] { return a.text() == server; }));
        QVERIFY(b.until([&] { return b.text() == server; }));
        // The move by -1 takes f2 from index 1 to index 0 and pushes f1 to index 1, where it still
        // has the 12.0 that a gave it. The resources are the fixture's two and the two added.
        QCOMPARE(a.p().factores[0].id, f2.id);
        QCOMPARE(a.p().factores[1].porcentaje.value(), 12.0);
        QCOMPARE(a.p().recursos.size(), std::size_t(4));
    }

    void an_edit_that_refers_to_a_record_deleted_meanwhile_is_refused()
    {
        fresh_project();
        Client a(address, "P"), b(address, "P");
        // A copy, because a's document drops the process in the next step while its id and name
        // are needed for the rest of the test.
        const Area gone = a.p().areas[1];
        QVERIFY(a.doc.delete_process(gone.id).ok());
        // b has not heard of it: its factor now applies to a process that is no more.
        const Factor f1 = b.p().factores[0];
        // The factor itself is unchanged since b read it, so its version passes. The refusal comes
        // from the process id in its list, which names a deleted record.
        const EditResult r = b.doc.upsert_factor(f1.id, f1.nombre, f1.descripcion, 5.0, { gone.id });
        QVERIFY(!r.ok());
        QVERIFY2(r.refusal->text.startsWith(
                     QStringLiteral("Process \"%1\" was deleted by tmu_test at ").arg(gone.nombre)),
            qPrintable(r.refusal->text));
        QCOMPARE(b.text(), pulled());
        QCOMPARE(a.text(), pulled());
    }

    void one_new_part_number_made_twice_lands_once()
    {
        fresh_project();
        Client a(address, "P"), b(address, "P");
        PartForm f;
        f.create = true;
        f.numero = QStringLiteral("N-1");
        f.revision = QStringLiteral("B");
        QVERIFY(a.doc.upsert_part(f).ok());
        f.numero = QStringLiteral("n-1 "); // the same number as the document compares them
        const EditResult r = b.doc.upsert_part(f);
        QVERIFY(!r.ok());
        // The text quotes the part that landed, spelled as a entered it, and not the "n-1 " that b
        // typed.
        QVERIFY2(
            r.refusal->text.startsWith(QStringLiteral("Part \"N-1  (Rev B)\" was added by tmu_test at ")),
            qPrintable(r.refusal->text));
        // The fixture's one part and the one that landed, which b holds as soon as it has been
        // refused.
        QCOMPARE(b.p().partes.size(), std::size_t(2));
        QCOMPARE(b.text(), pulled());
    }

    // Lines are records of their own list: their edits travel as line events, meet the same checks
    // (the version, the name, what they refer to) and undo as any edit does.
    void line_edits_are_shared_as_records_are()
    {
        fresh_project(lines_fixture());
        Client a(address, "P"), b(address, "P");
        QCOMPARE(a.p().lineas.size(), std::size_t(5));
        QCOMPARE(a.text(), pulled());
        // The id is kept because the line is deleted and brought back further down, and has to
        // return under the same id.
        const QString pair = line_named(a.p(), QStringLiteral("Pair")).id;

        QSignalSpy told(&b.doc, &Document::records_changed);
        // The form made from an existing line carries its id, so upsert_line changes that line
        // instead of adding one.
        LineForm f = line_form_of(line_named(a.p(), QStringLiteral("Pair")));
        f.demanda_dia = 321;
        QVERIFY(a.doc.upsert_line(f).ok());
        QVERIFY(b.until([&] { return line_named(b.p(), QStringLiteral("Pair")).demanda_dia == 321; }));
        QCOMPARE(told.count(), 1);
        const auto changes = told.first().first().value<ChangeSet>();
        QCOMPARE(changes.events().size(), std::size_t(1));
        QCOMPARE(changes.events()[0], (ChangeEvent { RecordKind::Line, Change::Changed, pair }));

        // b has not heard of a's next edit of the line: its own is refused and it shows a's.
        f.demanda_dia = 400;
        QVERIFY(a.doc.upsert_line(f).ok());
        // Filled from b's outdated line, so the form still holds a demand of 321 besides the new
        // turnos. Were it to land, it would silently set a's 400 back to 321, and that is why the
        // refusal covers the whole record even though the two engineers changed different fields.
        LineForm g = line_form_of(line_named(b.p(), QStringLiteral("Pair")));
        g.turnos = 3;
        const EditResult clash = b.doc.upsert_line(g);
        QVERIFY(!clash.ok());
        const QRegularExpression changed(QStringLiteral(
            "^Line \"Pair\" was changed by tmu_test at \\d\\d:\\d\\d; your edit was not applied\\.$"));
        QVERIFY2(changed.match(clash.refusal->text).hasMatch(), qPrintable(clash.refusal->text));
        QCOMPARE(line_named(b.p(), QStringLiteral("Pair")).demanda_dia, 400.0);
        QCOMPARE(b.text(), pulled());

        // One new name made twice, as the document compares names, lands once.
        LineForm n;
        // No id is given, so this adds a line. The second attempt differs only in case and a
        // trailing space, which the comparison of names ignores.
        n.nombre = QStringLiteral("Line 1");
        n.partes = { LineaParte { QStringLiteral("p1"), 1.0 } };
        n.demanda_dia = 100;
        QVERIFY(a.doc.upsert_line(n).ok());
        n.nombre = QStringLiteral("line 1 ");
        const EditResult twice = b.doc.upsert_line(n);
        QVERIFY(!twice.ok());
        QVERIFY2(twice.refusal->text.startsWith(QStringLiteral("Line \"Line 1\" was added by tmu_test at ")),
            qPrintable(twice.refusal->text));
        QCOMPARE(b.p().lineas.size(), std::size_t(6));

        // An undo gives the name back its guard: b, not caught up, may not take it meanwhile.
        QVERIFY(b.until([&] { return b.text() == a.text(); }));
        LineForm r = line_form_of(line_named(a.p(), QStringLiteral("Free")));
        r.nombre = QStringLiteral("Renamed");
        QVERIFY(a.doc.upsert_line(r).ok());
        QVERIFY(b.until([&] { return has_line(b.p(), QStringLiteral("Renamed")); }));
        // b has seen the rename but not this undo, so in its document the name "Free" is unused
        // and its own check lets the edit through. Only the check against the server can refuse
        // it.
        QCOMPARE(a.doc.undo(), QStringLiteral("Edit Line \"Renamed\""));
        LineForm take = line_form_of(line_named(b.p(), QStringLiteral("Apart")));
        take.nombre = QStringLiteral("Free");
        const EditResult taken = b.doc.upsert_line(take);
        QVERIFY(!taken.ok());
        QVERIFY2(taken.refusal->text.startsWith(QStringLiteral("Line \"Free\" was added by tmu_test at ")),
            qPrintable(taken.refusal->text));
        // The refusal has brought a's undo to b, so the line is back there under its old name.
        QCOMPARE(line_named(b.p(), QStringLiteral("Free")).nombre, QStringLiteral("Free"));
        QCOMPARE(a.doc.redo(), QStringLiteral("Edit Line \"Renamed\""));
        QVERIFY(a.doc.delete_line(pair).ok());
        QVERIFY(b.until([&] { return !has_line(b.p(), QStringLiteral("Pair")); }));
        QCOMPARE(a.doc.undo(), QStringLiteral("Delete Line \"Pair\""));
        QVERIFY(b.until([&] { return b.text() == a.text(); }));
        // The undo restores the position as well as the content; a line added again at the end
        // would have a different index.
        QCOMPARE(a.p().lineas[0].id, pair); // back in its place
        QCOMPARE(a.text(), pulled());

        const PgConnection c = PgConnection::open(address);
        JournalQuery newest;
        newest.newest_first = true;
        newest.limit = 1;
        // Newest first with a limit of 1 gives the latest entry alone. The undo of a delete is
        // journaled as an edit of its own, whose record counts as inserted, and the entry of the
        // delete stays as it was.
        const JournalEntry last = read_journal(c, QStringLiteral("P"), newest).front();
        QCOMPARE(last.edit, QStringLiteral("Undo Delete Line \"Pair\""));
        QCOMPARE(last.records.size(), std::size_t(1));
        QCOMPARE(last.records[0].kind, QStringLiteral("line"));
        QCOMPARE(last.records[0].label, QStringLiteral("Pair"));
        QCOMPARE(last.records[0].change, QStringLiteral("inserted"));
    }

    void a_line_edit_on_a_record_deleted_meanwhile_is_refused_once_data()
    {
        QTest::addColumn<bool>("part");
        QTest::addColumn<QString>("gone");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("told");
        // The last column is only the start of the refusal. The quote after P-2 is left open
        // because a part's label goes on with its revision.
        QTest::newRow("a part it builds")
            << true << QStringLiteral("p2") << QStringLiteral("Mixed") << QStringLiteral("Part \"P-2");
        QTest::newRow("a process its relations name")
            << false << QStringLiteral("a2") << QStringLiteral("Pair") << QStringLiteral("Process \"Pack\"");
    }

    // A line keeps parts and tasks that went, but a line edit made while another engineer deleted
    // one of them is refused once, so that the engineer sees the line as it is now before the edit
    // lands.
    void a_line_edit_on_a_record_deleted_meanwhile_is_refused_once()
    {
        QFETCH(bool, part);
        QFETCH(QString, gone);
        QFETCH(QString, line);
        QFETCH(QString, told);
        fresh_project(lines_fixture());
        Client a(address, "P"), b(address, "P");
        // Deleting the part or the process leaves the line's own record alone, so b's version of
        // the line is still current. The refusal below can therefore come only from what the line
        // refers to.
        QVERIFY(part ? a.doc.delete_part(gone).ok() : a.doc.delete_process(gone).ok());
        // A copy from before the refusal, against which the parts and relations are compared after
        // the edit has landed.
        const Linea before = line_named(b.p(), line);
        LineForm f = line_form_of(before);
        f.demanda_dia = 50;
        const EditResult r = b.doc.upsert_line(f);
        QVERIFY(!r.ok());
        QVERIFY2(r.refusal->text.startsWith(told)
                && r.refusal->text.contains(QStringLiteral(" was deleted by tmu_test at ")),
            qPrintable(r.refusal->text));
        QCOMPARE(b.text(), pulled());
        // Now that b knows, the same edit lands, and the line still names what went.
        QVERIFY(b.doc.upsert_line(f).ok());
        // Both lists are unchanged, so the line still names the deleted part or process; landing
        // the edit has not trimmed them.
        QCOMPARE(line_named(b.p(), line).partes, before.partes);
        QCOMPARE(line_named(b.p(), line).precedencias_extra, before.precedencias_extra);
        QVERIFY(a.until([&] { return a.text() == b.text(); }));
        QCOMPARE(b.text(), pulled());
    }

    // The project at every journal entry is what a pull gave right after it: records changed,
    // added, moved, removed and brought back, a first line added to a project without lines and
    // removed again, by two clients.
    void the_project_at_each_entry_is_what_pull_gave_then()
    {
        fresh_project();
        Client a(address, "P"), b(address, "P");
        const PgConnection c = PgConnection::open(address);
        PullsByEntry pulls { c, {} };
        const auto record = [&] { pulls.record(); };
        const QMap<qint64, QByteArray> &then = pulls.then;
        record();
        const Factor f1 = a.p().factores[0], f2 = a.p().factores[1];
        QVERIFY(a.doc.upsert_factor(f1.id, QStringLiteral("First"), f1.descripcion, 9.0, f1.area_ids).ok());
        record();
        QVERIFY(b.doc.upsert_resource(QString(), QStringLiteral("From b"), QString()).ok());
        record();
        // Two resources from the fixture and b's new one: a has caught up before it edits again.
        QVERIFY(a.until([&] { return a.p().recursos.size() == 3; }));
        QVERIFY(a.doc.move_factor(f2.id, -1).ok());
        record();
        LineForm line;
        line.nombre = QStringLiteral("Line 1");
        line.partes = { LineaParte { b.p().partes[0].id, 1.0 } };
        line.demanda_dia = 200;
        QVERIFY(b.doc.upsert_line(line).ok());
        record();
        // Once the move shows, b has taken in the entries up to it, and it goes on from there to
        // change the line it added.
        QVERIFY(b.until([&] { return b.p().factores[0].id == f2.id; }));
        line = line_form_of(b.p().lineas[0]);
        line.demanda_dia = 250;
        QVERIFY(b.doc.upsert_line(line).ok());
        record();
        // The delete takes along what refers to the process, and one record that a holds in an old
        // version would get all of it refused. So a first has to match b.
        QVERIFY(a.until([&] { return a.text() == b.text(); }));
        QVERIFY(a.doc.delete_process(a.p().areas[0].id).ok()); // and what refers to it
        record();
        // The expected name is read from b, which has taken in neither the delete nor the undo and
        // still shows the process. Reading it from a would depend on which side of the == is
        // evaluated first.
        QVERIFY(a.doc.undo() == QStringLiteral("Delete Process \"%1\"").arg(b.p().areas[0].nombre));
        record();
        QVERIFY(b.until([&] { return b.text() == a.text(); }));
        QVERIFY(b.doc.delete_line(line.id).ok());
        record();
        QVERIFY(a.doc.upsert_factor(f1.id, QStringLiteral("Last"), f1.descripcion, 1.0, f1.area_ids).ok());
        record();

        // The entries follow the calls of record: 1 the publish, 2 "First", 3 the resource, 4 the
        // move, 5 the line added, 6 the line changed, 7 the process deleted, 8 that undone, 9 the
        // line deleted, 10 "Last". The list of lines must therefore be there at 5 and absent at 1
        // and 9, before the first line came and after it went.
        QVERIFY(then.value(5).contains("\"lineas\":"));
        QVERIFY(!then.value(1).contains("\"lineas\":"));
        QVERIFY(!then.value(9).contains("\"lineas\":"));
        pulls.expect_exact();

        // Gives the text of the error, or an empty string if the pull succeeds, which then fails
        // the comparison with the expected message.
        const auto refused = [&](const QString &project, qint64 seq) {
            try {
                pull_project_at(c, project, seq);
            } catch (const TeamError &e) {
                return e.text();
            }
            return QString();
        };
        // The two numbers just outside the range, 0 and, with the ten entries above, 11.
        for (const qint64 seq : { qint64(0), then.lastKey() + 1 })
            QCOMPARE(refused(QStringLiteral("P"), seq),
                QStringLiteral(
                    "The team project \"P\" has no journal entry %1; its entries are numbered 1 to "
                    "%2.")
                    .arg(seq)
                    .arg(then.lastKey()));
        QCOMPARE(refused(QStringLiteral("Q"), 1),
            QStringLiteral("There is no team project named \"Q\" on the server."));
    }

    void undo_and_redo_are_new_edits_under_the_check()
    {
        fresh_project();
        Client a(address, "P"), b(address, "P");
        const Factor f1 = a.p().factores[0], f2 = a.p().factores[1];
        QVERIFY(a.doc.upsert_factor(f1.id, QStringLiteral("Mine"), f1.descripcion, 12.0, f1.area_ids).ok());
        // b waits for "Mine" so that its own edit of the same factor is based on the current
        // version and lands.
        QVERIFY(b.until([&] { return b.p().factores[0].nombre == QLatin1String("Mine"); }));
        QVERIFY(b.doc.upsert_factor(f1.id, QStringLiteral("Theirs"), f1.descripcion, 1.0, f1.area_ids).ok());
        QVERIFY(a.doc.can_undo());
        try {
            // undo returns the name of the edit it took back, so it reports a conflict by throwing
            // EditRefused instead of through an EditResult. Should it return normally, QFAIL ends
            // the test.
            a.doc.undo();
            QFAIL("an undo over someone else's change went through");
        } catch (const EditRefused &e) {
            QVERIFY2(e.text().startsWith(QStringLiteral("Factor \"Theirs\" was changed by tmu_test at ")),
                qPrintable(e.text()));
        }
        // Like a refused edit, the refused undo leaves the winning version in a's document.
        QCOMPARE(a.p().factores[0].nombre, QStringLiteral("Theirs"));

        QVERIFY(a.doc.upsert_resource(QString(), QStringLiteral("Added"), QString()).ok());
        QCOMPARE(a.doc.undo_name(), QStringLiteral("Add Resource \"Added\""));
        QCOMPARE(a.doc.undo(), QStringLiteral("Add Resource \"Added\""));
        QVERIFY(b.until([&] { return b.p().recursos.size() == 2; }));
        QCOMPARE(a.doc.redo(), QStringLiteral("Add Resource \"Added\""));
        QVERIFY(b.until([&] { return b.p().recursos.size() == 3; }));
        QCOMPARE(b.text(), pulled());
        QCOMPARE(a.text(), pulled());

        const PgConnection c = PgConnection::open(address);
        QStringList edits;
        for (const JournalEntry &e : read_journal(c, QStringLiteral("P"), {}))
            edits << e.edit;
        // The refused undo has left no entry: "Theirs" is followed directly by the added resource.
        // The undo and redo that landed are entries of their own, named after the edit they
        // concern.
        QCOMPARE(edits,
            QStringList({ "Publish Project", "Edit Factor \"Mine\"", "Edit Factor \"Theirs\"",
                "Add Resource \"Added\"", "Undo Add Resource \"Added\"", "Redo Add Resource \"Added\"" }));
    }

    // The routing export's settings are one record: shared as it changes, checked against what
    // the editor last saw, journaled, undone under the check, and put together at every entry.
    void routing_settings_are_shared_as_a_record()
    {
        fresh_project();
        Client a(address, "P"), b(address, "P");
        const PgConnection c = PgConnection::open(address);
        PullsByEntry pulls { c, {} };
        const auto record = [&] { pulls.record(); };
        const QMap<qint64, QByteArray> &then = pulls.then;
        record();
        QSignalSpy told(&b.doc, &Document::records_changed);
        RutasErp first;
        first.perfil = QStringLiteral("sap");
        first.unidad = QStringLiteral("hours");
        first.base = 100;
        // Work centers are kept by resource id, so the key has to be an id from this project.
        first.centros[a.p().recursos[0].id] = QStringLiteral("WC-1");
        QVERIFY(a.doc.set_routing_settings(first).ok());
        record();
        QVERIFY(b.until([&] { return b.p().rutas_erp.has_value(); }));
        QCOMPARE(b.p().rutas_erp, std::optional<RutasErp>(first));
        QCOMPARE(told.count(), 1);
        // The project had no settings before, so the first ones count as inserted. There is one
        // such record for a project, hence an id from a function instead of from the record.
        QCOMPARE(told.first().first().value<ChangeSet>().events(),
            (std::vector<ChangeEvent> {
                { RecordKind::RoutingSettings, Change::Inserted, routing_settings_id() } }));
        QCOMPARE(a.text(), pulled());
        QCOMPARE(b.text(), a.text());

        // b has not heard of a's change: its own is refused, and it shows what won.
        RutasErp second = first;
        second.unidad = QStringLiteral("minutes");
        QVERIFY(a.doc.set_routing_settings(second).ok());
        record();
        // Built on the first settings, which is what b still shows. The refusal names the record
        // by that older label, "hours per 100", although a has already changed it to minutes.
        RutasErp mine = first;
        mine.decimales = 2;
        const EditResult r = b.doc.set_routing_settings(mine);
        QVERIFY(!r.ok());
        const QRegularExpression text(QStringLiteral(
            "^Routing settings \"sap, hours per 100\" was changed by tmu_test at \\d\\d:\\d\\d; "
            "your edit was not applied\\.$"));
        QVERIFY2(text.match(r.refusal->text).hasMatch(), qPrintable(r.refusal->text));
        QCOMPARE(b.p().rutas_erp, std::optional<RutasErp>(second));
        QCOMPARE(b.text(), pulled());

        // An empty optional removes the record. It lands because the refusal above has brought b
        // up to date.
        QVERIFY(b.doc.set_routing_settings(std::nullopt).ok());
        record();
        QVERIFY(a.until([&] { return !a.p().rutas_erp; }));
        // a's undo would bring back what b removed since: refused, nothing changed.
        try {
            // a's latest edit turned hours into minutes, so its undo needs the record as that edit
            // left it, and b has deleted it.
            a.doc.undo();
            QFAIL("an undo over someone else's change went through");
        } catch (const EditRefused &e) {
            QVERIFY2(e.text().startsWith(QStringLiteral(
                         "Routing settings \"sap, minutes per 100\" was deleted by tmu_test at ")),
                qPrintable(e.text()));
        }
        // The raw pull still equals the one recorded at the last entry, so the refused undo has
        // written nothing.
        QCOMPARE(pull_project(c, QStringLiteral("P")), then.last());
        QCOMPARE(b.doc.undo(), QStringLiteral("Forget Routing Export Settings"));
        record();
        // What comes back is the version b removed, with minutes, and not the first one.
        QVERIFY(a.until([&] { return a.p().rutas_erp == std::optional<RutasErp>(second); }));
        QCOMPARE(b.doc.redo(), QStringLiteral("Forget Routing Export Settings"));
        record();
        QVERIFY(a.until([&] { return !a.p().rutas_erp; }));
        QCOMPARE(a.text(), pulled());

        QStringList lines;
        // One line for each record of each entry. The publish lists no records and so adds nothing
        // here, which leaves the five edits, entries 2 to 6. A removed record is listed with the
        // label it had when it went.
        for (const JournalEntry &e : read_journal(c, QStringLiteral("P"), {}))
            for (const JournalRecord &rec : e.records)
                lines
                    << QStringLiteral("%1 %2 %3 %4 %5").arg(e.edit, rec.kind, rec.id, rec.label, rec.change);
        QCOMPARE(lines,
            QStringList({ "Change Routing Export Settings routing rutas_erp sap, hours per 100 inserted",
                "Change Routing Export Settings routing rutas_erp sap, minutes per 100 changed",
                "Forget Routing Export Settings routing rutas_erp sap, minutes per 100 removed",
                "Undo Forget Routing Export Settings routing rutas_erp sap, minutes per 100 inserted",
                "Redo Forget Routing Export Settings routing rutas_erp sap, minutes per 100 removed" }));
        // Entry 1 is the publish, made without settings, and entry 2 the first time they were set.
        QVERIFY(!then.value(1).contains("\"rutas_erp\":"));
        QVERIFY(then.value(2).contains("\"rutas_erp\":"));
        pulls.expect_exact();
    }

    void journal_names_who_what_and_why()
    {
        fresh_project();
        Client a(address, "P");
        // The reason is set on the project and not passed with an edit, so it has to be in place
        // before the edit it explains. It is emptied again before the factor is changed.
        a.tp->set_reason(QStringLiteral("New quote, customer's drawing rev C"));
        const NumeroParte part = a.p().partes[0];
        PartForm f;
        // The id selects the existing part. The other fields are copied from it unchanged so that
        // the description is the only difference.
        f.id = part.id;
        f.numero = part.numero;
        f.revision = part.revision;
        f.descripcion = QStringLiteral("Changed");
        f.familia = part.familia;
        QVERIFY(a.doc.upsert_part(f).ok());
        a.tp->set_reason(QString());
        const Factor f1 = a.p().factores[0];
        QVERIFY(a.doc.upsert_factor(f1.id, f1.nombre, f1.descripcion, 11.0, f1.area_ids).ok());

        const PgConnection c = PgConnection::open(address);
        JournalQuery q;
        q.part_number = part.numero;
        const std::vector<JournalEntry> of_part = read_journal(c, QStringLiteral("P"), q);
        // The journal holds three entries by now, the publish, the part and the factor; the filter
        // by part number must leave only the second.
        QCOMPARE(of_part.size(), std::size_t(1));
        QCOMPARE(of_part[0].user, QStringLiteral("tmu_test"));
        QCOMPARE(of_part[0].reason, QStringLiteral("New quote, customer's drawing rev C"));
        QCOMPARE(of_part[0].records.size(), std::size_t(1));
        QCOMPARE(of_part[0].records[0].change, QStringLiteral("changed"));
        JournalQuery newest;
        newest.newest_first = true;
        newest.limit = 1;
        // A client's own edits count as seen, so after its last one a stands at the newest entry.
        QCOMPARE(read_journal(c, QStringLiteral("P"), newest).front().seq, a.tp->seen_seq());
        // Pages by sequence number: what came after one already read, and the older ones before it.
        const auto seqs = [&](const JournalQuery &query) {
            QList<qint64> out;
            for (const JournalEntry &e : read_journal(c, QStringLiteral("P"), query))
                out << e.seq;
            return out;
        };
        // Both bounds leave out the number given: of the entries 1 to 3, after 2 gives 3, and
        // before 3 gives 2 and 1. The limit applies after the ordering, so the newest of the older
        // ones, 2, is what remains.
        JournalQuery after;
        after.after_seq = 2;
        QCOMPARE(seqs(after), QList<qint64> { 3 });
        JournalQuery before;
        before.before_seq = 3;
        before.newest_first = true;
        QCOMPARE(seqs(before), (QList<qint64> { 2, 1 }));
        before.limit = 1;
        QCOMPARE(seqs(before), QList<qint64> { 2 });
        // What each entry replaced is kept with it.
        QCOMPARE(c.exec("SELECT count(*) FROM tmu.journal_records WHERE old_body IS NOT NULL").text(0, 0),
            QStringLiteral("2"));
    }

    void a_reading_role_opens_read_only()
    {
        fresh_project();
        QVERIFY(cluster.login_role(QStringLiteral("reader"), QStringLiteral("tmu_read")));
        QString as_reader = address;
        // Same database, other login. The rest of the address is kept, so the client differs from
        // the others only in the rights of its role.
        as_reader.replace(QStringLiteral("tmu_test@"), QStringLiteral("reader@"));
        Client r(as_reader, "P");
        QVERIFY(r.doc.is_read_only());
        QCOMPARE(
            r.doc.read_only_reason(), QStringLiteral("the login reader may only read this team project"));
        const QByteArray before = pulled();
        const Factor f1 = r.p().factores[0];
        const EditResult e
            = r.doc.upsert_factor(f1.id, QStringLiteral("No"), f1.descripcion, 1.0, f1.area_ids);
        QVERIFY(!e.ok());
        QCOMPARE(r.text(), before);
        QCOMPARE(pulled(), before);
        // Not by the program's check alone: the server refuses the role's writes as well.
        const PgConnection c = PgConnection::open(as_reader);
        // Plain SQL on a connection of the reader's own goes around the document and its read-only
        // state, so that only the server is left to refuse.
        QVERIFY_THROWS_EXCEPTION(TeamError, c.exec("UPDATE tmu.records SET label = 'x'"));
    }

    void a_journal_entry_that_does_not_apply_changes_nothing()
    {
        fresh_project();
        Client a(address, "P");
        const QByteArray before = a.text();
        // The database name stands between the third slash of the address and the question mark
        // before its options. section counts from 0, so field 3 is what follows the third slash.
        const QString db = address.section('/', 3).section('?', 0, 0);
        // Writes an entry 2 by hand, the next number after the publish, so that the client takes
        // it as the one it is waiting for. Its record "f1" has a body whose id is the number 5 and
        // which holds nothing else of a factor. The transaction makes the new seq, the entry and
        // its record visible together, and PostgreSQL sends the notice only at the commit.
        QVERIFY(cluster.sql(
            QStringLiteral(
                "BEGIN; UPDATE tmu.projects SET seq = 2;"
                "INSERT INTO tmu.journal (project_id, seq, edit) SELECT id, 2, 'x' FROM tmu.projects;"
                "INSERT INTO tmu.journal_records (project_id, seq, i, member_pos, rid, pos, label, body) "
                "SELECT id, 2, 0, 2, 'f1', 1, 'x', '{\"id\": 5}' "
                "FROM tmu.projects;"
                "NOTIFY tmu_journal; COMMIT"),
            db));
        // Asked for directly, so the test does not depend on when the notice arrives.
        a.tp->catch_up();
        QCOMPARE(a.tp->state(), TeamProject::State::Broken);
        QVERIFY(a.doc.is_read_only());
        QVERIFY2(a.doc.read_only_reason().startsWith(
                     QStringLiteral("the team server sent a change this program cannot apply (")),
            qPrintable(a.doc.read_only_reason()));
        // An entry that cannot be applied must leave no part of itself behind: the document stays
        // as it was at entry 1.
        QCOMPARE(a.text(), before);
    }

    // One client on Windows and one on Linux on one project: scripts/windows/test runs this test of
    // the Linux build beside the Windows suite, on the same cluster. The Windows side makes the
    // project, each side then sees the other's edit arrive by itself, and the database says when
    // each side is ready.
    void a_client_on_the_other_system()
    {
        const QString side = qEnvironmentVariable("TMU_TEST_PEER");
        if (side != QLatin1String("windows") && side != QLatin1String("linux"))
            QSKIP("no client on the other system runs beside this one");
        const bool windows = side == QLatin1String("windows");
        // A fixed name instead of a numbered one, because two separate processes have to find the
        // same database.
        const QString db = QStringLiteral("peer");
        const QString at = cluster.address(db);
        // The two sides signal each other by creating empty tables. to_regclass gives NULL for a
        // table that does not exist instead of raising an error, and PostgreSQL writes a true
        // value as "t".
        const auto marked = [&](const char *table) {
            try {
                return PgConnection::open(at)
                           .exec("SELECT to_regclass($1) IS NOT NULL", { QString::fromLatin1(table) })
                           .text(0, 0)
                    == QLatin1String("t");
            } catch (const TeamError &) {
                return false; // the database is not made yet
            }
        };
        // The condition is evaluated once more after the loop, even when it has just held, so it
        // must stay true once it has become true. The extra look also catches a change that came
        // right at the time limit.
        const auto wait_for = [](const std::function<bool()> &cond, int ms) {
            QElapsedTimer t;
            t.start();
            while (!cond() && t.elapsed() < ms)
                QThread::msleep(100);
            return cond();
        };
        if (windows) {
            QVERIFY(cluster.sql(QStringLiteral("CREATE DATABASE %1").arg(db)));
            const PgConnection c = PgConnection::open(at);
            init_server(c);
            Proyecto p;
            read_project_file(QStringLiteral(TMU_TEST_DATA "/model/roundtrip.tmu"), p);
            push_project(c, QStringLiteral("P"), p);
        } else {
            // The Windows suite runs other tests first.
            if (!wait_for([&] { return marked("windows_ready"); }, 480000))
                QSKIP("the Windows client never came");
        }
        Client me(at, "P");
        const Factor f1 = me.p().factores[0];
        // Each look first waits up to 100 ms for news, since the document changes only when the
        // project is polled. The name is captured by value because the inner lambda runs after the
        // outer one has returned, when the parameter is gone.
        const auto named = [&](const char *name) {
            return [&me, name] {
                me.tp->wait_and_poll(100);
                return me.p().factores[0].nombre == QLatin1String(name);
            };
        };
        if (windows) {
            // Created only after the project is pushed and this client is open. The Linux side
            // thus finds a complete project, and its edit has to reach this client as a change
            // instead of being part of the first pull.
            QVERIFY(cluster.sql(QStringLiteral("CREATE TABLE windows_ready ()"), db));
            QVERIFY2(wait_for(named("From Linux"), 60000), "the Linux client's edit did not arrive");
            QVERIFY(
                me.doc.upsert_factor(f1.id, QStringLiteral("From Windows"), f1.descripcion, 2.0, f1.area_ids)
                    .ok());
            // Keeps this side from going on before the other has seen its edit, and fails here if
            // it never does.
            QVERIFY2(
                wait_for([&] { return marked("linux_done"); }, 60000), "the Linux client did not finish");
        } else {
            QVERIFY(
                me.doc.upsert_factor(f1.id, QStringLiteral("From Linux"), f1.descripcion, 3.0, f1.area_ids)
                    .ok());
            QVERIFY2(wait_for(named("From Windows"), 60000), "the Windows client's edit did not arrive");
            QCOMPARE(me.p().factores[0].porcentaje.value(), 2.0);
            // Created last, after the edit from Windows has arrived and its value has been
            // checked, since the other side takes it to mean that all went well.
            QVERIFY(cluster.sql(QStringLiteral("CREATE TABLE linux_done ()"), db));
        }
        Proyecto server;
        read_project_json(pull_project(PgConnection::open(at), QStringLiteral("P")), server);
        QCOMPARE(me.text(), write_project_json(server));
    }

    void the_server_away_turns_read_only_then_catches_up()
    {
        // The test stops and restarts the server, which would break whatever else is using it.
        PG_CLUSTER_REQUIRE_OWN(cluster);
        fresh_project();
        Client a(address, "P"), b(address, "P");
        cluster.stop();
        const Factor f1 = a.p().factores[0];
        // Nothing has told a that the server is gone; the failing edit is what finds out, and it
        // turns the state to Lost.
        const EditResult r
            = a.doc.upsert_factor(f1.id, QStringLiteral("Offline"), f1.descripcion, 2.0, f1.area_ids);
        QVERIFY(!r.ok());
        QVERIFY2(r.refusal->text.contains(QStringLiteral("not applied")), qPrintable(r.refusal->text));
        QCOMPARE(a.tp->state(), TeamProject::State::Lost);
        QVERIFY(a.doc.is_read_only());
        // The edit is not kept locally to be sent later: the document shows the old name.
        QVERIFY(a.p().factores[0].nombre != QLatin1String("Offline"));
        QString why;
        QVERIFY2(cluster.start(&why), qPrintable(why));
        // Reconnects at once, so that the test need not wait for a to try by itself.
        a.tp->reconnect_now();
        QCOMPARE(a.tp->state(), TeamProject::State::Connected);
        QVERIFY(!a.doc.is_read_only());
        // b noticed only now; its first edit finds the connection gone and it catches up after.
        QVERIFY(a.doc.upsert_factor(f1.id, QStringLiteral("Back"), f1.descripcion, 2.0, f1.area_ids).ok());
        // The state is looked at on each pass, because b may find its connection lost at any of
        // them, and only after reconnecting can it receive the entry it missed.
        QVERIFY(b.until([&] {
            if (b.tp->state() == TeamProject::State::Lost)
                b.tp->reconnect_now();
            return b.p().factores[0].nombre == QLatin1String("Back");
        }));
        QCOMPARE(b.text(), pulled());
    }

    void a_server_killed_in_a_burst_keeps_exactly_the_acknowledged_edits()
    {
        PG_CLUSTER_REQUIRE_OWN(cluster);
        fresh_project();
        Client a(address, "P");
        // Each edit of the burst ends in one of three ways: accepted, refused, or cut off with no
        // word whether it was committed.
        QStringList acknowledged, refused, unknown;
        // Atomic because the killer thread writes it while the loop reads it.
        std::atomic<bool> killed { false };
        std::thread killer([&] {
            // Gives the burst time to land a number of edits first.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            cluster.kill_hard();
            killed = true;
        });
        // Goes on until the kill has happened and the client has noticed it. The upper bound keeps
        // the loop from running for ever if the client never does.
        for (int i = 0; i < 100000 && !(killed && a.tp->state() == TeamProject::State::Lost); ++i) {
            const QString name = QStringLiteral("R%1").arg(i);
            const EditResult r = a.doc.upsert_resource(QString(), name, QString());
            if (r.ok())
                acknowledged << name;
            else if (r.refusal->text.contains(QStringLiteral("Whether it landed")))
                unknown << name;
            else
                refused << name;
        }
        // Joined before any check, because a failing QVERIFY returns, and destroying a std::thread
        // that is still joinable ends the program. After it the cluster is also used by one thread
        // only.
        killer.join();
        // With hardly any edit accepted before the kill, the comparison below would prove little.
        QVERIFY(acknowledged.size() > 10);
        QString why;
        QVERIFY2(cluster.start(&why), qPrintable(why));
        Proyecto server;
        read_project_json(pull_project(PgConnection::open(address), QStringLiteral("P")), server);
        QStringList held;
        // Picks out the resources of the burst and leaves the fixture's own aside.
        static const QRegularExpression burst(QStringLiteral("^R\\d+$"));
        for (const Recurso &r : server.recursos)
            if (burst.match(r.nombre).hasMatch())
                held << r.nombre;
        // An edit with an unknown outcome may have landed or not, so it is expected only if the
        // server holds it. If R0 to R40 were accepted and R41 was cut off, both 41 and 42 names
        // are right. A refused name that is held, an accepted one that is missing or a name held
        // twice makes the lists differ.
        QStringList expected = acknowledged;
        for (const QString &u : unknown)
            if (held.contains(u))
                expected << u;
        std::sort(expected.begin(), expected.end());
        std::sort(held.begin(), held.end());
        QCOMPARE(held, expected); // each once, none refused, every acknowledged one
        a.tp->reconnect_now();
        QCOMPARE(a.tp->state(), TeamProject::State::Connected);
        // After reconnecting, a also shows the edits whose outcome it did not know, if they
        // landed.
        QCOMPARE(a.text(), pulled());
    }

    // Twenty clients at once on a small project, so that they keep meeting on the same records:
    // afterwards the server's journal and a fresh pull must agree with what each was told.
    void many_clients_at_once_keep_exactly_the_acknowledged_edits()
    {
        // Builds its own small project instead of loading a fixture, so it repeats the steps of
        // fresh_project, the setting of address among them.
        const QString db = QStringLiteral("live%1").arg(++next_db);
        QVERIFY(cluster.sql(QStringLiteral("CREATE DATABASE %1").arg(db)));
        address = cluster.address(db);
        Proyecto p;
        p.recursos = { test::resource("r1", "Line 1"), test::resource("r2", "Line 2") };
        for (const QString a : { "a1", "a2" }) {
            Area area = test::area(a, "Process " + a,
                { test::tmu_def(a + "-t1", "Reach", { "A", "B", "C" }),
                    test::tmu_def(a + "-t2", "Grasp", { "A", "B" }) },
                { "r1" });
            // One labor record for each variant: three for Reach and two for Grasp, so five for a
            // process and ten in all.
            for (const VarDef &v : area.variables)
                for (const QString &variant : v.variantes) {
                    p.tiempos_ciclo.push_back(test::labor(a, v.id, variant, 0.01));
                    p.tiempos_ciclo.back().var_nombre = v.nombre; // as the reader fills it in
                }
            p.areas.push_back(area);
        }
        // Eight parts that all use the same two processes and the resource r1, which makes it
        // likely that one client's edit touches what another is working on.
        for (int i = 0; i < 8; ++i) {
            NumeroParte part = test::part(QStringLiteral("p%1").arg(i), QStringLiteral("PN-%1").arg(i));
            test::slot(part, "a1", "r1", { { "a1-t1", "A", 1 }, { "a1-t1", "B", 2 }, { "a1-t2", "A", 3 } });
            test::slot(part, "a2", "r1", { { "a2-t2", "B", 4 } });
            p.partes.push_back(part);
        }
        p.factores = { test::factor("PFD", 15), test::factor("Fatigue", 5), test::factor("Learning", 2) };
        const PgConnection c = PgConnection::open(address);
        init_server(c);
        push_project(c, QStringLiteral("P"), p);

        test::SoakOptions o;
        o.address = address;
        o.project = QStringLiteral("P");
        o.clients = 20;
        o.seconds = 3;
        const test::SoakReport r = test::run_team_soak(o);
        QVERIFY2(r.faults.isEmpty(), qPrintable(r.summary()));
        // Both must occur: without accepted edits there is nothing to find again on the server,
        // and without conflicts the clients never met and the refusals went untested.
        QVERIFY2(r.acknowledged > 0 && r.conflicts > 0, qPrintable(r.summary()));
    }
};

// Runs the tests under a QCoreApplication, without a display. An application object is needed
// because the clients receive their notices through the event loop.
QTEST_GUILESS_MAIN(TestTeamLive)
#include "test_team_live.moc"
