#include "fixture.h"
#include "support/store_access.h"

using namespace tmu;

namespace analysis_test {

Area &add_area(DataStore &store, const QString &id, const QString &nombre, const QStringList &recursos)
{
    Area a;
    a.id = id;
    a.nombre = nombre;
    a.recurso_ids = recursos;
    test::records(store).areas.push_back(a);
    return test::records(store).areas.back();
}

VarDef &add_tmu(Area &area, const QString &id, const QString &nombre, const QStringList &variantes,
    bool setup, bool divisor, const QString &unidad)
{
    VarDef v;
    v.id = id;
    v.nombre = nombre;
    v.variantes = variantes;
    v.is_setup = setup;
    v.is_divisor = divisor;
    v.unidad = unidad;
    area.variables.push_back(v);
    return area.variables.back();
}

void add_labor(
    DataStore &store, const QString &area_id, const QString &var_id, const QString &variante, double labor)
{
    TiempoCiclo t;
    t.id = make_id();
    t.area_id = area_id;
    t.var_id = var_id;
    t.variante = variante;
    t.labor_directo = Num(labor);
    test::records(store).tiempos_ciclo.push_back(t);
}

Factor &add_factor(DataStore &store, const QString &nombre, double pct, const QStringList &areas)
{
    Factor f;
    f.id = make_id();
    f.nombre = nombre;
    f.porcentaje = Num(pct);
    f.area_ids = areas;
    test::records(store).factores.push_back(f);
    return test::records(store).factores.back();
}

NumeroParte &add_parte(DataStore &store, const QString &id, const QString &numero, const QString &revision,
    const QString &descripcion)
{
    NumeroParte p;
    p.id = id;
    p.numero = numero;
    p.revision = revision;
    p.descripcion = descripcion;
    test::records(store).partes.push_back(p);
    return test::records(store).partes.back();
}

ParteAreaAtrib &add_slot(NumeroParte &p, const QString &area_id, const QString &recurso_key,
    std::initializer_list<std::tuple<QString, QString, double>> counts, double cantidad, bool activa)
{
    ParteAreaAtrib &slot = p.areas[area_id][recurso_key];
    slot.activa = activa;
    slot.cantidad = Num(cantidad);
    for (const auto &[var_id, variante, n] : counts)
        slot.vars[var_id][variante] = n;
    return slot;
}

void fill_summary_project(DataStore &store)
{
    test::records(store).recursos.push_back(
        { QStringLiteral("r-asm"), QStringLiteral("Assembly"), QString() });
    test::records(store).recursos.push_back({ QStringLiteral("r-pnt"), QStringLiteral("Paint"), QString() });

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
    add_labor(
        store, QStringLiteral("a-bend"), QStringLiteral("t-bend"), QStringLiteral("Tiny"), 0.0123456789);
    add_labor(store, QStringLiteral("a-weld"), QStringLiteral("t-weld"), QStringLiteral("Weld"), 0.02);
    add_labor(store, QStringLiteral("a-weld"), QStringLiteral("t-wset"), QStringLiteral("Std"), 0.5);
    add_labor(store, QStringLiteral("a-pack"), QStringLiteral("t-box"), QStringLiteral("Box"), 0.2);

    NumeroParte &p1 = add_parte(store, QStringLiteral("p1"), QStringLiteral("P-001"));
    add_slot(p1, QStringLiteral("a-bend"), QStringLiteral("r-asm"),
        { { QStringLiteral("t-bend"), QStringLiteral("Small"), 1 } });
    add_slot(p1, QStringLiteral("a-weld"), QStringLiteral("r-asm"),
        { { QStringLiteral("t-wset"), QStringLiteral("Std"), 1 } });
    add_slot(p1, QStringLiteral("a-pack"), NO_RESOURCE_KEY,
        { { QStringLiteral("t-box"), QStringLiteral("Box"), 4 } });
    NumeroParte &p2 = add_parte(store, QStringLiteral("p2"), QStringLiteral("P-002"), QStringLiteral("B"));
    add_slot(p2, QStringLiteral("a-weld"), QStringLiteral("r-pnt"),
        { { QStringLiteral("t-wset"), QStringLiteral("Std"), 1 } }, 2.0);
    NumeroParte &p3 = add_parte(store, QStringLiteral("p3"), QStringLiteral("P-003"));
    add_slot(p3, QStringLiteral("a-bend"), QStringLiteral("r-asm"),
        { { QStringLiteral("t-bend"), QStringLiteral("Large"), 5 } }, 1.0, false);
    NumeroParte &p4 = add_parte(store, QStringLiteral("p4"), QStringLiteral("P-004"));
    add_slot(p4, QStringLiteral("a-bend"), QStringLiteral("r-asm"),
        { { QStringLiteral("t-bend"), QStringLiteral("Tiny"), 1 } });
}

} // namespace analysis_test
