// tmu-cli as a user runs it.
#include "tmu_version.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

struct Run {
    int code;
    QByteArray out, err;
};

static Run cli(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(TMU_CLI), args);
    p.waitForFinished(30000);
    return { p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError() };
}

static const QString kRoundtrip = QStringLiteral(TMU_TEST_DATA "/model/roundtrip.tmu");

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
        bad.close();
        const Run f = cli({ "check", bad.fileName() });
        QCOMPARE(f.code, 1);
        QVERIFY(f.out.isEmpty()); // told once, on standard error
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
        QCOMPARE(b.readAll(), a.readAll());
        QVERIFY2(!QFile::exists(dir.filePath(".out.tmu.lock")), "the target's lock goes with the command");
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
        QCOMPARE(o.keys(),
            (QStringList { "assignment", "cycle", "lower_bound", "optimal", "seconds", "stations" }));
        QCOMPARE(o["stations"].toInt(), 5);
        QCOMPARE(o["cycle"].toInt(), 10);
        QCOMPARE(o["optimal"].toBool(), true);
        QCOMPARE(o["lower_bound"].toInt(), 5);
        // Tasks as numbered in the file, each once.
        QList<int> tasks;
        for (const auto &station : o["assignment"].toArray())
            for (const auto &t : station.toArray())
                tasks.append(t.toInt());
        std::sort(tasks.begin(), tasks.end());
        QCOMPARE(tasks, (QList<int> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }));

        const QJsonObject two = QJsonDocument::fromJson(
            cli({ "balance", "--alb", jackson, "--stations", "4", "--time-limit", "5" }).out)
                                    .object();
        QCOMPARE(two["stations"].toInt(), 4);
        QCOMPARE(two["cycle"].toInt(), 12);
        QCOMPARE(two["optimal"].toBool(), true);

        const QJsonObject alb = QJsonDocument::fromJson(
            cli({ "balance", "--alb", TMU_TEST_DATA "/balance/n_20_16.alb", "--cycle", "1000" }).out)
                                    .object();
        QCOMPARE(alb["assignment"].toArray().size(), alb["stations"].toInt());
        QVERIFY(alb["stations"].toInt() >= alb["lower_bound"].toInt());

        const Run shortCycle = cli({ "balance", "--alb", jackson, "--cycle", "5" });
        QCOMPARE(shortCycle.code, 1);
        QCOMPARE(shortCycle.err, QByteArray("The cycle time 5 is below the longest task, task 4 (7).\n"));
        QFile cut(dir.filePath("cut.alb"));
        QVERIFY(cut.open(QIODevice::WriteOnly));
        cut.write("<number of tasks>\n2\n<task times>\n1 3\n2 4\n<end>\n");
        cut.close();
        const Run missing = cli({ "balance", "--alb", cut.fileName(), "--stations", "2" });
        QCOMPARE(missing.code, 1);
        QCOMPARE(
            missing.err, (cut.fileName() + ": The file has no <precedence relations> section.\n").toUtf8());
        QCOMPARE(cli({ "balance", "--alb", jackson }).code, 2); // a cycle or a number of stations
        QCOMPARE(cli({ "balance", "--alb", jackson, "--cycle", "10", "--stations", "3" }).code, 2);
        QCOMPARE(cli({ "balance", "--alb", jackson, "--cycle", "ten" }).code, 1);
    }

    void usage()
    {
        QCOMPARE(cli({ "--help" }).code, 0);
        QVERIFY(cli({ "--help" }).out.contains("standards FILE"));
        const Run r = cli({ "frobnicate" });
        QCOMPARE(r.code, 2);
        QVERIFY(r.err.contains("usage:"));
        // Line ends as on every platform: a bare line feed, never CR LF.
        QVERIFY(!cli({ "--help" }).out.contains('\r'));
        QCOMPARE(cli({ "--version" }).out, QByteArray("tmu-cli " TMU_VERSION "\n"));
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
