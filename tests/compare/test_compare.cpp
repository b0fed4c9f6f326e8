// Two versions of a project: what changed, record by record, and which parts move by how much.
#include "support/compare_fixture.h"

#include "compare/compare.h"
#include "compare/compare_sheet.h"
#include "model/data_store.h"
#include "xlsx/xlsx_error.h"
#include "xlsx/xlsx_reader.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

using namespace tmu;
using namespace tmu::test;

namespace {

TiempoCiclo &labor_of(Proyecto &p, const QString &id)
{
    for (auto &t : p.tiempos_ciclo)
        if (t.id == id)
            return t;
    qFatal("no labor record %s", qPrintable(id));
}

// The base project after one named edit.
Proyecto edited(const QString &edit)
{
    Proyecto p = compare_base();
    if (edit == "labor M4")
        labor_of(p, "l1").labor_directo = Num(0.02);
    else if (edit == "labor M6")
        labor_of(p, "l2").labor_directo = Num(0.03);
    else if (edit == "factor on Paint")
        p.factores[1].porcentaje = Num(50.0);
    else if (edit == "divisor off")
        p.areas[0].variables[2].is_divisor = false;
    else if (edit == "count under Cell 2")
        p.partes[1].areas["a1"]["r2"].vars["t1"]["M6"] = 3;
    else if (edit == "labor per piece")
        labor_of(p, "l5").labor_directo = Num(0.1);
    else if (edit == "rename resource")
        p.recursos[0].nombre = "Cell A";
    else if (edit == "line")
        p.lineas[0].demanda_dia = 120, p.lineas[0].partes[1].participacion = 2;
    else
        qFatal("unknown edit %s", qPrintable(edit));
    return p;
}

QStringList field_texts(const RecordChange &r)
{
    QStringList out;
    for (const auto &f : r.fields)
        out << f.field + ": " + f.before + " -> " + f.after;
    return out;
}

QStringList moved_labels(const ProjectComparison &c)
{
    QStringList out;
    for (const auto &p : c.parts)
        out << p.label;
    return out;
}

QStringList record_part_labels(const ProjectComparison &c, const RecordChange &r)
{
    QStringList out;
    for (int m : r.parts)
        out << c.parts[std::size_t(m)].label;
    return out;
}

// "added part P-4": every record as kind, change and name.
QStringList record_lines(const ProjectComparison &c)
{
    QStringList out;
    for (const auto &r : c.records)
        out << change_name(r.change) + " " + r.kind + " " + r.name;
    return out;
}

bool near(double a, double b)
{
    return std::fabs(a - b) <= 1e-12 * std::max(1.0, std::fabs(b));
}

} // namespace

class TestCompare : public QObject {
    Q_OBJECT
private slots:
    // One edit: the one record it changes, in words, the parts it moves (the largest change
    // first), their total process labor before and after, and the route slots that moved.
    void one_change_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("record"); // kind and name
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QStringList>("moved");
        QTest::addColumn<double>("proc_before"); // of the first moved part, man-hours per piece
        QTest::addColumn<double>("proc_after");
        QTest::addColumn<double>("percent");
        QTest::addColumn<QStringList>("route");
        // Only P-1 counts M4.
        QTest::newRow("labor of a variant")
            << "labor M4"
            << "labor Weld / Screw / M4" << QStringList { "Labor: 0.01 h -> 0.02 h" } << QStringList { "P-1" }
            << 0.11 << 0.143 << 30.0 << QStringList { "Weld under Cell 1" };
        // M6 moves P-2 by half and P-1 by a tenth: P-2 comes first, both of its slots moved.
        QTest::newRow("largest change first")
            << "labor M6"
            << "labor Weld / Screw / M6" << QStringList { "Labor: 0.02 h -> 0.03 h" }
            << QStringList { "P-2  (Rev B)", "P-1" } << 0.088 << 0.132 << 50.0
            << QStringList { "Weld under Cell 1", "Weld under Cell 2" };
        QTest::newRow("factor of one process")
            << "factor on Paint"
            << "factor Paint extra" << QStringList { "Percentage: 0 % -> 50 %" } << QStringList { "P-3" }
            << 0.055 << 0.0825 << 50.0 << QStringList { "Paint (No Resource)" };
        QTest::newRow("divisor TMU") << "divisor off"
                                     << "tmu Weld / Pack" << QStringList { "Divisor: yes -> no" }
                                     << QStringList { "P-1" } << 0.11 << 0.935 << 750.0
                                     << QStringList { "Weld under Cell 1" };
        // One slot of two: the other stays out of the part's list.
        QTest::newRow("count of one slot")
            << "count under Cell 2"
            << "slot P-2  (Rev B): Weld under Cell 2" << QStringList { "Count Screw M6: 2 -> 3" }
            << QStringList { "P-2  (Rev B)" } << 0.088 << 0.11 << 25.0 << QStringList { "Weld under Cell 2" };
        // A TMU without variants counts once per piece: used by every part on Paint.
        QTest::newRow("labor once per piece")
            << "labor per piece"
            << "labor Paint / Coat / Coat" << QStringList { "Labor: 0.05 h -> 0.1 h" }
            << QStringList { "P-3" } << 0.055 << 0.11 << 100.0 << QStringList { "Paint (No Resource)" };
        // A new name moves no standard.
        QTest::newRow("name only") << "rename resource"
                                   << "resource Cell A" << QStringList { "Name: Cell 1 -> Cell A" }
                                   << QStringList {} << 0.0 << 0.0 << 0.0 << QStringList {};
        // A line balances parts; it moves no standard.
        QTest::newRow("line")
            << "line"
            << "line Main"
            << QStringList { "Parts: P-1, P-2  (Rev B) (share 3) -> P-1, P-2  (Rev B) (share 2)",
                   "Demand per day: 100 -> 120" }
            << QStringList {} << 0.0 << 0.0 << 0.0 << QStringList {};
    }
    void one_change()
    {
        QFETCH(QString, edit);
        QFETCH(QString, record);
        QFETCH(QStringList, fields);
        QFETCH(QStringList, moved);
        QFETCH(double, proc_before);
        QFETCH(double, proc_after);
        QFETCH(double, percent);
        QFETCH(QStringList, route);
        const DataStore before(compare_base()), after(edited(edit));
        const ProjectComparison c = compare_projects(before, after);
        QCOMPARE(c.common_parts, 3);
        QVERIFY(c.note().isEmpty());
        QCOMPARE(c.records.size(), std::size_t(1));
        const RecordChange &r = c.records[0];
        QCOMPARE(r.change, RecordChangeKind::Changed);
        QCOMPARE(r.kind + " " + r.name, record);
        QCOMPARE(field_texts(r), fields);
        QCOMPARE(moved_labels(c), moved);
        QCOMPARE(record_part_labels(c, r), moved);
        if (moved.isEmpty())
            return;
        const PartStandardChange &first = c.parts[0];
        QVERIFY2(near(first.total.proceso.before, proc_before),
            qPrintable(QString::number(first.total.proceso.before)));
        QVERIFY2(near(first.total.proceso.after, proc_after),
            qPrintable(QString::number(first.total.proceso.after)));
        QVERIFY(near(first.total.proceso.delta(), proc_after - proc_before));
        QVERIFY(near(*first.total.proceso.percent(), percent));
        // The rate follows the process labor.
        QVERIFY(near(first.total.rate.after, 1.0 / proc_after));
        QStringList slot_names;
        double slot_sum = 0;
        for (const auto &s : first.slot_figures) {
            slot_names << s.name;
            slot_sum += s.figures.proceso.delta();
        }
        QCOMPARE(slot_names, route);
        QVERIFY(near(slot_sum, proc_after - proc_before)); // the other slots did not move
    }

    // A project rebuilt from a template gives its parts new ids: they pair by number and revision
    // (trimmed, in any case), and only what really changed is listed.
    void parts_renumbered_pair_by_key()
    {
        Proyecto original = compare_base(), rebuilt = edited("labor M4");
        original.lineas.clear(); // a line names its parts by id: it is rebuilt too
        rebuilt.lineas.clear();
        for (auto &p : rebuilt.partes)
            p.id = make_id();
        rebuilt.partes[0].numero = "p-1 ";
        const DataStore before(std::move(original)), after(std::move(rebuilt));
        const ProjectComparison c = compare_projects(before, after);
        QCOMPARE(c.common_parts, 3);
        QCOMPARE(record_lines(c), (QStringList { "changed labor Weld / Screw / M4", "changed part p-1 " }));
        QCOMPARE(field_texts(c.records[1]), QStringList { "Number: P-1 -> p-1 " });
        QCOMPARE(moved_labels(c), QStringList { "p-1 " });
        QCOMPARE(record_part_labels(c, c.records[1]), QStringList { "p-1 " });
    }

    // Records that come and go, each with what it held; a removed factor moves the parts it
    // applied to, and a removed part is no longer compared.
    void added_and_removed()
    {
        Proyecto p = compare_base();
        p.recursos.push_back(resource("r3", "Cell 3"));
        p.areas[0].variables.push_back(tmu_def("t5", "Glue", { "Dot" }));
        p.factores.erase(p.factores.begin()); // Allowance, +10 % everywhere
        p.partes.erase(p.partes.begin() + 2); // P-3
        NumeroParte p4 = part("p4", "P-4", "A", "Hinge");
        slot(p4, "a2", NO_RESOURCE_KEY);
        p.partes.push_back(p4);
        p.partes[0].areas["a1"].remove("r1"); // P-1 leaves Weld under Cell 1 ...
        slot(p.partes[0], "a1", "r2", { { "t1", "M4", 3 } }); // ... for Cell 2
        const DataStore before(compare_base()), after(std::move(p));
        const ProjectComparison c = compare_projects(before, after);
        QCOMPARE(record_lines(c),
            (QStringList { "added resource Cell 3", "added tmu Weld / Glue", "removed factor Allowance",
                "added slot P-1: Weld under Cell 2", "removed slot P-1: Weld under Cell 1",
                "added part P-4  (Rev A)", "removed part P-3" }));
        QCOMPARE(c.common_parts, 2);
        QCOMPARE(moved_labels(c), (QStringList { "P-1", "P-2  (Rev B)" }));
        QCOMPARE(record_part_labels(c, c.records[2]), (QStringList { "P-1", "P-2  (Rev B)" }));
        QCOMPARE(c.records[2].before_text(), QStringLiteral("Percentage: 10 %; Applies to: all processes"));
        QVERIFY(c.records[2].after_text().isEmpty());
        QCOMPARE(c.records[5].after_text(),
            QStringLiteral("Number: P-4; Revision: A; Description: Hinge; Route: Paint (No Resource)"));
        QCOMPARE(
            c.records[3].after_text(), QStringLiteral("On route: yes; Quantity: 1; Counts: Screw M4 × 3"));
        // P-1's route moved from one slot to the other: both are listed with their figures.
        const PartStandardChange &p1 = c.parts[0];
        QCOMPARE(p1.slot_figures.size(), std::size_t(2));
        QCOMPARE(p1.slot_figures[0].name, QStringLiteral("Weld under Cell 2"));
        QCOMPARE(p1.slot_figures[0].figures.proceso.before, 0.0);
        QVERIFY(!p1.slot_figures[0].figures.proceso.percent()); // new
        QCOMPARE(p1.slot_figures[1].figures.proceso.after, 0.0);
        QVERIFY(near(*p1.slot_figures[1].figures.proceso.percent(), -100.0));
    }

    // Nothing differs: nothing is listed, and the comparison says so; also where a figure is not
    // a number (a factor of NaN per cent), which never equals itself.
    void self_compare_lists_nothing()
    {
        Proyecto odd = compare_base();
        odd.factores[1].porcentaje = Num(std::numeric_limits<double>::quiet_NaN());
        for (const Proyecto &p : { compare_base(), odd }) {
            const DataStore a(p), b(p);
            for (const ProjectComparison &c : { compare_projects(a, b), compare_projects(a, a) }) {
                QVERIFY(c.same());
                QVERIFY(c.records.empty());
                QVERIFY(c.parts.empty());
                QCOMPARE(c.common_parts, 3);
                QCOMPARE(c.note(), QStringLiteral("The two projects are the same: nothing differs."));
            }
        }
    }

    void no_common_part_compares_records()
    {
        Proyecto one = compare_base(), other = compare_base();
        one.lineas.clear();
        other.lineas.clear();
        other.partes = { part("p9", "P-9") };
        labor_of(other, "l1").labor_directo = Num(0.5);
        const DataStore before(std::move(one)), after(std::move(other));
        const ProjectComparison c = compare_projects(before, after);
        QCOMPARE(c.common_parts, 0);
        QVERIFY(c.parts.empty());
        QCOMPARE(record_lines(c),
            (QStringList { "changed labor Weld / Screw / M4", "added part P-9", "removed part P-1",
                "removed part P-2  (Rev B)", "removed part P-3" }));
        QCOMPARE(c.note(),
            QStringLiteral("The projects have no part in common: only their records are compared."));
    }

    // The workbook holds both tables as the comparison has them, rounded as the summary rounds,
    // and is written whole or not at all.
    void workbook_round_trip()
    {
        QTemporaryDir dir;
        const DataStore before(compare_base()), after(edited("labor M6"));
        const ProjectComparison c = compare_projects(before, after);
        const QString file = dir.filePath("compare.xlsx");
        write_comparison_workbook(c, file);

        {
            // Closed before the file is written again: Windows replaces no file that is open.
            XlsxReader reader(file);
            QCOMPARE(reader.sheet_names(), (QStringList { "Records", "Parts" }));
            QCOMPARE(reader.active_sheet(), 0);
            const SheetRows records = reader.read_sheet(0, 1);
            QCOMPARE(records.rows.size(), std::size_t(2));
            QStringList texts;
            for (const auto &v : records.rows[1])
                texts << v.text();
            QCOMPARE(texts,
                (QStringList { "Labor record", "Weld / Screw / M6", "changed", "Labor: 0.02 h",
                    "Labor: 0.03 h", "P-2  (Rev B), P-1" }));

            const SheetRows parts = reader.read_sheet(1, 1);
            QCOMPARE(
                parts.rows.size(), std::size_t(1 + 3 + 2)); // header, P-2 and its two slots, P-1 and its one
            QCOMPARE(parts.rows[0][3].text(), QStringLiteral("PROC (MAN-HS/PC) BEFORE"));
            const auto row = parts.rows[1];
            QCOMPARE(row[0].text(), QStringLiteral("P-2  (Rev B)"));
            QCOMPARE(row[1].text(), QStringLiteral("Plates"));
            QCOMPARE(row[2].text(), QStringLiteral("TOTAL"));
            const double expect[] = { 0.088, 0.132, 0.044, 50.0 };
            for (int k = 0; k < 4; ++k)
                QCOMPARE(row[std::size_t(3 + k)].number(), expect[k]);
            QCOMPARE(row[11].number(), 11.363636); // the rate before, six decimals
            QCOMPARE(row[14].number(), -33.33); // its change in per cent, two
            QCOMPARE(parts.rows[2][2].text(), QStringLiteral("Weld under Cell 1"));
            QCOMPARE(parts.rows[4][0].text(), QStringLiteral("P-1"));
        }

        // Nothing to list: each sheet says why.
        const DataStore same(compare_base());
        write_comparison_workbook(compare_projects(before, same), file);
        XlsxReader again(file);
        QCOMPARE(again.read_sheet(0, 2).rows[0][0].text(),
            QStringLiteral("The two projects are the same: nothing differs."));

        const QString missing = dir.filePath("no such folder/compare.xlsx");
        QVERIFY_THROWS_EXCEPTION(XlsxError, write_comparison_workbook(c, missing));
        QVERIFY(QDir(dir.filePath("no such folder")).isEmpty());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "compare.xlsx" });
    }
};

QTEST_GUILESS_MAIN(TestCompare)
#include "test_compare.moc"
