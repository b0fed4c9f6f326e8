/*
 * Sums one part's slot results by resource and for the whole part, then words the totals as a
 * status line. Both kinds of sum are taken from the same results. A rate is the reciprocal of
 * summed hours, so rates themselves are not added.
 */
#include "part_standard.h"

#include "grouping.h"
#include "text.h"

#include <QSet>

namespace tmu {

PartStandard part_standard(const NumeroParte &parte, const DataStore &store)
{
    PartStandard ps;
    ps.results = calcular_estandar_parte(parte, store);
    const std::vector<SlotKey> keys = ps.results.keys();
    auto groups = detail::group_by_recurso<SlotKey>(
        store, keys, [](const SlotKey &k) { return slot_recurso_ids(k.second); });
    ps.groups.reserve(groups.size());
    for (auto &g : groups) {
        StandardGroup sg { g.recurso_key, g.nombre, std::move(g.items) };
        for (const auto &k : sg.keys) {
            // r is used unchecked, which relies on the grouping returning only keys taken from
            // ps.results.
            const LaborResult *r = ps.results.get(k);
            sg.proceso += r->labor_proceso;
            sg.setup += r->labor_setup;
        }
        // Slots of 0.02 and 0.03 hours sum to 0.05, a rate of 20 pieces per hour.
        sg.rate = sg.proceso > 0 ? 1.0 / sg.proceso : 0.0;
        ps.groups.push_back(std::move(sg));
    }
    const StandardTotals totals = standard_totals(ps.results);
    ps.total_proceso = totals.proceso;
    ps.total_setup = totals.setup;
    ps.total_rate = totals.rate;
    // Several slots of one process count once, as the set holds only the first half of each key.
    QSet<QString> areas;
    for (const auto &entry : ps.results)
        areas.insert(entry.first.first);
    ps.processes_in_route = int(areas.size());
    return ps;
}

StandardTotals standard_totals(const LaborResults &results)
{
    StandardTotals t;
    for (const auto &entry : results) {
        t.proceso += entry.second.labor_proceso;
        t.setup += entry.second.labor_setup;
    }
    t.rate = t.proceso > 0 ? 1.0 / t.proceso : 0.0;
    return t;
}

QString part_standard_status(const PartStandard &ps, int processes_in_project)
{
    // Process labor is held in hours and shown in minutes: 0.05 prints as 3.0000.
    return QStringLiteral("%1/%2 process(es) in route across %3 resource(s)  |  Proc. Labor = %4 "
                          "man-min/piece  |  Setup Labor = %5 man-hs/lot  |  Rate = %6 Pcs/hr")
        .arg(ps.processes_in_route)
        .arg(processes_in_project)
        .arg(ps.groups.size())
        .arg(fmt_fixed(ps.total_proceso * 60, 4), fmt_fixed(ps.total_setup, 4), fmt_fixed(ps.total_rate, 2));
}

} // namespace tmu
