// What needs the processes: the route slots' counts keyed by TMU id, the labor records attached
// to their TMUs, and the sections checked in their fixed order, after the last byte (or, parts
// read after the processes, as each part closes).
#include "project_reader_impl.h"

#include "errors.h"
#include "project_lines.h"
#include "project_routings.h"
#include "records.h"

#include <algorithm>

namespace tmu {

using namespace project_detail;

namespace {

    void merge_counts(SlotVars &into, const QString &key, VariantCounts counts)
    {
        VariantCounts *existing = into.get(key);
        if (!existing) {
            into.set(key, std::move(counts));
            return;
        }
        for (auto &[variant, c] : counts)
            existing->set(variant, c);
    }

    // A slot's counts keyed by TMU id: older files named TMUs or gave positions.
    ParteAreaAtrib resolve_slot(RawSlot &s, const Area *area)
    {
        ParteAreaAtrib slot;
        SlotVars raw = std::move(s.raw);
        if (!s.has_vars && area) {
            for (int i = 0; i < 5; ++i) {
                const Sc &v = s.pos[i];
                if (v.k != K::Str || v.n == 0)
                    continue;
                if (std::size_t(i) >= area->variables.size())
                    continue;
                VariantCounts counts;
                counts.set(v.str(), 1.0);
                merge_counts(raw, area->variables[std::size_t(i)].id, std::move(counts));
            }
        }
        auto is_tmu_id = [&](const QString &key) {
            for (const auto &v : area->variables)
                if (detail::key_eq(v.id, key))
                    return true;
            return false;
        };
        const bool keyed_by_id
            = area && std::all_of(raw.begin(), raw.end(), [&](const auto &m) { return is_tmu_id(m.first); });
        if (area && !raw.empty() && !keyed_by_id) {
            for (auto &[key, counts] : raw) {
                QString target = key;
                bool is_id = false;
                for (const auto &v : area->variables)
                    if (detail::key_eq(v.id, key)) {
                        is_id = true;
                        break;
                    }
                if (!is_id) {
                    for (const auto &v : area->variables)
                        if (v.nombre == key)
                            target = v.id; // the last TMU of that name wins
                }
                merge_counts(slot.vars, target, std::move(counts));
            }
        } else {
            slot.vars = std::move(raw);
        }
        slot.activa = s.activa_v;
        slot.cantidad = s.cantidad_v;
        return slot;
    }

    void resolve_part(
        NumeroParte &p, std::vector<RawEntry> &entries, const QHash<QString, const Area *> &by_id)
    {
        p.areas.reserve(entries.size());
        for (RawEntry &e : entries) {
            const Area *area = by_id.value(e.aid, nullptr);
            AreaSlots &area_slots = p.areas[e.aid];
            area_slots.clear(); // a repeated process id: the last entry counts
            area_slots.reserve(e.subs.size());
            if (e.flat) {
                const ParteAreaAtrib one = resolve_slot(e.self, area);
                const QStringList keys
                    = area ? detail::area_route_slots(*area) : QStringList { NO_RESOURCE_KEY };
                for (const auto &k : keys)
                    area_slots.set(k, one);
            } else {
                for (auto &[key, raw] : e.subs)
                    area_slots.set(key, resolve_slot(raw, area));
            }
        }
    }

} // namespace

namespace project_detail {

    void Loader::processes_read()
    {
        if (!resolve_early_ || !root_is_object_ || sections_[0].fail.set)
            return;
        // As the end will see them: the project's own processes, then these; the first of an id counts.
        by_id_.clear();
        by_id_.reserve(qsizetype(prior_.size() + areas_.size()));
        auto add = [&](const std::vector<Area> &list) {
            for (const Area &a : list)
                if (!by_id_.contains(a.id))
                    by_id_.insert(a.id, &a);
        };
        add(prior_);
        add(areas_);
        by_id_ready_ = true;
    }

    void Loader::resolve_last_part()
    {
        resolve_part(partes_.back(), part_entries_.back(), *by_id_view_);
        part_entries_.back() = {};
    }

    void Loader::finish(Proyecto &out)
    {
        if (!root_is_object_ || sections_[0].k == K::Absent)
            throw LoadError(QStringLiteral(
                "El archivo no tiene el formato de proyecto esperado (falta la clave 'areas')."));
        const bool pt_migrated = pt_migrated_.k == K::Bool && pt_migrated_.b;
        static const char *const kNames[] = { "areas", "partes", "factores", "tiempos_ciclo", "recursos" };
        auto check_list = [&](int i) {
            const K k = sections_[i].k;
            if (k != K::Absent && k != K::Null && k != K::Arr)
                wrong_kind(kNames[i], "a list");
        };

        QHash<QString, const Area *> by_id;
        // The failure's own text, then on a line of its own where it stands.
        auto raise = [&](int i) {
            const Failure &f = sections_[i].fail;
            if (!f.set)
                return;
            QString where = f.where;
            if (f.area_words) {
                const Area *a = by_id.value(f.area_id, nullptr);
                where += QLatin1String(f.area_words)
                    + quoted(a && !a->nombre.isEmpty() ? a->nombre : f.area_id);
            }
            throw LoadError(
                where.isEmpty() ? f.text : f.text + QStringLiteral("\nIn ") + where + QLatin1Char('.'));
        };

        check_list(0);
        append(out.areas, areas_);
        raise(0);

        check_list(1);
        by_id.reserve(qsizetype(out.areas.size()));
        // Inserted from the last: when an id repeats, the first process of it counts.
        for (auto it = out.areas.rbegin(); it != out.areas.rend(); ++it)
            by_id.insert(it->id, &*it);
        for (std::size_t i = 0; i < partes_.size(); ++i)
            resolve_part(partes_[i], part_entries_[i], by_id);
        part_entries_.clear();
        out.partes.reserve(out.partes.size() + partes_.size());
        append(out.partes, partes_);
        raise(1);

        check_list(2);
        append(out.factores, factores_);
        raise(2);

        check_list(4);
        append(out.recursos, recursos_);
        raise(4);

        check_list(3);
        LaborCounter counter;
        for (auto &t : tiempos_) {
            detail::attach_labor_record(t, by_id.value(t.area_id, nullptr), counter);
            if (!pt_migrated)
                t.process_tolerance_pct = detail::migrate_pt(t.process_tolerance_pct);
        }
        append(out.tiempos_ciclo, tiempos_);
        raise(3);

        std::vector<Linea> lineas = lineas_from_json(lineas_);
        append(out.lineas, lineas);
        out.rutas_erp = rutas_erp_from_json(rutas_erp_);
    }

} // namespace project_detail

void detail::attach_labor_record(TiempoCiclo &t, const Area *area, LaborCounter &counter)
{
    if (!area)
        return;
    if (t.var_nombre.isEmpty() && !t.var_id.isEmpty()) {
        // Attached by id already (a TMU without a name): the counter is not consumed again.
        for (const auto &v : area->variables)
            if (v.id == t.var_id) {
                t.var_nombre = v.nombre;
                return;
            }
    }
    if (t.var_nombre.isEmpty()) {
        std::vector<const VarDef *> candidates;
        for (const auto &v : area->variables)
            if (v.variantes.contains(t.variante) || (v.variantes.isEmpty() && v.nombre == t.variante))
                candidates.push_back(&v);
        if (!candidates.empty()) {
            int &n = counter[{ t.area_id, t.variante }];
            const VarDef *chosen = candidates[std::size_t(n) % candidates.size()];
            ++n;
            t.var_nombre = chosen->nombre;
            // The n-th record goes to the n-th TMU itself, also when TMUs share a name or have none,
            // so the next load finds it attached and leaves the counter alone.
            if (t.var_id.isEmpty())
                t.var_id = chosen->id;
            return;
        }
    }
    if (t.var_id.isEmpty() && !t.var_nombre.isEmpty()) {
        for (const auto &v : area->variables)
            if (v.nombre == t.var_nombre) {
                t.var_id = v.id;
                break;
            }
    }
}

} // namespace tmu
