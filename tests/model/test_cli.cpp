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
