/*
 * Computes the standard labor of a part, one result for each active slot on its route.
 * EngineContext first gathers each process's labor records, TMU flags and factor product, so that
 * many parts can share one preparation. walk_slot then turns the records into hours for a slot,
 * and both the totals and the printed lines draw on it, which keeps them in agreement. Contexts,
 * results and lines hold pointers into the store and must not outlive a change to its records.
 */
#include "calculations.h"

#include "data_store.h"
#include "route.h"

#include <QHash>

namespace tmu {

// Returns the first match as a pointer into area.variables, or null when the process no longer has
// that TMU; callers must handle the null.
static const VarDef *find_var(const QString &var_id, const Area &area)
{
    for (const auto &v : area.variables)
        if (v.id == var_id)
            return &v;
    return nullptr;
}

bool detail::is_setup_variante(const QString &var_id, const Area &area)
{
    const VarDef *v = find_var(var_id, area);
    return v && v->is_setup;
}

bool detail::is_divisor_variante(const QString &var_id, const Area &area)
{
    const VarDef *v = find_var(var_id, area);
    return v && v->is_divisor;
}

EngineContext::EngineContext(const DataStore &store, const NumeroParte *only_for)
{
    // For one part, only the processes on its route matter.
    auto wanted = [&](const QString &area_id) { return !only_for || has_active_slot(*only_for, area_id); };
    // Grouping the records in one pass avoids a scan of the whole list for each process.
    QHash<QString, std::vector<const TiempoCiclo *>> by_area;
    if (only_for) {
        // The wanted processes are entered first with empty lists, so the pass below drops a
        // record whose process has no entry.
        for (const Area &area : store.areas())
            if (wanted(area.id))
                by_area.insert(area.id, {});
        for (const auto &t : store.tiempos_ciclo()) {
            const auto it = by_area.find(t.area_id);
            if (it != by_area.end())
                it->push_back(&t);
        }
    } else {
        for (const auto &t : store.tiempos_ciclo())
            by_area[t.area_id].push_back(&t);
    }

    areas_.reserve(store.areas().size());
    for (const Area &area : store.areas()) {
        if (!wanted(area.id))
            continue;
        AreaInfo info { &area, factor_multiplier(store.factores(), area.id), {} };
        const auto it = by_area.constFind(area.id);
        if (it != by_area.constEnd()) {
            info.records.reserve(it->size());
            for (const TiempoCiclo *t : *it) {
                // A record whose TMU is gone is neither setup nor divisor.
                const VarDef *v = find_var(t->var_id, area);
                // A record that names a variant of a missing TMU is not per piece, so it still
                // depends on a count in the slot.
                info.records.push_back({ t, t->variante.isEmpty() || (v && v->variantes.isEmpty()),
                    v && v->is_setup, v && v->is_divisor });
            }
        }
        // A process without records is added too, so its active slots still get a result, with
        // zero labor.
        areas_.push_back(std::move(info));
    }
}

// Count of (TMU, variant) in a slot; only positive counts take part. Records of
// one TMU usually follow each other, so the TMU's counts found last are tried first.
struct SlotCounts {
    const ParteAreaAtrib &slot;
    const QString *last_var = nullptr;
    const VariantCounts *last_inner = nullptr;

    double operator()(const QString &var_id, const QString &variante)
    {
        // A null last_inner is remembered as well, so a TMU without counts is not looked up again
        // for its next variant. last_var points into the current record, which stays put during
        // the walk.
        if (!last_var || !detail::key_eq(*last_var, var_id)) {
            last_var = &var_id;
            last_inner = slot.vars.get(var_id);
        }
        if (!last_inner)
            return 0.0;
        const double *c = last_inner->get(variante);
        return c && *c > 0 ? *c : 0.0;
    }
};

// Walks the labor records of one slot and hands each contributing one to fn(rec, multiplier, labor):
// the one place the slot's labor is worked out, for the totals and for the printed lines.
template <class Fn>
static void walk_slot(const ParteAreaAtrib &slot, const EngineContext::AreaInfo &info, Fn &&fn)
{
    const double cantidad = slot.cantidad.value();
    SlotCounts count_of { slot };
    for (const auto &rec : info.records) {
        const TiempoCiclo &t = *rec.tiempo;
        // With cantidad 2 and a count of 3 the multiplier is 6, or just 2 for a per-piece record.
        // At 0.5 hours, a multiplier of 6 gives 3 hours, or about 0.083 for a divisor.
        const double mult = rec.per_piece ? cantidad : count_of(t.var_id, t.variante) * cantidad;
        // Written as a negation so that NaN is skipped along with zero and negative values; this
        // also keeps the divisor case from dividing by zero.
        if (!(mult > 0))
            continue;
        const double ld = t.labor_directo.value();
        fn(rec, mult, rec.divisor ? ld / mult : ld * mult);
    }
}

LaborResults calcular_estandar_parte(const NumeroParte &parte, const EngineContext &ctx)
{
    LaborResults results;
    if (parte.areas.empty())
        return results;
    // The context keeps the processes in the project's order, the order for_each_active_slot walks.
    for (const auto &info : ctx.areas()) {
        const Area &area = *info.area;
        const AreaSlots *route = parte.areas.get(area.id);
        if (!route)
            continue;
        for (const auto &[rk, slot] : *route) {
            if (!slot.activa)
                continue;
            // For example, 0.4 process hours and 0.1 setup hours with a factor of 1.25 give a base
            // of 0.5, then 0.5 process, 0.125 setup and 0.625 final. The rate is 1 / 0.5 = 2
            // pieces per hour, as setup takes no part in it.
            double proceso = 0.0, setup = 0.0;
            walk_slot(slot, info, [&](const EngineContext::Record &rec, double, double labor) {
                (rec.setup ? setup : proceso) += labor;
            });
            LaborResult r;
            r.area = &area;
            r.recurso_key = rk;
            r.labor_base = proceso + setup;
            r.labor_proceso = proceso * info.factor;
            r.labor_setup = setup * info.factor;
            r.labor_final = r.labor_proceso + r.labor_setup;
            // Without process labor the rate is 0 rather than a division by zero.
            r.rate = r.labor_proceso > 0 ? 1.0 / r.labor_proceso : 0.0;
            results.set({ area.id, rk }, r);
        }
    }
    return results;
}

std::vector<LaborLine> labor_lines(const ParteAreaAtrib &slot, const EngineContext::AreaInfo &info)
{
    std::vector<LaborLine> lines;
    if (!slot.activa)
        return lines;
    // The TMU is looked up again because Record keeps its flags but not its definition.
    walk_slot(slot, info, [&](const EngineContext::Record &rec, double mult, double labor) {
        lines.push_back({ rec.tiempo, find_var(rec.tiempo->var_id, *info.area), mult, labor, rec.setup,
            rec.divisor, rec.per_piece });
    });
    return lines;
}

double factor_multiplier(const std::vector<Factor> &factores, const QString &area_id)
{
    // Starts at 1, so a process to which no factor applies keeps its labor unchanged.
    double m = 1.0;
    for (const Factor &f : factores)
        if (f.applies_to(area_id))
            m *= f.multiplicador();
    return m;
}

double factor_multiplier(const std::vector<Factor> &factores)
{
    double m = 1.0;
    for (const Factor &f : factores)
        m *= f.multiplicador();
    return m;
}

// labor is a local copy that carries the running value: 2 hours with multipliers 1.5 and 2 gives
// 3, then 6. When no factor applies the list is empty and does not hold the starting labor.
std::vector<double> factor_chain(double labor, const std::vector<Factor> &factores, const QString &area_id)
{
    std::vector<double> out;
    for (const Factor &f : factores)
        if (f.applies_to(area_id))
            out.push_back(labor *= f.multiplicador());
    return out;
}

LaborResults calcular_estandar_parte(const NumeroParte &parte, const DataStore &store)
{
    if (parte.areas.empty())
        return {};
    // The temporary context lasts until the call returns. The results stay usable after that
    // because their area pointers lead to the store, not to the context.
    return calcular_estandar_parte(parte, EngineContext(store, &parte));
}

} // namespace tmu
