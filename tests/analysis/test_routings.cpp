// The routings for the ERP: units, the profiles' layouts, CSV quoting, failed exports and tmu-cli
// routings, without widgets.
#include "fixture.h"
#include "support/store_access.h"

#include "exchange/routings.h"
#include "exchange/summary_cache.h"
#include "model/project_file.h"
#include "model/project_routings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <cmath>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace tmu;
using namespace analysis_test;

namespace {

// The exit code and both output streams of one finished run. The streams stay raw bytes, so
// comparisons also cover line endings and encoding.
struct Run {
    int code;
    QByteArray out, err;
};

// Runs the program that the TMU_CLI macro names and blocks until it ends, for at most 30 seconds.
// The arguments go over as a list without a shell, so blanks need no quoting and an empty string
// arrives as an argument of its own, which the empty plant in command_line relies on.
Run cli(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(TMU_CLI), args);
    p.waitForFinished(30000);
    return { p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError() };
}

// The engine's worked example: Screw (M4 0.01 x 3, M6 0.02 x 1), Setup (Std 0.5, setup), Pack (Box
// 0.2 divided by 4), a 10 % factor: 0.11 h a piece and 0.55 h a lot.
struct WorkedExample : StoreFile {
    // By hand, a piece takes 3 x 0.01 + 1 x 0.02 = 0.05 h of screwing plus 0.2 / 4 = 0.05 h of
    // packing, and 0.10 x 1.1 gives 0.11 h. Setup counts once a lot: 0.5 x 1.1 = 0.55 h.
    // exact_units_data writes its expected texts from these two figures, so a change here has to
    // be made there too.
    WorkedExample()
    {
        records().recursos.push_back(test::resource("r1", "Bench"));
        Area &a = add_area(s(), "a1", "Assembly", { "r1" });
        add_tmu(a, "screw", "Screw", { "M4", "M6" });
        add_tmu(a, "setup", "Setup", { "Std" }, true);
        add_tmu(a, "pack", "Pack", { "Box" }, false, true);
        add_labor(s(), "a1", "screw", "M4", 0.01);
        add_labor(s(), "a1", "screw", "M6", 0.02);
        add_labor(s(), "a1", "setup", "Std", 0.5);
        add_labor(s(), "a1", "pack", "Box", 0.2);
        // The factor is a percentage and raises setup and run alike.
        add_factor(s(), "PFD", 10);
        slot(add_parte(s(), "p1", "P-1"), "a1", "r1",
            { { "screw", "M4", 3 }, { "screw", "M6", 1 }, { "setup", "Std", 1 }, { "pack", "Box", 4 } });
    }
};

// Hidden entries are listed too, so a temporary file with a leading dot left by a failed export
// would show up. QDir sorts by name by default, which lets callers compare the list with a fixed
// one.
QStringList folder_entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

// Qt Test runs each private slot as a test; a slot with a _data partner runs once for every row
// the partner adds. The tests build their own project and cache, so none depends on what another
// left behind.
class TestRoutings : public QObject {
    Q_OBJECT
private slots:
    // The engine's figures reach every unit and base quantity with one exact factor and come back
    // from the file's text: no drift beyond 1e-9, and the texts a hand calculation gives.
    void exact_units_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("base");
        QTest::addColumn<QByteArray>("setup");
        QTest::addColumn<QByteArray>("run");
        const struct {
            const char *unit;
            double per_hour;
        } units[] = { { "hours", 1 }, { "minutes", 60 }, { "seconds", 3600 }, { "tmu", 100000 } };
        // Four units by three base quantities make twelve rows.
        for (const auto &u : units)
            for (int base : { 1, 100, 1000 }) {
                char setup[64], run[64];
                // 0.55 and 0.11 h, written from their decimal digits so that no binary figure
                // stands in for the expectation.
                std::snprintf(setup, sizeof setup, "%.4f", 55 * u.per_hour / 100);
                // Only the run time grows with the base quantity; the setup belongs to the lot. In
                // minutes per 100, setup is 55 x 60 / 100 = 33.0000 and run is 11 x 60 x 100 / 100
                // = 660.0000.
                std::snprintf(run, sizeof run, "%.4f", 11 * u.per_hour * base / 100);
                QTest::addRow("%s per %d", u.unit, base)
                    << u.unit << base << QByteArray(setup) << QByteArray(run);
            }
    }
    void exact_units()
    {
        QFETCH(QString, unit);
        QFETCH(int, base);
        QFETCH(QByteArray, setup);
        QFETCH(QByteArray, run);
        WorkedExample f;
        SummaryCache cache;
        RutasErp s;
        s.unidad = unit;
        s.base = base;
        const RoutingPlan plan = plan_routings(f.s(), cache, s);
        QCOMPARE(plan.operations.size(), std::size_t(1));
        const RoutingOperation &op = plan.operations[0];
        // The plan has to carry the engine's own hours, before any unit is applied. With that
        // settled, a wrong text further down points to the conversion. The part has a single slot,
        // so the first result is the one meant.
        QCOMPARE(op.setup_horas, cache.results_for(f.s(), "p1").begin()->second.labor_setup);
        QCOMPARE(op.run_horas, cache.results_for(f.s(), "p1").begin()->second.labor_proceso);
        s.decimales = 4;
        // The flag tells a run time from a setup time: true multiplies by the base quantity as
        // well as by the unit, false by the unit alone.
        QCOMPARE(routing_figure(op.setup_horas, false, s), setup);
        QCOMPARE(routing_figure(op.run_horas, true, s), run);

        // And back, from the most decimals the export writes.
        s.decimales = max_routing_decimals;
        const double k = units_per_hour(unit);
        const double setup_back = routing_figure(op.setup_horas, false, s).toDouble() / k;
        // Undoes what the flag did: the run text is divided by unit and base, the setup text above
        // by the unit only.
        const double run_back = routing_figure(op.run_horas, true, s).toDouble() / (k * base);
        QVERIFY2(std::fabs(setup_back - op.setup_horas) <= 1e-9 * op.setup_horas,
            qPrintable(QString::number(setup_back, 'g', 17)));
        QVERIFY2(std::fabs(run_back - op.run_horas) <= 1e-9 * op.run_horas,
            qPrintable(QString::number(run_back, 'g', 17)));
        // Compared with the hand figures as well, so that an error shared by the engine and the
        // plan cannot cancel out. The tolerance is narrow: for the run it is 1.1e-10 h, less than
        // half a ninth decimal in hours. It holds because 0.55 and 0.11 have short decimal texts;
        // longer figures need the wider bound used below.
        QVERIFY(std::fabs(setup_back - 0.55) <= 1e-9 * 0.55);
        QVERIFY(std::fabs(run_back - 0.11) <= 1e-9 * 0.11);

        // Figures with more digits than the file shows (0.0123456789 h among them) come back within
        // half the file's last digit, whatever the unit: nothing is rounded before the text.
        StoreFile other;
        fill_summary_project(other.s());
        SummaryCache other_cache;
        // The loop runs over a member of the returned plan, and binding to that member keeps the
        // whole temporary plan alive until the loop ends.
        for (const RoutingOperation &o : plan_routings(other.s(), other_cache, s).operations)
            for (const auto &[hours, factor, is_run] :
                { std::tuple { o.setup_horas, k, false }, std::tuple { o.run_horas, k * base, true } }) {
                const double back = routing_figure(hours, is_run, s).toDouble() / factor;
                // Half a unit of the ninth decimal, brought from the file's unit back to hours. In
                // minutes per 100 the factor is 6000, so the bound is about 8.3e-14 h. It is
                // written for nine decimals and has to follow any change of max_routing_decimals.
                const double half_digit = 0.5e-9 / factor;
                QVERIFY2(std::fabs(back - hours) <= half_digit + 1e-9 * hours,
                    qPrintable(QString::number(back, 'g', 17)));
            }
    }

    // Each profile's whole file over a small project: route order, numbering, the engineer's work
    // centre codes, the units' codes, quoting, a part without route left out.
    void layouts_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("base");
        QTest::addColumn<int>("step");
        QTest::addColumn<QByteArray>("file");
        // Minutes per single piece: bending's 0.01 h becomes 0.6000 and welding's 0.5 h setup
        // 30.0000. P-004 has 0.0123456789 h, which is 0.740740734 min and is cut to 0.7407 only in
        // the text. The line break inside the work centre code stays a bare line feed within
        // quotes, while records end in CR LF.
        QTest::newRow("csv")
            << "csv"
            << "minutes" << 1 << 10
            << QByteArray("Part,Revision,Operation,Work Centre,Description,Setup,Run,Unit,Base Quantity\r\n"
                          "P-001,,10,Assembly,Bending,0.0000,0.6000,minutes,1\r\n"
                          "P-001,,20,Assembly,\"Weld, \"\"hot\"\"\",30.0000,1.2000,minutes,1\r\n"
                          "P-001,,30,PK-1,Packing,0.0000,3.0000,minutes,1\r\n"
                          "P-002,B,10,\"WC\n20\",\"Weld, \"\"hot\"\"\",60.0000,2.4000,minutes,1\r\n"
                          "P-004,,10,Assembly,Bending,0.0000,0.7407,minutes,1\r\n");
        // A step of 5 numbers the operations 5, 10, 15. The work centre fills both number columns,
        // and the base quantity becomes the lot size: run times are for 100 pieces, 0.01 h x 100 =
        // 1.0000, while the setup stays at 0.5000.
        QTest::newRow("business central")
            << "business-central"
            << "hours" << 100 << 5
            << QByteArray("Routing No.,Version Code,Operation No.,Type,No.,Work Center No.,"
                          "Description,Setup Time,Setup Time Unit of Meas. Code,Run Time,"
                          "Run Time Unit of Meas. Code,Lot Size\r\n"
                          "P-001,,5,Work Center,Assembly,Assembly,Bending,0.0000,HOURS,1.0000,HOURS,100\r\n"
                          "P-001,,10,Work Center,Assembly,Assembly,\"Weld, \"\"hot\"\"\",0.5000,HOURS,"
                          "2.0000,HOURS,100\r\n"
                          "P-001,,15,Work Center,PK-1,PK-1,Packing,0.0000,HOURS,5.0000,HOURS,100\r\n"
                          "P-002,B,5,Work Center,\"WC\n20\",\"WC\n20\",\"Weld, \"\"hot\"\"\",1.0000,"
                          "HOURS,4.0000,HOURS,100\r\n"
                          "P-004,,5,Work Center,Assembly,Assembly,Bending,0.0000,HOURS,1.2346,HOURS,"
                          "100\r\n");
        // Fields are separated by tabs, so the comma in the description would need no quotes, but
        // its quote characters do. Operation numbers are padded to four digits, and there is no
        // revision column: P-002 appears without its B. Bending runs 0.01 x 3600 x 1000 = 36000 s
        // per 1000 pieces.
        QTest::newRow("sap")
            << "sap"
            << "seconds" << 1000 << 10
            << QByteArray("PLANT\tMATERIAL\tACTIVITY\tWORK_CNTR\tCONTROL_KEY\tDESCRIPTION\tBASE_QUANTITY\t"
                          "STD_VALUE_01\tSTD_UNIT_01\tSTD_VALUE_03\tSTD_UNIT_03\r\n"
                          "1000\tP-001\t0010\tAssembly\tPP01\tBending\t1000\t0.0000\tS\t36000.0000\tS\r\n"
                          "1000\tP-001\t0020\tAssembly\tPP01\t\"Weld, \"\"hot\"\"\"\t1000\t1800.0000\tS\t"
                          "72000.0000\tS\r\n"
                          "1000\tP-001\t0030\tPK-1\tPP01\tPacking\t1000\t0.0000\tS\t180000.0000\tS\r\n"
                          "1000\tP-002\t0010\t\"WC\n20\"\tPP01\t\"Weld, \"\"hot\"\"\"\t1000\t3600.0000\tS\t"
                          "144000.0000\tS\r\n"
                          "1000\tP-004\t0010\tAssembly\tPP01\tBending\t1000\t0.0000\tS\t44444.4440\tS\r\n");
    }
    void layouts()
    {
        QFETCH(QString, profile);
        QFETCH(QString, unit);
        QFETCH(int, base);
        QFETCH(int, step);
        QFETCH(QByteArray, file);
        StoreFile f;
        fill_summary_project(f.s());
        // The area's name becomes the operation's description, and its comma and quotes exercise
        // the quoting. It has to be set before the plan is made.
        f.records().areas[1].nombre = "Weld, \"hot\"";
        // The number of decimals keeps its default, which the expected files show as four;
        // changing that default changes all three texts.
        RutasErp s;
        s.perfil = profile;
        s.unidad = unit;
        s.base = base;
        s.paso = step;
        s.planta = "1000";
        s.centros["r-pnt"] = "WC\n20";
        // Operations without a resource look up their code under this key. The blanks around it
        // are dropped, so the files show PK-1 without quotes.
        s.centros[NO_RESOURCE_KEY] = " PK-1 ";
        s.centros["r-asm"] = "  "; // a blank code leaves the resource's name
        SummaryCache cache;
        const RoutingPlan plan = plan_routings(f.s(), cache, s);
        // Only parts that got operations count here; the fourth, P-003, is reported in
        // without_route instead.
        QCOMPARE(plan.parts, 3);
        QCOMPARE(plan.without_route.size(), std::size_t(1));
        QCOMPARE(plan.without_route[0]->numero, QString("P-003"));
        const QByteArray bytes = routing_file_bytes(plan, s);
        // QCOMPARE shows long byte arrays shortened, so the whole file is printed first when it
        // differs.
        if (bytes != file)
            qWarning().noquote() << bytes;
        QCOMPARE(bytes, file);
    }

    // By the CSV rules: the separator, a quote or a line break quotes the field and doubles its
    // quotes; so do blanks at either end, which readers would trim.
    void csv_quoting_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<char>("sep");
        QTest::addColumn<QByteArray>("field");
        // The text goes out as UTF-8, where the accented letter takes two bytes. A blank inside
        // the text asks for no quotes, unlike one at either end.
        QTest::newRow("plain") << "P-100 Línea" << ',' << QByteArray("P-100 L\xc3\xadnea");
        QTest::newRow("empty") << "" << ',' << QByteArray("");
        QTest::newRow("separator") << "a,b" << ',' << QByteArray("\"a,b\"");
        // Whether a comma needs quoting depends on the separator in use: under tabs it is an
        // ordinary character.
        QTest::newRow("comma under tabs") << "a,b" << '\t' << QByteArray("a,b");
        QTest::newRow("tab under tabs") << "a\tb" << '\t' << QByteArray("\"a\tb\"");
        // Each of the three inner quotes is doubled, and one more pair encloses the field.
        QTest::newRow("quotes") << "12\" \"long\"" << ',' << QByteArray("\"12\"\" \"\"long\"\"\"");
        QTest::newRow("line feed") << "a\nb" << ',' << QByteArray("\"a\nb\"");
        QTest::newRow("carriage return") << "a\rb" << '\t' << QByteArray("\"a\rb\"");
        QTest::newRow("blank at the end") << "a " << ',' << QByteArray("\"a \"");
    }
    void csv_quoting()
    {
        QFETCH(QString, text);
        QFETCH(char, sep);
        QFETCH(QByteArray, field);
        QCOMPARE(csv_field(text, sep), field);
    }

    // Figures no ERP can take, and settings that cannot make a file, are refused before anything is
    // written; an older file stays as it was.
    void refusals_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<double>("factor");
        QTest::addColumn<QString>("text");
        // Bending has no setup time, yet the setup is what gets reported: zero times a NaN factor
        // is NaN, and the setup is looked at before the run.
        QTest::newRow("factor not a number")
            << "csv" << double(NAN)
            << "The setup time of part \"P-001\", operation 10 (Bending), is not a number; no ERP can take "
               "it. "
               "Check the process's labor and factors. Nothing was exported.";
        // Taken alone, -150 % leaves 1 - 1.5 = -0.5 of the labor. Bending's zero setup stays zero
        // and passes as not negative, so the run time is the first figure refused.
        QTest::newRow("negative labor")
            << "csv" << -150.0
            << "The run time of part \"P-001\", operation 10 (Bending), is negative; no ERP can take it. "
               "Check the process's labor and factors. Nothing was exported.";
        // A factor of 0 here means that none is added; the figures are fine and only the empty
        // plant stops the export.
        QTest::newRow("sap without plant")
            << "sap" << 0.0 << "The SAP layout needs the plant the routings are for.";
    }
    void refusals()
    {
        QFETCH(QString, profile);
        QFETCH(double, factor);
        QFETCH(QString, text);
        StoreFile f;
        fill_summary_project(f.s());
        // NaN compares unequal to everything, zero included, so the NaN row does add its factor.
        if (factor != 0)
            add_factor(f.s(), "F", factor);
        const QString out = f.dir.filePath("routings.csv");
        QFile older(out);
        QVERIFY(older.open(QIODevice::WriteOnly));
        // Known content in the target shows afterwards whether the refused export truncated or
        // replaced the file.
        older.write("older");
        older.close();
        RutasErp s;
        s.perfil = profile;
        SummaryCache cache;
        try {
            write_routings(f.s(), cache, s, out);
            // QFAIL returns from the test, so an export that goes through unexpectedly never
            // reaches the checks after the try block.
            QFAIL("exported");
        } catch (const RoutingError &e) {
            QCOMPARE(e.text(), text);
        }
        QFile back(out);
        QVERIFY(back.open(QIODevice::ReadOnly));
        QCOMPARE(back.readAll(), QByteArray("older"));
        // The exact listing also catches a temporary file left beside the target.
        QCOMPARE(folder_entries(f.dir.path()), QStringList({ "project.tmu", "routings.csv" }));
    }

    // A folder that cannot be written: a clear text, and no file or leftover in it.
    void export_into_a_folder_without_access()
    {
        StoreFile f;
        fill_summary_project(f.s());
        SummaryCache cache;
        // A folder that is not there is said, not made on the way.
        const QString gone = f.dir.filePath("gone");
        try {
            write_routings(f.s(), cache, RutasErp {}, gone + "/routings.csv");
            QFAIL("exported");
        } catch (const WriteError &e) {
            QCOMPARE(e.text(),
                QString("Could not save \"%1\": The folder \"%2\" does not exist.")
                    .arg(QDir::toNativeSeparators(gone + "/routings.csv"), QDir::toNativeSeparators(gone)));
        }
        // Neither the missing folder nor a stray file was created on the way.
        QCOMPARE(folder_entries(f.dir.path()), QStringList({ "project.tmu" }));
#ifdef Q_OS_UNIX
        // A folder this user may not write in; root writes anywhere but in /proc.
        const bool root = ::geteuid() == 0;
        // Permission bits do not hold root back, so for root the test needs a place where creating
        // a file fails regardless.
        const QString locked = root ? QStringLiteral("/proc") : f.dir.filePath("locked");
        if (!root) {
            QVERIFY(QDir().mkpath(locked));
            // Read and execute without write still let the folder be entered and listed, but no
            // entry can be created in it.
            QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
        }
        const QStringList before = folder_entries(locked);
        try {
            write_routings(f.s(), cache, RutasErp {}, locked + "/routings.csv");
            QFAIL("exported");
        } catch (const WriteError &e) {
            QCOMPARE(e.text(),
                QString(
                    "Could not save \"%1/routings.csv\": You do not have permission to write in the folder "
                    "\"%1\".")
                    .arg(QDir::toNativeSeparators(locked)));
        }
        QVERIFY(!QFile::exists(locked + "/routings.csv"));
        // The entries of /proc come and go with the running processes, so comparing the listing
        // before and after makes sense only for the test's own folder.
        if (!root) {
            QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QCOMPARE(folder_entries(locked), before);
        }
#endif
    }

    // The closing message names the parts without route, a long list cut short.
    void closing_message()
    {
        // Filled by hand, since the message depends only on the result and the path. With no part
        // left out, the text ends right after the path.
        RoutingExportResult r;
        r.operations = 1200;
        r.parts = 3;
        QCOMPARE(routing_export_message(r, "/x/r.csv"),
            "1,200 operation(s) of 3 part(s) were written to:\n" + QDir::toNativeSeparators("/x/r.csv"));
        // Two more than the thirty names the message spells out, so the rest has to appear as a
        // count.
        for (int i = 1; i <= 32; ++i)
            r.without_route << QString("P-%1").arg(i);
        const QString text = routing_export_message(r, "/x/r.csv");
        QVERIFY(text.startsWith("1,200 operation(s) of 3 part(s) were written to:\n"
            + QDir::toNativeSeparators("/x/r.csv")
            + "\n\n32 part(s) have no route and got no operation:\nP-1, P-2, "));
        QVERIFY(text.endsWith(", P-30 and 2 more."));

        // Two revisions of one number exported to SAP become one material: said, not hidden.
        StoreFile f;
        fill_summary_project(f.s());
        f.records().partes[3].numero = "P-002"; // P-004 becomes P-002 beside P-002 rev B
        RutasErp sap;
        sap.perfil = "sap";
        sap.planta = "1000";
        SummaryCache cache;
        const QString out = f.dir.filePath("r.txt");
        // The SAP layout has no revision column, so both parts numbered P-002 are written under
        // the same material. The number is reported once, not once per revision.
        const RoutingExportResult shared = write_routings(f.s(), cache, sap, out);
        QCOMPARE(shared.shared_materials, QStringList { "P-002" });
        QVERIFY(routing_export_message(shared, out)
                    .contains("\n\nRevisions of one part number share one material, and their operations one "
                              "routing there: P-002.\n\n"));
        // The CSV layout writes the revision next to the number, which keeps the two apart, so
        // nothing is shared.
        sap.perfil = "csv";
        QVERIFY(write_routings(f.s(), cache, sap, out).shared_materials.isEmpty());
    }

    // tmu-cli routings: the options given, else the project's remembered settings; a wrong value is
    // a usage error that says what is taken.
    void command_line()
    {
        StoreFile f;
        fill_summary_project(f.s());
        RutasErp s;
        s.perfil = "sap";
        s.unidad = "tmu";
        s.decimales = 0;
        s.planta = "PL01";
        s.clave_control = "ZP01";
        f.records().rutas_erp = s;
        // The command line tool is a separate process and reads the project from disk, so the
        // settings have to be saved before it starts.
        f.commit();
        const QString out = f.dir.filePath("r.txt");
        // No options at all: profile, unit, decimals, plant and control key have to come from the
        // project.
        Run r = cli({ "routings", f.path, out });
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out,
            QByteArray("5 operation(s) of 3 part(s) were written to:\n")
                + QDir::toNativeSeparators(out).toUtf8()
                + "\n\n1 part(s) have no route and got no operation:\nP-003.\n");
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(
            lines.value(1), QByteArray("PL01\tP-001\t0010\tAssembly\tZP01\tBending\t1\t0\tTMU\t1000\tTMU\r"));
        file.close();

        // Every option given here beats the remembered value: 0.01 h x 100 = 1.00 with two
        // decimals, in the CSV layout instead of SAP's. The same output file is replaced.
        r = cli({ "routings", f.path, "--profile", "csv", "--unit", "hours", "--base", "100", "--decimals",
            "2", out });
        QCOMPARE(r.code, 0);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll().split('\n').value(1),
            QByteArray("P-001,,10,Assembly,Bending,0.00,1.00,hours,100\r"));
        file.close();

        // Exit code 2 stands for a wrong command line, 1 for an export that was refused.
        r = cli({ "routings", f.path, "--unit", "days", out });
        QCOMPARE(r.code, 2);
        QCOMPARE(r.err, QByteArray("--unit takes hours, minutes, seconds, tmu.\n"));
        // Base quantities come from a fixed set, and 10 is not in it.
        r = cli({ "routings", f.path, "--base", "10", out });
        QCOMPARE(r.code, 2);
        r = cli({ "routings", f.path });
        QCOMPARE(r.code, 2);
        // An empty plant given on the command line counts as given: it overrides the remembered
        // PL01 instead of falling back to it, so the SAP layout refuses.
        r = cli({ "routings", f.path, "--profile", "sap", "--plant", "", f.dir.filePath("none.txt") });
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err, QByteArray("The SAP layout needs the plant the routings are for.\n"));
        QVERIFY(!QFile::exists(f.dir.filePath("none.txt")));
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRoutings)
#include "test_routings.moc"
