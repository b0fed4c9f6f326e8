/*
 * Builds the synthetic project the benchmarks run on, and finds in a store the part that makes the
 * longest list of line tasks. generate_project takes its random values from one seeded engine
 * while it appends resources, processes with their cycle times, factors and parts, in that order,
 * as later records refer to ids of earlier ones. Since every draw moves the engine on, a draw
 * added, dropped or moved changes all the records after it.
 */
#include "project_generator.h"

#include "atomic_write.h"
#include "project_file.h"

#include <algorithm>
#include <random>

namespace tmu::bench {

// Ids come from the seeded generator, not make_id, so runs are repeatable.
static QString seeded_id(std::mt19937_64 &rng)
{
    // Separate declarators fix the order of the two draws; as arguments of one call it would be
    // unspecified. The result has the form of a version 4 UUID: the literal 4 is its version, and
    // 0x8000 over 14 bits of b sets its variant.
    const quint64 a = rng(), b = rng();
    return QStringLiteral("%1-%2-4%3-%4-%5")
        .arg(a >> 32, 8, 16, QLatin1Char('0'))
        .arg((a >> 16) & 0xffff, 4, 16, QLatin1Char('0'))
        .arg(a & 0xfff, 3, 16, QLatin1Char('0'))
        .arg(0x8000 | (b >> 48 & 0x3fff), 4, 16, QLatin1Char('0'))
        .arg(b & 0xffffffffffffULL, 12, 16, QLatin1Char('0'));
}

// Needs at least one resource and one process, two processes once there are three factors, and
// enough processes for each part to reach its active slots without using one twice.
Proyecto generate_project(const GeneratorSize &size, unsigned seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> labor(0.001, 0.05);
    std::uniform_int_distribution<int> count(0, 6);
    Proyecto p;

    for (int r = 0; r < size.resources; ++r)
        p.recursos.push_back(
            { seeded_id(rng), QStringLiteral("Línea %1").arg(r + 1), QStringLiteral("Division %1").arg(r) });

    for (int a = 0; a < size.processes; ++a) {
        Area area;
        area.id = seeded_id(rng);
        area.nombre = QStringLiteral("Process %1").arg(a + 1, 2, 10, QLatin1Char('0'));
        // Processes go round the resources, and every fourth one also gets the next: with 3
        // resources, a = 4 takes those at index 1 and 2.
        area.recurso_ids.push_back(p.recursos[std::size_t(a % size.resources)].id);
        if (a % 4 == 0)
            area.recurso_ids.push_back(p.recursos[std::size_t((a + 1) % size.resources)].id);
        for (int t = 0; t < size.tmus_per_process; ++t) {
            VarDef v;
            v.id = seeded_id(rng);
            v.nombre = QStringLiteral("TMU %1.%2").arg(a + 1).arg(t + 1);
            v.unidad = t % 2 ? QStringLiteral("pza") : QStringLiteral("cm");
            // The first TMU is the setup and the last the divisor; with one TMU per process it
            // would be both.
            v.is_setup = t == 0;
            v.is_divisor = t == size.tmus_per_process - 1;
            for (int k = 0; k < size.variants_per_tmu; ++k)
                v.variantes.push_back(QStringLiteral("Variant %1").arg(QChar('A' + k)));
            area.variables.push_back(v);
            for (const auto &variant : v.variantes) {
                TiempoCiclo tc;
                tc.id = seeded_id(rng);
                tc.area_id = area.id;
                tc.var_id = v.id;
                tc.var_nombre = v.nombre;
                tc.variante = variant;
                tc.labor_directo = labor(rng);
                p.tiempos_ciclo.push_back(tc);
            }
        }
        p.areas.push_back(area);
    }

    for (int f = 0; f < size.factors; ++f) {
        Factor fac;
        fac.id = seeded_id(rng);
        fac.nombre = QStringLiteral("Factor %1").arg(f + 1);
        fac.porcentaje = Num::integer(5 + f);
        if (f == 2)
            fac.area_ids = { p.areas[0].id, p.areas[1].id };
        p.factores.push_back(fac);
    }

    std::uniform_int_distribution<int> pick(0, size.processes - 1);
    for (int i = 0; i < size.parts; ++i) {
        NumeroParte part;
        part.id = seeded_id(rng);
        part.numero = QStringLiteral("PN-%1").arg(100000 + i);
        part.descripcion = QStringLiteral("Generated part %1 — ensamble").arg(i);
        part.familia = QStringLiteral("Family %1").arg(i % 12);
        part.cliente = QStringLiteral("Customer %1").arg(i % 7);
        part.revision = i % 3 ? QString() : QStringLiteral("A");
        int active = 0;
        while (active < size.active_slots_per_part) {
            const Area &area = p.areas[std::size_t(pick(rng))];
            if (part.areas.contains(area.id))
                continue;
            AreaSlots &slots_of_area = part.areas[area.id];
            for (const auto &rk : detail::area_route_slots(area)) {
                ParteAreaAtrib &slot = slots_of_area[rk];
                // The last process picked may have more slots than are still wanted. With 4 of 5
                // active, one that gives two slots gets one active and one inactive; both have
                // their counts filled.
                slot.activa = active < size.active_slots_per_part;
                if (slot.activa)
                    ++active;
                for (const auto &v : area.variables) {
                    VariantCounts &c = slot.vars[v.id];
                    for (const auto &variant : v.variantes)
                        c.set(variant, double(count(rng)));
                }
            }
        }
        p.partes.push_back(part);
    }
    return p;
}

// The file lies in dir, which is removed with this object, so no copy of store should be used
// after it.
GeneratedStore::GeneratedStore(const GeneratorSize &size)
{
    const QString path = dir.filePath(QStringLiteral("large.tmu"));
    atomic_write_file(path, write_project_pieces(generate_project(size)));
    store = std::make_shared<DataStore>(path);
}

LargestPartLine largest_part_line(const DataStore &store, const QString &name)
{
    LargestPartLine best;
    best.line.nombre = name;
    for (const NumeroParte &p : store.partes()) {
        Linea probe = best.line;
        probe.partes = { { p.id, 1.0 } };
        LineTasks t = line_tasks(probe, store);
        double work = 0.0, longest = 0.0;
        for (const LineTask &task : t.tasks) {
            work += task.seconds;
            longest = std::max(longest, task.seconds);
        }
        // Equal in tasks and work, the earlier part stays. When no part gives a task, nothing
        // replaces the start value, and the line returned has a name but no part.
        if (t.tasks.size() > best.tasks.tasks.size()
            || (t.tasks.size() == best.tasks.tasks.size() && work > best.work))
            best = { std::move(probe), std::move(t), work, longest };
    }
    return best;
}

} // namespace tmu::bench
