// Labor standards per route slot.
#include "calculations.h"
#include "data_store.h"
#include "support/records_builder.h"
#include "support/store_access.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace tmu;

namespace {

// dir stands before store because members are built in declaration order and store's path comes
// from dir. It also outlives store, as destruction runs the other way.
struct Fixture {
    QTemporaryDir dir;
    DataStore store { dir.filePath("none.tmu") };
    NumeroParte part;

    // Screw (M4 0.01, M6 0.02), Setup (Std 0.5, setup), Pack (Box 0.2, divisor), Bare (no variants, 0.3 when
    // used).
    Fixture()
    {
        test::records(store).areas = {
            test::area("a1", "Assembly",
                { test::tmu_def("screw", "Screw", { "M4", "M6" }),
                    test::tmu_def("setup", "Setup", { "Std" }, {}, true),
                    test::tmu_def("pack", "Pack", { "Box" }, {}, false, true) },
                { "r1", "r2" }),
            test::area("a2", "Other"),
        };
        labor("a1", "screw", "M4", 0.01);
        labor("a1", "screw", "M6", 0.02);
        labor("a1", "setup", "Std", 0.5);
        labor("a1", "pack", "Box", 0.2);
        // An empty area list makes a factor global. So a1 is scaled by 1.10 alone, and a2 by 1.10
        // * 0.95 = 1.045.
        factor(10, {});
        factor(-5, { "a2" });
        part = test::part("p1", "P-1");
    }
    void labor(QString area, QString var_id, QString variante, double value)
    {
        test::records(store).tiempos_ciclo.push_back(test::labor(area, var_id, variante, value));
    }
    void factor(double pct, QStringList areas)
    {
        test::records(store).factores.push_back(test::factor({}, pct, areas));
    }
    // The reference points into part, so counts set through it later are seen by the next run().
    ParteAreaAtrib &slot(QString area, QString rk, double cantidad = 1.0)
    {
        return test::slot(part, area, rk, {}, cantidad);
    }
    // Per piece, the screws give 3 * 0.01 + 1 * 0.02 = 0.05 and the pack, a divisor, gives 0.2 / 4
    // = 0.05. Process labor is therefore 0.10, with 0.5 of setup beside it.
    void worked_example_counts(ParteAreaAtrib &s)
    {
        s.vars["screw"].set("M4", 3);
        s.vars["screw"].set("M6", 1);
        s.vars["setup"].set("Std", 1);
        s.vars["pack"].set("Box", 4);
    }
    LaborResults run() const { return calcular_estandar_parte(part, store); }
};

} // namespace

// Qt Test calls each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. Tests build their own Fixture, so changes to one store or part cannot reach the next
// test.
class TestEngine : public QObject {
    Q_OBJECT
private slots:
    void worked_example_data()
    {
        QTest::addColumn<double>("cantidad");
        QTest::addColumn<double>("proceso");
        QTest::addColumn<double>("setup");
        QTest::newRow("one") << 1.0 << 0.10 << 0.5;
        // Quantity multiplies counts and so also enlarges the divisor: 2 * 0.05 + 0.2 / (4 * 2) =
        // 0.125. Setup is multiplied as well, 2 * 0.5 = 1.0.
        QTest::newRow("two") << 2.0 << 0.125 << 1.0;
        // A zero quantity must not reach the division by 4 * 0; labor and rate are expected as
        // plain zeros.
        QTest::newRow("zero") << 0.0 << 0.0 << 0.0;
        QTest::newRow("negative") << -1.0 << 0.0 << 0.0;
    }
    void worked_example()
    {
        QFETCH(double, cantidad);
        QFETCH(double, proceso);
        QFETCH(double, setup);
        Fixture f;
        f.worked_example_counts(f.slot("a1", "r1", cantidad));
        const LaborResults r = f.run();
        // The slot is active, so it has an entry even in the rows where its quantity is zero or
        // negative.
        QCOMPARE(r.size(), std::size_t(1));
        const LaborResult &x = r.begin()->second;
        QCOMPARE(r.begin()->first, SlotKey("a1", "r1"));
        // Compared by address: the result points at the store's own area, so the store must
        // outlive it.
        QCOMPARE(x.area, &f.store.areas()[0]);
        QCOMPARE(x.recurso_key, QString("r1"));
        // qFuzzyCompare is relative and fails near zero; adding 1 to both sides keeps the zero
        // rows comparable.
        QVERIFY(qFuzzyCompare(1 + x.labor_base, 1 + proceso + setup));
        QVERIFY(qFuzzyCompare(1 + x.labor_proceso, 1 + proceso * 1.1));
        QVERIFY(qFuzzyCompare(1 + x.labor_setup, 1 + setup * 1.1));
        QCOMPARE(x.labor_final, x.labor_proceso + x.labor_setup);
        // The rate comes from process labor after the factor and leaves setup out: 1 / 0.11 is
        // about 9.09 for the first row.
        QCOMPARE(x.rate, proceso > 0 ? 1.0 / x.labor_proceso : 0.0);
    }

    void order_follows_processes_then_slots()
    {
        Fixture f;
        f.slot("a2", "__no_resource__");
        // r2 goes in before r1, against the area's own list of r1, r2. The expected keys show that
        // slots keep the part's order while areas keep the store's.
        f.slot("a1", "r2");
        f.slot("a1", "r1");
        f.part.areas["gone"]["__no_resource__"].activa = true; // its process no longer exists
        f.part.areas["a1"]["r3"].activa = false;
        std::vector<SlotKey> keys = f.run().keys();
        QCOMPARE(
            keys, (std::vector<SlotKey> { { "a1", "r2" }, { "a1", "r1" }, { "a2", "__no_resource__" } }));
    }

    void no_active_slot_gives_nothing()
    {
        Fixture f;
        f.worked_example_counts(f.slot("a1", "r1"));
        // Unlike a zero quantity, an inactive slot yields no entry at all, although its counts are
        // still filled in.
        f.part.areas["a1"]["r1"].activa = false;
        QVERIFY(f.run().empty());
    }

    void each_slot_has_its_own_counts()
    {
        Fixture f;
        f.slot("a1", "r1").vars["screw"].set("M4", 1);
        // Same count, double quantity: 1 * 2 * 0.01 = 0.02. Setup and pack have no counts here and
        // add nothing.
        f.slot("a1", "r2", 2.0).vars["screw"].set("M4", 1);
        const LaborResults r = f.run();
        QVERIFY(qFuzzyCompare(r.get({ "a1", "r1" })->labor_base, 0.01));
        QVERIFY(qFuzzyCompare(r.get({ "a1", "r2" })->labor_base, 0.02));
    }

    void records_without_variants_count_once_per_piece()
    {
        Fixture f;
        test::records(f.store).areas[0].variables.push_back(test::tmu_def("bare", "Bare"));
        f.labor("a1", "bare", "Bare", 0.3);
        f.labor("a1", "", "", 0.05); // a labor record without a variant
        f.slot("a1", "r1", 2.0); // no counts at all
        // Copied by value because the container returned by run() is destroyed at the end of this
        // statement.
        const LaborResult x = f.run().begin()->second;
        QVERIFY(qFuzzyCompare(x.labor_base, (0.3 + 0.05) * 2));
    }

    void ignored_counts_and_stale_records()
    {
        Fixture f;
        ParteAreaAtrib &s = f.slot("a1", "r1");
        s.vars["screw"].set("M4", 0);
        // A negative count is skipped, not subtracted; otherwise M6 would give -0.04.
        s.vars["screw"].set("M6", -2);
        QCOMPARE(f.run().begin()->second.labor_base, 0.0);
        QCOMPARE(f.run().begin()->second.rate, 0.0);

        // A record of a deleted TMU and of a renamed variant still count through old keys,
        // and are neither setup nor divisor.
        f.labor("a1", "deleted", "X", 0.4);
        f.labor("a1", "pack", "OldBox", 0.2);
        s.vars["deleted"].set("X", 2);
        // The divisor flag is looked up by TMU id, so pack still divides under the old variant
        // name: 0.2 / 2 = 0.1. The deleted TMU has no flags and multiplies: 0.4 * 2 = 0.8.
        s.vars["pack"].set("OldBox", 2);
        QVERIFY(qFuzzyCompare(f.run().begin()->second.labor_proceso, (0.8 + 0.1) * 1.1));
        QCOMPARE(f.run().begin()->second.labor_setup, 0.0);
    }

    void setup_only_and_factor_cases()
    {
        Fixture f;
        f.slot("a1", "r1").vars["setup"].set("Std", 1);
        LaborResult x = f.run().begin()->second;
        QCOMPARE(x.labor_proceso, 0.0);
        // With setup alone there is no process labor to divide by, so the rate is 0 even though
        // labor_final is not.
        QCOMPARE(x.rate, 0.0);
        QCOMPARE(x.labor_final, x.labor_setup);

        // With no factors the multiplier is 1, so the final parts add up to the unscaled base.
        test::records(f.store).factores.clear();
        x = f.run().begin()->second;
        QCOMPARE(x.labor_proceso + x.labor_setup, x.labor_base);

        // A factor of -100 percent makes the multiplier 0. The screw count gives the slot real
        // process labor, so this reaches the zero rate through the factor and not through missing
        // counts.
        f.factor(-100, {});
        f.part.areas["a1"]["r1"].vars["screw"].set("M4", 1);
        x = f.run().begin()->second;
        QCOMPARE(x.labor_final, 0.0);
        QCOMPARE(x.rate, 0.0);
    }

    void flags_lookup()
    {
        Fixture f;
        const Area &a = f.store.areas()[0];
        QVERIFY(detail::is_setup_variante("setup", a));
        QVERIFY(!detail::is_setup_variante("screw", a));
        QVERIFY(detail::is_divisor_variante("pack", a));
        // An id the area does not have is answered with false.
        QVERIFY(!detail::is_divisor_variante("unknown", a));
    }

    // The chain a labor view shows ends where the engine's multiplier does, for every scope.
    void factor_chain_ends_at_the_engines_multiplier_data()
    {
        QTest::addColumn<QString>("area");
        QTest::addColumn<int>("steps");
        QTest::addColumn<double>("multiplier");
        QTest::newRow("global factor only") << "a1" << 1 << 1.10;
        // The chain holds the running value after each factor that applies, without the start
        // value: 2.0 becomes 2.2, then 2.09.
        QTest::newRow("global and scoped") << "a2" << 2 << 1.10 * 0.95;
        QTest::newRow("process without a route") << "zz" << 1 << 1.10;
    }
    void factor_chain_ends_at_the_engines_multiplier()
    {
        QFETCH(QString, area);
        QFETCH(int, steps);
        QFETCH(double, multiplier);
        Fixture f;
        const std::vector<double> chain = factor_chain(2.0, f.store.factores(), area);
        QCOMPARE(int(chain.size()), steps);
        QCOMPARE(chain.back(), 2.0 * multiplier);
        QCOMPARE(factor_multiplier(f.store.factores(), area), multiplier);
        // Without an area, the scoped factor is counted along with the global one.
        QCOMPARE(factor_multiplier(f.store.factores()), 1.10 * 0.95);
        // The engine applies the same multiplier to a slot's process labor.
        if (area == "a1") {
            f.worked_example_counts(f.slot("a1", "r1", 1.0));
            const LaborResults results = f.run();
            const LaborResult &x = results.begin()->second;
            // labor_base is unscaled and includes setup, while labor_setup is already scaled.
            // Dividing setup by the multiplier before subtracting leaves raw process labor: (0.6 -
            // 0.55 / 1.1) * 1.1 = 0.11.
            QCOMPARE(x.labor_proceso, (x.labor_base - x.labor_setup / multiplier) * multiplier);
        }
    }
};

// The guiless main needs no display. The moc file is included below because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestEngine)
#include "test_engine.moc"
