#include "calculations.h"

#include "data_store.h"

#include <QHash>
#include <QSet>

namespace tmu {

static const VarDef *find_var(const QString &var_id, const Area &area)
{
    for (const auto &v : area.variables)
        if (v.id == var_id)
            return &v;
    return nullptr;
}

bool _is_setup_variante(const QString &var_id, const Area &area)
{
    const VarDef *v = find_var(var_id, area);
    return v && v->is_setup;
}

bool _is_divisor_variante(const QString &var_id, const Area &area)
{
    const VarDef *v = find_var(var_id, area);
    return v && v->is_divisor;
}

LaborResults calcular_estandar_parte(const NumeroParte &parte, const DataStore &store)
{
    LaborResults results;
    if (parte.areas.empty())
        return results;

    // Labor records by process, in list order; built once per call so each slot
    // scans only its own process's records.
    QHash<QString, std::vector<const TiempoCiclo *>> tiempos_by_area;
    bool indexed = false;

    for (const Area &area : store.areas()) {
        const AreaSlots *area_slots = parte.areas.get(area.id);
        if (!area_slots)
            continue;
        bool any_active = false;
        for (const auto &[rk, slot] : *area_slots)
            any_active = any_active || slot.activa;
        if (!any_active)
            continue;

        if (!indexed) {
            for (const auto &t : store.tiempos_ciclo())
                tiempos_by_area[t.area_id].push_back(&t);
            indexed = true;
        }
        const auto tit = tiempos_by_area.constFind(area.id);
        QSet<QString> no_variant_tmus;
        for (const auto &v : area.variables)
            if (v.variantes.isEmpty())
                no_variant_tmus.insert(v.id);

        double factor = 1.0;
        for (const auto &f : store.factores())
            if (f.applies_to(area.id))
                factor *= f.multiplicador();

        for (const auto &[rk, slot] : *area_slots) {
            if (!slot.activa)
                continue;
            QHash<std::pair<QString, QString>, double> counts;
            for (const auto &[vid, inner] : slot.vars)
                for (const auto &[variant, c] : inner)
                    if (c > 0)
                        counts[{ vid, variant }] += c;

            const double cantidad = slot.cantidad.value();
            double proceso = 0.0, setup = 0.0;
            if (tit != tiempos_by_area.constEnd()) {
                for (const TiempoCiclo *t : *tit) {
                    double mult;
                    if (t->variante.isEmpty() || no_variant_tmus.contains(t->var_id))
                        mult = cantidad;
                    else
                        mult = counts.value({ t->var_id, t->variante }, 0.0) * cantidad;
                    if (!(mult > 0))
                        continue;
                    const double ld = t->labor_directo.value();
                    const double labor = _is_divisor_variante(t->var_id, area) ? ld / mult : ld * mult;
                    if (_is_setup_variante(t->var_id, area))
                        setup += labor;
                    else
                        proceso += labor;
                }
            }
            LaborResult r;
            r.area = &area;
            r.recurso_key = rk;
            r.labor_base = proceso + setup;
            r.labor_proceso = proceso * factor;
            r.labor_setup = setup * factor;
            r.labor_final = r.labor_proceso + r.labor_setup;
            r.rate = r.labor_proceso > 0 ? 1.0 / r.labor_proceso : 0.0;
            results.set({ area.id, rk }, r);
        }
    }
    return results;
}

} // namespace tmu
