#pragma once

#include "support/records_builder.h"

namespace tmu::test {

// A small project to compare with versions of itself. Weld (under Cell 1 and Cell 2) has Screw
// (M4 0.01 h, M6 0.02 h), a setup TMU (Std 0.5 h) and a divisor TMU (Box 0.2 h); Paint, without
// a resource, has Coat, a TMU without variants (0.05 h a piece). Factor "Allowance" +10 % on
// every process, "Paint extra" 0 % on Paint. P-1 is the worked example under Cell 1, P-2 (Rev B)
// has Screw M6 2 under Cell 1 and under Cell 2, P-3 is painted. Line "Main" builds P-1 and P-2.
inline Proyecto compare_base()
{
    Proyecto p;
    p.recursos = { resource("r1", "Cell 1"), resource("r2", "Cell 2") };
    p.areas = { area("a1", "Weld",
                    { tmu_def("t1", "Screw", { "M4", "M6" }), tmu_def("t2", "Setup", { "Std" }, {}, true),
                        tmu_def("t3", "Pack", { "Box" }, {}, false, true) },
                    { "r1", "r2" }),
        area("a2", "Paint", { tmu_def("t4", "Coat") }) };
    p.tiempos_ciclo = { labor("a1", "t1", "M4", 0.01), labor("a1", "t1", "M6", 0.02),
        labor("a1", "t2", "Std", 0.5), labor("a1", "t3", "Box", 0.2), labor("a2", "t4", "Coat", 0.05) };
    for (std::size_t i = 0; i < p.tiempos_ciclo.size(); ++i)
        p.tiempos_ciclo[i].id = QStringLiteral("l%1").arg(i + 1);
    p.factores = { factor("Allowance", 10), factor("Paint extra", 0, { "a2" }) };
    p.factores[0].id = "f1";
    p.factores[1].id = "f2";
    NumeroParte p1 = part("p1", "P-1", {}, "Bracket");
    slot(p1, "a1", "r1", { { "t1", "M4", 3 }, { "t1", "M6", 1 }, { "t2", "Std", 1 }, { "t3", "Box", 4 } });
    p1.familia = "Frames";
    NumeroParte p2 = part("p2", "P-2", "B", "Plate");
    slot(p2, "a1", "r1", { { "t1", "M6", 2 } });
    slot(p2, "a1", "r2", { { "t1", "M6", 2 } });
    p2.familia = "Plates";
    NumeroParte p3 = part("p3", "P-3", {}, "Cover");
    slot(p3, "a2", NO_RESOURCE_KEY);
    p3.familia = "Frames";
    p.partes = { p1, p2, p3 };
    Linea line;
    line.id = "line1";
    line.nombre = "Main";
    line.partes = { { "p1", 1.0 }, { "p2", 3.0 } };
    line.demanda_dia = 100;
    p.lineas = { line };
    return p;
}

} // namespace tmu::test
