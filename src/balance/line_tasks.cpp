/*
 * Builds a line's balancing problem from the labor results of its parts: the tasks, their seconds
 * per piece and the relations between them. line_tasks finds the parts, takes each one's tasks
 * from part_tasks, merges them by key with the parts' shares as weights, and then turns the stored
 * relations into pairs of task numbers. A task's number is its position in out.tasks, so relations
 * are resolved only once the merging has fixed those positions. Parts or tasks that cannot be
 * found are described in out.gone and do not stop the build.
 */
#include "balance/line_tasks.h"

#include "model/calculations.h"
#include "model/data_store.h"
#include "model/grouping.h"

#include <QHash>

#include <algorithm>

namespace tmu {

namespace {

    // Labor comes in hours and tasks are kept in seconds: 0.01 h is 36 s.
    constexpr double kSecondsPerHour = 3600.0;

    QString key_text(const LineaTarea &k)
    {
        // A whole route slot has an empty var_id and still gets a key of its own, because both
        // separators stay.
        return k.area_id + QChar(0) + k.var_id + QChar(0) + k.recurso;
    }

    // One part's tasks with their seconds per piece, in the engine's order.
    std::vector<LineTask> part_tasks(const NumeroParte &parte, const DataStore &store, bool whole_slots)
    {
        std::vector<LineTask> out;
        const LaborResults results = calcular_estandar_parte(parte, store);
        const EngineContext ctx(store, &parte);
        for (const auto &[key, r] : results) {
            const QString slot_name = detail::recurso_label(store, key.second);
            if (whole_slots) {
                // The slot's process labor is taken as one task with no TMU, and a slot without
                // any makes no task.
                if (r.labor_proceso > 0)
                    out.push_back({ { key.first, QString(), key.second }, r.area->nombre, QString(),
                        slot_name, r.labor_proceso * kSecondsPerHour });
                continue;
            }
            const EngineContext::AreaInfo *info = nullptr;
            for (const auto &a : ctx.areas())
                if (a.area->id == key.first)
                    info = &a;
            const AreaSlots *area_slots = parte.areas.get(key.first);
            const ParteAreaAtrib *slot = area_slots ? area_slots->get(key.second) : nullptr;
            if (!info || !slot)
                continue;
            // A TMU's labor lines (one per variant) make one task; the process's TMU order is the
            // chain's, TMUs gone from the process last.
            std::vector<LineTask> tmus;
            // Runs parallel to tmus: the place of each task's TMU among the process's variables. A
            // TMU not found there gets the number of variables, which is above every real place
            // and so sorts last.
            std::vector<int> rank;
            for (const LaborLine &l : labor_lines(*slot, *info)) {
                if (l.setup)
                    continue;
                const QString &vid = l.tiempo->var_id;
                auto it = std::find_if(
                    tmus.begin(), tmus.end(), [&](const LineTask &t) { return t.key.var_id == vid; });
                if (it == tmus.end()) {
                    const auto &vars = info->area->variables;
                    const auto at = std::find_if(
                        vars.begin(), vars.end(), [&](const VarDef &v) { return v.id == vid; });
                    rank.push_back(int(at - vars.begin()));
                    tmus.push_back({ { key.first, vid, key.second }, info->area->nombre,
                        l.var ? l.var->nombre : l.tiempo->var_nombre, slot_name, 0.0 });
                    // push_back may move the vector's elements, so the iterator is taken anew
                    // before the seconds are added.
                    it = tmus.end() - 1;
                }
                // Variants of a TMU add up here. Two lines of 0.001 h with a factor of 1.1 make
                // 0.002 × 1.1 × 3600 = 7.92 s.
                it->seconds += l.labor * info->factor * kSecondsPerHour;
            }
            // Positions are sorted instead of the tasks, so rank still lines up with tmus. Ranks
            // 2, 0, 1 give the order 1, 2, 0, and the stable sort leaves equal ranks as first met.
            std::vector<std::size_t> order(tmus.size());
            for (std::size_t i = 0; i < order.size(); ++i)
                order[i] = i;
            std::stable_sort(
                order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return rank[a] < rank[b]; });
            for (std::size_t i : order)
                if (tmus[i].seconds > 0)
                    out.push_back(tmus[i]);
        }
        return out;
    }

} // namespace

QString task_label(const LineTask &t)
{
    return t.tmu.isEmpty() ? t.process + QStringLiteral(" / ") + t.slot
                           : t.process + QStringLiteral(" / ") + t.tmu + QStringLiteral(" / ") + t.slot;
}

LineTasks line_tasks(const Linea &line, const DataStore &store)
{
    LineTasks out;
    QHash<QString, int> index;
    double total_share = 0.0;
    std::vector<std::pair<const NumeroParte *, double>> parts;
    for (const LineaParte &lp : line.partes) {
        const auto &all = store.partes();
        const auto it
            = std::find_if(all.begin(), all.end(), [&](const NumeroParte &p) { return p.id == lp.parte_id; });
        if (it == all.end()) {
            out.gone << QStringLiteral("the part with id \"%1\"").arg(lp.parte_id);
            continue;
        }
        parts.push_back({ &*it, lp.participacion });
        // Parts that were not found add nothing, so the shares of those left still weigh to one.
        // The total must be complete before any task is weighted, hence the two passes.
        total_share += lp.participacion;
    }
    // Mixed-model: each task's time is the demand-weighted mean over the parts, a part without the
    // task counting as zero.
    for (const auto &[parte, share] : parts) {
        for (LineTask &t : part_tasks(*parte, store, line.tareas_ruta)) {
            const QString k = key_text(t.key);
            // With shares of 3 and 1, a task of 20 s in the first part and 40 s in the second gets
            // 15 + 10 = 25 s; one found in the first part alone gets 15 s.
            const double weighted = t.seconds * share / total_share;
            const auto at = index.constFind(k);
            if (at != index.constEnd()) {
                out.tasks[std::size_t(*at)].seconds += weighted;
                continue;
            }
            // The size before the push is the new task's number. Tasks that first appear in a
            // later part therefore stand after all those of the earlier parts.
            index.insert(k, int(out.tasks.size()));
            t.seconds = weighted;
            out.tasks.push_back(std::move(t));
        }
    }

    // A pair of the line's relations as task numbers; a task no longer there is said once.
    QStringList said;
    // Sets n and returns true when the task exists. Otherwise n is untouched and the description
    // goes to out.gone, unless the same words were already added.
    auto number = [&](const LineaTarea &k, int &n) {
        const auto at = index.constFind(key_text(k));
        if (at != index.constEnd()) {
            n = *at;
            return true;
        }
        const Area *area = store.get_area(k.area_id);
        QString what = area ? QStringLiteral("the process \"%1\"").arg(area->nombre)
                            : QStringLiteral("a process with id \"%1\"").arg(k.area_id);
        if (!k.var_id.isEmpty()) {
            const VarDef *var = nullptr;
            if (area)
                for (const auto &v : area->variables)
                    if (v.id == k.var_id)
                        var = &v;
            what = (var ? QStringLiteral("the TMU \"%1\"").arg(var->nombre)
                        : QStringLiteral("the TMU with id \"%1\"").arg(k.var_id))
                + QStringLiteral(" of ") + what;
        } else {
            what = QStringLiteral("the route slot of ") + what;
        }
        what += QStringLiteral(" under ") + detail::recurso_label(store, k.recurso);
        if (!said.contains(what)) {
            said << what;
            out.gone << what;
        }
        return false;
    };
    auto pairs = [&](const std::vector<LineaPar> &from) {
        std::vector<std::pair<int, int>> got;
        for (const LineaPar &p : from) {
            int a = -1, b = -1;
            // Both ends are looked up before either result is tested, so a pair with two missing
            // tasks has both reported. The pair is kept only when both exist.
            const bool has_a = number(p.a, a);
            if (number(p.b, b) && has_a)
                got.push_back({ a, b });
        }
        return got;
    };

    for (const LineTask &t : out.tasks)
        out.problem.times.push_back(t.seconds);
    // Resolved for route-slot lines too, so their missing tasks are reported even though no chain
    // is built for them.
    const auto removed = pairs(line.precedencias_quitadas);
    if (!line.tareas_ruta) {
        // Each slot's TMUs follow one another; different slots and processes are unordered.
        QHash<QString, int> last_of_slot;
        for (std::size_t i = 0; i < out.tasks.size(); ++i) {
            const LineaTarea &k = out.tasks[i].key;
            // The TMU is left out of this key on purpose: tasks sharing process and resource form
            // one chain.
            const QString slot = k.area_id + QChar(0) + k.recurso;
            const auto prev = last_of_slot.constFind(slot);
            if (prev != last_of_slot.constEnd()) {
                // A removed pair cancels a link only if it names two neighbours of the chain in
                // this direction; for A, B, C the pair A, C removes nothing.
                const std::pair<int, int> link { *prev, int(i) };
                if (std::find(removed.begin(), removed.end(), link) == removed.end())
                    out.problem.precedence.push_back(link);
            }
            // Recorded even when the link was removed, so the chain picks up again: A, B, C
            // without A to B still has B to C.
            last_of_slot.insert(slot, int(i));
        }
    }
    for (const auto &p : pairs(line.precedencias_extra))
        out.problem.precedence.push_back(p);
    out.problem.together = pairs(line.compartir);
    out.problem.apart = pairs(line.separar);
    return out;
}

} // namespace tmu
