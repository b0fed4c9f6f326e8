#pragma once

#include "model/data_store.h"
#include "model/records.h"
#include "support/records_builder.h"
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

// An item with value 0 is stored as a count, which differs from leaving the variant out: count_of
// gives 0 for the first and its missing value for the second.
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
    using namespace tmu::test;
    Proyecto p;
    p.recursos = { resource("r-asm", "Assembly"), resource("r-pnt", "Paint") };
    p.areas = {
        area("a-weld", "Welding",
            { tmu_def("t-spot", "Weld spot", { "Small", "Large" }, "pts"),
                tmu_def("t-insp", "Inspect", { "Visual" }), tmu_def("t-setup", "Setup") },
            { "r-asm", "r-pnt" }),
        area("a-pack", "Packing", { tmu_def("t-box", "Box", { "A", "B" }) }),
        area("a-empty", "Empty", {}, { "r-asm" }),
    };

    NumeroParte p1 = part("p1", "P-001", {}, "Bracket ABC");
    slot(p1, "a-weld", "r-asm", { { "t-spot", "Small", 3 }, { "t-spot", "Large", 2.5 } });
    slot(p1, "a-weld", "r-pnt", { { "t-spot", "Small", 1 } });
    slot(p1, "a-pack", NO_RESOURCE_KEY, { { "t-box", "A", 0 } });
    slot(p1, "a-empty", "r-asm");
    NumeroParte p2 = part("p2", "P-002", "B", "Plate");
    slot(p2, "a-weld", "r-asm", { { "t-spot", "Small", 5 } }, 1.0, false);
    NumeroParte p3 = part("p3", "525917", {}, "Numeric");
    slot(p3, "a-pack", NO_RESOURCE_KEY);
    p.partes = { p1, p2, p3, part("p4", "P-004", {}, "Bare") };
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

// Returns missing as soon as one level is absent. The default of -999 keeps "never captured" apart
// from a stored 0. part_id is the internal id such as "p1", not the number "P-001", and the active
// flag is not looked at, so counts in inactive slots can be read too.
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
