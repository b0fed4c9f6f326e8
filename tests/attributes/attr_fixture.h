#pragma once

#include "model/data_store.h"
#include "model/records.h"
#include "support/store_access.h"

#include <QString>

#include <memory>

// A small project shared by the attribute tests.
//   Resources: Assembly (r-asm), Paint (r-pnt).
//   Welding (a-weld) under both: "Weld spot" [pts] Small/Large, "Inspect" Visual, "Setup" without variants.
//   Packing (a-pack) without resources: "Box" A/B.
//   Empty (a-empty) under Assembly, without TMUs.
//   P-001: Welding/Assembly {Small 3, Large 2.5}, Welding/Paint {Small 1}, Packing {A 0}, Empty/Assembly.
//   P-002 rev B: Welding/Assembly inactive {Small 5}.
//   525917: Packing, no counts.   P-004 "Bare": no route.
namespace attr_fixture {

inline tmu::VarDef tmu_def(const char *id, const char *name, const char *unit, QStringList variants)
{
    tmu::VarDef v;
    v.id = QString::fromLatin1(id);
    v.nombre = QString::fromUtf8(name);
    v.unidad = QString::fromUtf8(unit);
    v.variantes = std::move(variants);
    return v;
}

inline tmu::ParteAreaAtrib slot(bool active, tmu::SlotVars vars = {})
{
    tmu::ParteAreaAtrib s;
    s.activa = active;
    s.vars = std::move(vars);
    return s;
}

inline tmu::VariantCounts counts(std::initializer_list<std::pair<const char *, double>> items)
{
    tmu::VariantCounts c;
    for (const auto &[k, v] : items)
        c.set(QString::fromUtf8(k), v);
    return c;
}

inline tmu::Proyecto project()
{
    using namespace tmu;
    Proyecto p;
    p.recursos = { Recurso { "r-asm", "Assembly", "" }, Recurso { "r-pnt", "Paint", "" } };

    Area weld;
    weld.id = "a-weld";
    weld.nombre = "Welding";
    weld.recurso_ids = { "r-asm", "r-pnt" };
    weld.variables = { tmu_def("t-spot", "Weld spot", "pts", { "Small", "Large" }),
        tmu_def("t-insp", "Inspect", "", { "Visual" }), tmu_def("t-setup", "Setup", "", {}) };
    Area pack;
    pack.id = "a-pack";
    pack.nombre = "Packing";
    pack.variables = { tmu_def("t-box", "Box", "", { "A", "B" }) };
    Area empty;
    empty.id = "a-empty";
    empty.nombre = "Empty";
    empty.recurso_ids = { "r-asm" };
    p.areas = { weld, pack, empty };

    NumeroParte p1;
    p1.id = "p1";
    p1.numero = "P-001";
    p1.descripcion = "Bracket ABC";
    {
        SlotVars asm_vars;
        asm_vars.set("t-spot", counts({ { "Small", 3 }, { "Large", 2.5 } }));
        SlotVars pnt_vars;
        pnt_vars.set("t-spot", counts({ { "Small", 1 } }));
        SlotVars pack_vars;
        pack_vars.set("t-box", counts({ { "A", 0 } }));
        p1.areas["a-weld"].set("r-asm", slot(true, asm_vars));
        p1.areas["a-weld"].set("r-pnt", slot(true, pnt_vars));
        p1.areas["a-pack"].set(NO_RESOURCE_KEY, slot(true, pack_vars));
        p1.areas["a-empty"].set("r-asm", slot(true));
    }
    NumeroParte p2;
    p2.id = "p2";
    p2.numero = "P-002";
    p2.revision = "B";
    p2.descripcion = "Plate";
    {
        SlotVars v;
        v.set("t-spot", counts({ { "Small", 5 } }));
        p2.areas["a-weld"].set("r-asm", slot(false, v));
    }
    NumeroParte p3;
    p3.id = "p3";
    p3.numero = "525917";
    p3.descripcion = "Numeric";
    p3.areas["a-pack"].set(NO_RESOURCE_KEY, slot(true));
    NumeroParte p4;
    p4.id = "p4";
    p4.numero = "P-004";
    p4.descripcion = "Bare";
    p.partes = { p1, p2, p3, p4 };
    return p;
}

// A store over a file in dir holding project().
inline std::unique_ptr<tmu::DataStore> make_store(const QString &path, const tmu::Proyecto &p = project())
{
    auto store = std::make_unique<tmu::DataStore>(path);
    tmu::test::records(*store) = p;
    tmu::test::autosave(*store);
    return store;
}

inline double count_of(const tmu::DataStore &s, const char *part_id, const char *area, const QString &key,
    const char *tmu_id, const char *variant, double missing = -999)
{
    for (const auto &p : s.partes())
        if (p.id == QLatin1String(part_id))
            if (const auto *area_slots = p.areas.get(QString::fromLatin1(area)))
                if (const auto *sl = area_slots->get(key))
                    if (const auto *c = sl->vars.get(QString::fromLatin1(tmu_id)))
                        if (const double *v = c->get(QString::fromUtf8(variant)))
                            return *v;
    return missing;
}

} // namespace attr_fixture
