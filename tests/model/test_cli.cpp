// tmu-cli as a user runs it.
#include "support/compare_fixture.h"
#include "tmu_version.h"

#include "model/atomic_write.h"
#include "model/project_file.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The tests expect code 0 for success, 1 when the input or the work fails, and 2 when the
// arguments do not fit together. The two streams stay separate and as raw bytes, so line ends and
// encoding can be checked exactly.
struct Run {
    int code;
    QByteArray out, err;
};

// Starts the program anew for each call and blocks until it ends, for at most 30 seconds. The
// arguments go over as a list without a shell, so spaces inside one, as in " pair ", arrive
// unchanged.
static Run cli(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(TMU_CLI), args);
    p.waitForFinished(30000);
    return { p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError() };
}

// Shared test data that the tests read but do not write; resave sends its result to the temporary
// folder.
static const QString kRoundtrip = QStringLiteral(TMU_TEST_DATA "/model/roundtrip.tmu");

// Checks the program from outside: each test runs it as a separate process and judges the exit
// code, the two streams and the files it leaves. The temporary folder holds files made for a test
// and files the program writes. The library itself is used in the compare test, to write its two
// input projects.
class TestCli : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
private slots:
    void check()
    {
        const Run r = cli({ "check", kRoundtrip });
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QByteArray("processes=2 parts=1 factors=2 labor_records=2 resources=2\n"));

        QFile bad(dir.filePath("bad.tmu"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("{\"partes\": []}");
        // Closing writes out QFile's buffer; the other process would otherwise find the file still
        // empty.
        bad.close();
        const Run f = cli({ "check", bad.fileName() });
        QCOMPARE(f.code, 1);
        QVERIFY(f.out.isEmpty()); // told once, on standard error
        // Trimming drops the line end, and toUtf8 fixes the encoding expected on standard error.
        QCOMPARE(f.err.trimmed(),
            QString("El archivo no tiene el formato de proyecto esperado (falta la clave 'areas').")
                .toUtf8());
    }

    void resave_is_byte_exact()
    {
        const QString out = dir.filePath("out.tmu");
        QCOMPARE(cli({ "resave", kRoundtrip, out }).code, 0);
        QFile a(kRoundtrip), b(out);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        // Compares bytes, not parsed JSON, so the order of keys, the spacing and the way numbers
        // are written must all come through loading and saving.
        QCOMPARE(b.readAll(), a.readAll());
        QVERIFY2(!QFile::exists(dir.filePath(".out.tmu.lock")), "the target's lock goes with the command");
        // A source that cannot be read fails with 1, although the target is there from the first
        // run.
        QCOMPARE(cli({ "resave", dir.filePath("missing.tmu"), out }).code, 1);
    }

    void standards()
    {
        const Run r = cli({ "standards", kRoundtrip });
        QCOMPARE(r.code, 0);
        const QJsonArray parts = QJsonDocument::fromJson(r.out).array();
        QCOMPARE(parts.size(), 1);
        const QJsonObject p = parts[0].toObject();
        QCOMPARE(p["label"].toString(), QString("525917  (Rev B)"));
        const QJsonArray route = p["slots"].toArray();
        QCOMPARE(route.size(), 1); // the inactive slot gives nothing
        const QJsonObject s = route[0].toObject();
        QCOMPARE(s["area"].toString(), QString("Ensamble Ñandú"));
        QCOMPARE(s["recurso_key"].toString(), QString("r2"));
        // 3 counts of M4 at 0.0001 man-hours, +10 %.
        QVERIFY(qFuzzyCompare(s["labor_proceso"].toDouble(), 0.0003 * 1.1));
    }

    void balance_benchmark_file()
    {
        const QString jackson = QStringLiteral(TMU_TEST_DATA "/balance/JACKSON.IN2");
        const Run one = cli({ "balance", "--alb", jackson, "--cycle", "10" });
        QCOMPARE(one.code, 0);
        QVERIFY(one.out.endsWith("}\n") && one.out.count('\n') == 1); // one object, one line
        const QJsonObject o = QJsonDocument::fromJson(one.out).object();
        // keys() gives the names sorted, so this list is alphabetical and says nothing about their
        // order in the output.
        QCOMPARE(o.keys(),
            (QStringList { "assignment", "cycle", "lower_bound", "optimal", "seconds", "stations" }));
        QCOMPARE(o["stations"].toInt(), 5);
        QCOMPARE(o["cycle"].toInt(), 10);
        QCOMPARE(o["optimal"].toBool(), true);
        // A bound equal to the number of stations is what proves that fewer than five cannot do.
        QCOMPARE(o["lower_bound"].toInt(), 5);
        // Tasks as numbered in the file, each once.
        QList<int> tasks;
        for (const auto &station : o["assignment"].toArray())
            for (const auto &t : station.toArray())
                tasks.append(t.toInt());
        // Sorted, since the stations decide the order. A task left out or placed twice would still
        // make the list differ from 1 to 11.
        std::sort(tasks.begin(), tasks.end());
        QCOMPARE(tasks, (QList<int> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }));

        // The reverse question: the stations are given and the shortest cycle is sought.
        const QJsonObject two = QJsonDocument::fromJson(
            cli({ "balance", "--alb", jackson, "--stations", "4", "--time-limit", "5" }).out)
                                    .object();
        QCOMPARE(two["stations"].toInt(), 4);
        QCOMPARE(two["cycle"].toInt(), 12);
        QCOMPARE(two["optimal"].toBool(), true);

        const QJsonObject alb = QJsonDocument::fromJson(
            cli({ "balance", "--alb", TMU_TEST_DATA "/balance/n_20_16.alb", "--cycle", "1000" }).out)
                                    .object();
        // No exact result is pinned for this file, just what must hold for any answer: one list of
        // tasks for each station, and no fewer stations than the bound.
        QCOMPARE(alb["assignment"].toArray().size(), alb["stations"].toInt());
        QVERIFY(alb["stations"].toInt() >= alb["lower_bound"].toInt());

        // A task is not split between stations, so a cycle of 5 can never hold task 4 with its 7,
        // however many stations there are.
        const Run shortCycle = cli({ "balance", "--alb", jackson, "--cycle", "5" });
        QCOMPARE(shortCycle.code, 1);
        QCOMPARE(shortCycle.err, QByteArray("The cycle time 5 is below the longest task, task 4 (7).\n"));
        QFile cut(dir.filePath("cut.alb"));
        QVERIFY(cut.open(QIODevice::WriteOnly));
        // Complete except for the one section the message must name.
        cut.write("<number of tasks>\n2\n<task times>\n1 3\n2 4\n<end>\n");
        cut.close();
        const Run missing = cli({ "balance", "--alb", cut.fileName(), "--stations", "2" });
        QCOMPARE(missing.code, 1);
        QCOMPARE(
            missing.err, (cut.fileName() + ": The file has no <precedence relations> section.\n").toUtf8());
        // Exactly one of --cycle and --stations is wanted: neither and both are errors of usage,
        // code 2. A value that is not a number, as in the last of these calls, gives 1 instead.
        QCOMPARE(cli({ "balance", "--alb", jackson }).code, 2); // a cycle or a number of stations
        QCOMPARE(cli({ "balance", "--alb", jackson, "--cycle", "10", "--stations", "3" }).code, 2);
        QCOMPARE(cli({ "balance", "--alb", jackson, "--cycle", "ten" }).code, 1);
    }

    // A project's line: its tasks from the labor engine in the line's order, balanced with the
    // line's own limit, the benchmark members first.
    void balance_line_data()
    {
        // Each row is one line of the same project file. The numbers in an assignment count from 1
        // into the row's own list of tasks, and the seconds stand in that same order. In the first
        // row Tack's 9 s is alone and Seam and Box share 14.4 + 3.6 = 18 s, so the fuller station
        // sets the cycle of 18.
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("stations");
        QTest::addColumn<double>("cycle");
        QTest::addColumn<QStringList>("assignment"); // any of them
        QTest::addColumn<QStringList>("tasks");
        QTest::addColumn<QList<double>>("seconds");
        QTest::addColumn<QStringList>("gone");
        // Two stations: the shortest cycle. Setup left out; Tack before Seam (one slot's chain),
        // Seam before Box by the line's own relation; a relation naming a TMU no longer there.
        QTest::newRow("stations")
            << "Pair" << 2 << 18.0 << QStringList { "[[1],[2,3]]" }
            << QStringList { "Weld/Tack/Cell 1", "Weld/Seam/Cell 1", "Pack/Box/(No Resource)" }
            << QList<double> { 9, 14.4, 3.6 }
            << QStringList { "the TMU with id \"gone\" of the process \"Weld\" under Cell 1" };
        // A chain link the line removes lets Seam's station come first; a never-share pair of the
        // line's own then keeps Tack from Box.
        const QStringList three { "Weld/Tack/Cell 1", "Weld/Seam/Cell 1", "Pack/Box/(No Resource)" };
        // With Seam first, the stations take 14.4 s and 9 + 3.6 = 12.6 s, so the cycle drops from
        // 18 to 14.4.
        QTest::newRow("link removed") << "Free" << 2 << 14.4 << QStringList { "[[2],[1,3]]" } << three
                                      << QList<double> { 9, 14.4, 3.6 } << QStringList {};
        // The 14.4 of the row above needs Tack and Box together, which is ruled out here. Box then
        // goes with Seam for 18 s, and as either station may come first, both answers are
        // accepted.
        QTest::newRow("never share") << "Apart" << 2 << 18.0 << QStringList { "[[2,3],[1]]", "[[1],[2,3]]" }
                                     << three << QList<double> { 9, 14.4, 3.6 } << QStringList {};
        // The takt (2 shifts of 450 - 30 minutes for 2,800 pieces: 18 s) and demand-weighted times
        // of two parts (shares 1 and 3); a task of one part alone counts zero for the other.
        QTest::newRow("takt") << "Mixed" << 2 << 18.0 << QStringList { "[[1,3],[2]]" }
                              << QStringList { "Weld/Tack/Cell 1", "Weld/Seam/Cell 1",
                                     "Pack/Box/(No Resource)" }
                              << QList<double> { (9 + 3 * 18) / 4.0, 14.4 / 4, 3.6 / 4 } << QStringList {};
        // Whole route slots as tasks, a part no longer in the project.
        QTest::newRow("route slots") << "Slots" << 2 << 23.4 << QStringList { "[[1],[2]]" }
                                     << QStringList { "Weld/Cell 1", "Pack/(No Resource)" }
                                     << QList<double> { 23.4, 3.6 }
                                     << QStringList { "the part with id \"p9\"" };
    }
    void balance_line()
    {
        QFETCH(QString, line);
        QFETCH(int, stations);
        QFETCH(double, cycle);
        QFETCH(QStringList, assignment);
        QFETCH(QStringList, tasks);
        QFETCH(QList<double>, seconds);
        QFETCH(QStringList, gone);
        const Run r
            = cli({ "balance", TMU_TEST_DATA "/balance/line.tmu", "--line", line, "--time-limit", "5" });
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.endsWith("}\n") && r.out.count('\n') == 1);
        // Looks at the raw text because the order of the keys is lost once it is parsed:
        // QJsonObject keeps them sorted.
        QVERIFY(r.out.startsWith("{\"stations\": "));
        QVERIFY(r.out.indexOf("\"seconds\": ") < r.out.indexOf("\"tasks\": "));
        const QJsonObject o = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(o["stations"].toInt(), stations);
        // Where the line has a takt, the cycle is the takt and not the fullest station. In "Mixed"
        // the takt is 2 x 420 x 60 / 2,800 = 18 s, while tasks 1 and 3 take 15.75 + 0.9 = 16.65 s.
        QVERIFY(qFuzzyCompare(o["cycle"].toDouble(), cycle));
        QVERIFY(o["optimal"].toBool());
        // Compact JSON has no spaces, so the text can be compared with the strings in the rows.
        const QString got
            = QString::fromUtf8(QJsonDocument(o["assignment"].toArray()).toJson(QJsonDocument::Compact));
        QVERIFY2(assignment.contains(got), qPrintable(got));
        QStringList names;
        QList<double> times;
        for (const auto &t : o["tasks"].toArray()) {
            const QJsonObject task = t.toObject();
            QStringList parts { task["process"].toString() };
            // A task that is a whole route slot has no "tmu", and its name is then process and
            // slot alone, as in "Weld/Cell 1".
            if (task.contains("tmu"))
                parts << task["tmu"].toString();
            names << (parts << task["slot"].toString()).join('/');
            times << task["seconds"].toDouble();
        }
        // Must pass before the loop below: equal names mean as many times as expected tasks, and
        // each row has one entry in seconds per task, so the index stays in range.
        QCOMPARE(names, tasks);
        for (qsizetype i = 0; i < times.size(); ++i)
            QVERIFY2(qFuzzyCompare(times[i], seconds[i]), qPrintable(names[i]));
        QStringList said;
        for (const auto &g : o["gone"].toArray())
            said << g.toString();
        // A missing "gone" reads as an empty array, so rows that expect nothing pass with or
        // without the key.
        QCOMPARE(said, gone);
    }

    void balance_line_refusals()
    {
        const QString file = QStringLiteral(TMU_TEST_DATA "/balance/line.tmu");
        const Run missing = cli({ "balance", file, "--line", "Nope" });
        QCOMPARE(missing.code, 1);
        QCOMPARE(missing.err,
            QByteArray("The project has no line named \"Nope\". Its lines: \"Pair\", \"Mixed\", \"Slots\", "
                       "\"Free\", \"Apart\".\n"));
        // Named as line names compare: trimmed, in any case.
        QCOMPARE(cli({ "balance", file, "--line", " pair ", "--time-limit", "5" }).code, 0);
        QCOMPARE(cli({ "balance", file }).code, 2); // a line is named
        QCOMPARE(cli({ "balance", file, "--line", "Pair", "--cycle", "10" }).code, 2); // the line's limit
        QCOMPARE(cli({ "balance", "--line", "Pair" }).code, 2); // of a project
        // The arguments are well formed here and the file is what fails, hence 1 and not 2.
        QCOMPARE(cli({ "balance", dir.filePath("none.tmu"), "--line", "Pair" }).code, 1);
    }

    // A file edited by hand may hold names that differ in case alone: the name as written wins.
    void line_named_as_written_first()
    {
        QFile in(TMU_TEST_DATA "/balance/line.tmu");
        QVERIFY(in.open(QIODevice::ReadOnly));
        QByteArray bytes = in.readAll();
        // If the data file ever spelled this differently, the replace below would change nothing;
        // this check makes that visible.
        QVERIFY(bytes.contains("\"nombre\": \"Free\""));
        bytes.replace("\"nombre\": \"Free\"", "\"nombre\": \"PAIR\"");
        QFile out(dir.filePath("cases.tmu"));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();
        // The cycle tells which line was picked: 14.4 belongs to the renamed line and 18 to
        // "Pair".
        const auto cycle = [&](const char *name) {
            const Run r = cli({ "balance", out.fileName(), "--line", name, "--time-limit", "5" });
            return QJsonDocument::fromJson(r.out).object()["cycle"].toDouble();
        };
        QCOMPARE(cycle("PAIR"), 14.4); // the line that was "Free": its chain link removed
        QCOMPARE(cycle("Pair"), 18.0);
        // "pair" matches neither name as written but both when case is ignored, so the order in
        // the file decides.
        QCOMPARE(cycle("pair"), 18.0); // the first whose name folds alike
    }

    // compare: both tables as JSON, the same projects said in words, and a workbook that cannot
    // be written leaves nothing behind.
    void compare()
    {
        using namespace tmu;
        const QString a = dir.filePath("a.tmu"), b = dir.filePath("b.tmu");
        Proyecto p = test::compare_base();
        // Written before the change below, so the two files differ in that one labor value and
        // nothing else.
        atomic_write_file(a, write_project_json(p));
        p.tiempos_ciclo[1].labor_directo = Num(0.03); // Screw M6: P-2 moves by half, P-1 by a tenth
        atomic_write_file(b, write_project_json(p));

        const Run r = cli({ "compare", a, b, "--json" });
        QCOMPARE(r.code, 0);
        const QJsonObject o = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(o.keys(), (QStringList { "common_parts", "note", "parts", "records" }));
        // Three parts are in both projects, yet "parts" below holds two: the one whose figures do
        // not move is not listed.
        QCOMPARE(o["common_parts"].toInt(), 3);
        const QJsonArray records = o["records"].toArray();
        QCOMPARE(records.size(), 1);
        const QJsonObject rec = records[0].toObject();
        QCOMPARE(rec.keys(),
            (QStringList { "after", "before", "change", "fields", "id", "kind", "name", "parts" }));
        QCOMPARE(rec["kind"].toString(), QString("labor"));
        QCOMPARE(rec["id"].toString(), QString("l2"));
        QCOMPARE(rec["name"].toString(), QString("Weld / Screw / M6"));
        QCOMPARE(rec["change"].toString(), QString("changed"));
        QCOMPARE(rec["before"].toString(), QString("Labor: 0.02 h"));
        QCOMPARE(rec["after"].toString(), QString("Labor: 0.03 h"));
        // The order counts: the part that moves most comes first. Comparing text also shows that
        // an empty revision is written as "" and not left out.
        QCOMPARE(QJsonDocument(rec["parts"].toArray()).toJson(QJsonDocument::Compact),
            QByteArray(R"([{"numero":"P-2","revision":"B"},{"numero":"P-1","revision":""}])"));

        const QJsonArray parts = o["parts"].toArray();
        QCOMPARE(parts.size(), 2);
        const QJsonObject p2 = parts[0].toObject();
        QCOMPARE(p2.keys(),
            (QStringList { "after", "before", "delta", "familia", "label", "numero", "revision", "slots" }));
        QCOMPARE(p2["numero"].toString(), QString("P-2"));
        QCOMPARE(p2["revision"].toString(), QString("B"));
        const QJsonObject delta = p2["delta"].toObject();
        QCOMPARE(delta.keys(),
            (QStringList { "labor_proceso", "labor_proceso_pct", "labor_setup", "labor_setup_pct", "rate",
                "rate_pct" }));
        QVERIFY(qFuzzyCompare(p2["before"].toObject()["labor_proceso"].toDouble(), 0.088));
        // 0.132 / 0.088 = 1.5, the same ratio as 0.03 / 0.02 in the record, hence the 50 % below.
        QVERIFY(qFuzzyCompare(p2["after"].toObject()["labor_proceso"].toDouble(), 0.132));
        QVERIFY(qFuzzyCompare(delta["labor_proceso_pct"].toDouble(), 50.0));
        // Zero before and zero after reads as a change of 0, not as the result of 0 / 0.
        QCOMPARE(delta["labor_setup_pct"].toDouble(), 0.0); // no setup labor before or after
        // The rate is the inverse of the labor: 1 / 0.088 is about 11.36.
        QVERIFY(qFuzzyCompare(p2["before"].toObject()["rate"].toDouble(), 1 / 0.088));
        QCOMPARE(p2["slots"].toArray().size(), 2);
        QCOMPARE(p2["slots"].toArray()[1].toObject()["resource"].toString(), QString("Cell 2"));

        const Run same = cli({ "compare", a, a });
        QCOMPARE(same.code, 0);
        QCOMPARE(same.out, QByteArray("The two projects are the same: nothing differs.\n"));
        QVERIFY(cli({ "compare", a, b }).out.contains("Labor: 0.02 h -> 0.03 h"));

        const QString book = dir.filePath("compare.xlsx");
        QCOMPARE(cli({ "compare", a, b, "--xlsx", book }).code, 0);
        QVERIFY(QFile::exists(book));
        // The folder "none" does not exist. The command has to fail with a message and must not
        // create the folder on the way.
        const Run denied = cli({ "compare", a, b, "--xlsx", dir.filePath("none/compare.xlsx") });
        QCOMPARE(denied.code, 1);
        QVERIFY(!denied.err.isEmpty());
        QVERIFY(!QFile::exists(dir.filePath("none")));

        QCOMPARE(cli({ "compare", a, dir.filePath("missing.tmu") }).code, 1);
        QCOMPARE(cli({ "compare", a }).code, 2);
        // Each output option works alone, but the two together are an error of usage.
        QCOMPARE(cli({ "compare", a, b, "--json", "--xlsx", book }).code, 2);
    }

    void usage()
    {
        QCOMPARE(cli({ "--help" }).code, 0);
        QVERIFY(cli({ "--help" }).out.contains("standards FILE"));
        // Help that was asked for goes to standard output with code 0; after an unknown command
        // the usage goes to standard error with code 2.
        const Run r = cli({ "frobnicate" });
        QCOMPARE(r.code, 2);
        QVERIFY(r.err.contains("usage:"));
        // Line ends as on every platform: a bare line feed, never CR LF.
        QVERIFY(!cli({ "--help" }).out.contains('\r'));
        // The literals join at compile time, so the program must report the same TMU_VERSION this
        // test was built with, and nothing else on the line.
        QCOMPARE(cli({ "--version" }).out, QByteArray("tmu-cli " TMU_VERSION "\n"));
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
