/*
 * Fills a store with small, known records for the analysis tests. The helpers append straight to
 * the record lists and look nothing up; all but add_labor hand back the new record for further
 * filling. fill_summary_project uses them to build resources, processes, labor values and parts,
 * which refer to each other by id.
 */
#include "fixture.h"
#include "support/records_builder.h"
#include "support/store_access.h"

using namespace tmu;

namespace analysis_test {

Area &add_area(DataStore &store, const QString &id, const QString &nombre, const QStringList &recursos)
{
    return test::records(store).areas.emplace_back(test::area(id, nombre, {}, recursos));
}

VarDef &add_tmu(Area &area, const QString &id, const QString &nombre, const QStringList &variantes,
    bool setup, bool divisor, const QString &unidad)
{
    // The builder takes unidad before the flags, unlike this signature. Both flags are bool, so
    // swapping them would still compile.
    return area.variables.emplace_back(test::tmu_def(id, nombre, variantes, unidad, setup, divisor));
}

void add_labor(
    DataStore &store, const QString &area_id, const QString &var_id, const QString &variante, double labor)
{
    // No earlier record is looked for: a second call with the same ids and variant adds a
    // duplicate, which test_labor_view relies on.
    test::records(store).tiempos_ciclo.push_back(test::labor(area_id, var_id, variante, labor));
}

Factor &add_factor(DataStore &store, const QString &nombre, double pct, const QStringList &areas)
{
    // A factor without areas is tied to no process, so test_labor_view expects it in the table,
    // but not one listed for another process.
    return test::records(store).factores.emplace_back(test::factor(nombre, pct, areas));
}

NumeroParte &add_parte(DataStore &store, const QString &id, const QString &numero, const QString &revision,
    const QString &descripcion)
{
    return test::records(store).partes.emplace_back(test::part(id, numero, revision, descripcion));
}

void fill_summary_project(DataStore &store)
{
    test::records(store).recursos.push_back(
        test::resource(QStringLiteral("r-asm"), QStringLiteral("Assembly")));
    test::records(store).recursos.push_back(test::resource(QStringLiteral("r-pnt"), QStringLiteral("Paint")));

    // Each process gets its TMUs before the next one is appended, so no reference is used after
    // its list has grown.
    Area &bend
        = add_area(store, QStringLiteral("a-bend"), QStringLiteral("Bending"), { QStringLiteral("r-asm") });
    add_tmu(bend, QStringLiteral("t-bend"), QStringLiteral("Bend"),
        { QStringLiteral("Small"), QStringLiteral("Large"), QStringLiteral("Tiny") });
    Area &weld = add_area(store, QStringLiteral("a-weld"), QStringLiteral("Welding"),
        { QStringLiteral("r-asm"), QStringLiteral("r-pnt") });
    add_tmu(weld, QStringLiteral("t-weld"), QStringLiteral("Weld"));
    add_tmu(weld, QStringLiteral("t-wset"), QStringLiteral("Setup"), { QStringLiteral("Std") }, true);
    Area &pack = add_area(store, QStringLiteral("a-pack"), QStringLiteral("Packing"));
    add_tmu(pack, QStringLiteral("t-box"), QStringLiteral("Box"), { QStringLiteral("Box") }, false, true);

    add_labor(store, QStringLiteral("a-bend"), QStringLiteral("t-bend"), QStringLiteral("Small"), 0.01);
    add_labor(store, QStringLiteral("a-bend"), QStringLiteral("t-bend"), QStringLiteral("Large"), 0.02);
    // Ten decimals, so a result rounded to eight (0.01234568) can be told from the stored value.
    add_labor(
        store, QStringLiteral("a-bend"), QStringLiteral("t-bend"), QStringLiteral("Tiny"), 0.0123456789);
    // Without variants, the TMU's own name stands as the variant text.
    add_labor(store, QStringLiteral("a-weld"), QStringLiteral("t-weld"), QStringLiteral("Weld"), 0.02);
    add_labor(store, QStringLiteral("a-weld"), QStringLiteral("t-wset"), QStringLiteral("Std"), 0.5);
    add_labor(store, QStringLiteral("a-pack"), QStringLiteral("t-box"), QStringLiteral("Box"), 0.2);

    NumeroParte &p1 = add_parte(store, QStringLiteral("p1"), QStringLiteral("P-001"));
    slot(p1, QStringLiteral("a-bend"), QStringLiteral("r-asm"),
        { { QStringLiteral("t-bend"), QStringLiteral("Small"), 1 } });
    slot(p1, QStringLiteral("a-weld"), QStringLiteral("r-asm"),
        { { QStringLiteral("t-wset"), QStringLiteral("Std"), 1 } });
    slot(p1, QStringLiteral("a-pack"), NO_RESOURCE_KEY,
        { { QStringLiteral("t-box"), QStringLiteral("Box"), 4 } });
    NumeroParte &p2 = add_parte(store, QStringLiteral("p2"), QStringLiteral("P-002"), QStringLiteral("B"));
    slot(p2, QStringLiteral("a-weld"), QStringLiteral("r-pnt"),
        { { QStringLiteral("t-wset"), QStringLiteral("Std"), 1 } }, 2.0);
    NumeroParte &p3 = add_parte(store, QStringLiteral("p3"), QStringLiteral("P-003"));
    // The 1.0 is there to reach the last argument, which makes the slot inactive. Its 5 x 0.02 =
    // 0.1 h would show in a total that counted it.
    slot(p3, QStringLiteral("a-bend"), QStringLiteral("r-asm"),
        { { QStringLiteral("t-bend"), QStringLiteral("Large"), 5 } }, 1.0, false);
    NumeroParte &p4 = add_parte(store, QStringLiteral("p4"), QStringLiteral("P-004"));
    slot(p4, QStringLiteral("a-bend"), QStringLiteral("r-asm"),
        { { QStringLiteral("t-bend"), QStringLiteral("Tiny"), 1 } });
}

} // namespace analysis_test
