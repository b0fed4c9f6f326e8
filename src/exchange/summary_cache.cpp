/*
 * Keeps the engine's results for a store and builds the summary's figures from them. Readers go
 * through _get_all_results, which runs the engine for every part only when the store or its data
 * version differs from the one kept. summary_figures joins those results with the columns from
 * resource_columns and sums them by row and by column. Columns, rows and results point into the
 * store, so they hold only until it changes.
 */
#include "summary_cache.h"

#include "model/data_store.h"
#include "model/grouping.h"

#include <QSet>

namespace tmu {

std::vector<SummaryColumn> detail::resource_columns(const DataStore &store)
{
    std::vector<const Area *> areas;
    areas.reserve(store.areas().size());
    // a has to be a reference: the addresses kept in the columns must be those of the store's own
    // records, not of a loop copy.
    for (const auto &a : store.areas())
        areas.push_back(&a);
    const auto groups = detail::group_by_recurso<const Area *>(
        store, areas, [](const Area *const &a) { return a->recurso_ids; });
    std::vector<SummaryColumn> cols;
    cols.reserve(groups.size());
    for (const auto &g : groups)
        cols.push_back({ g.recurso_key, g.nombre, g.items });
    return cols;
}

QString summary_column_header(const QString &nombre)
{
    // Upper-casing comes before the cut because it can lengthen a text ("ß" becomes "SS"), and the
    // limit is for the text as shown.
    const QString up = nombre.toUpper();
    qsizetype i = 0;
    for (int k = 0; k < 24 && i < up.size(); ++k)
        i += (up.at(i).isHighSurrogate() && i + 1 < up.size() && up.at(i + 1).isLowSurrogate()) ? 2 : 1;
    return up.left(i);
}

ColumnLabor detail::resource_labor(
    const LaborResults &result, const QString &recurso_key, const std::vector<const Area *> &areas_r)
{
    ColumnLabor out;
    for (const Area *a : areas_r) {
        // get() gives null when the part has no result for this process under this resource; such
        // a process adds nothing.
        if (const LaborResult *r = result.get({ a->id, recurso_key })) {
            out.proceso += r->labor_proceso;
            out.setup += r->labor_setup;
        }
    }
    return out;
}

bool SummaryCache::is_current(const DataStore &store) const
{
    return store_ == &store && version_ == store.data_version();
}

void SummaryCache::fill(const DataStore &store)
{
    results_.clear();
    results_.reserve(qsizetype(store.partes().size()));
    // One prepared context serves every part: the store does not change meanwhile.
    const EngineContext ctx(store);
    for (const auto &p : store.partes()) {
        results_.insert(p.id, calcular_estandar_parte(p, ctx));
        ++engine_calls_;
    }
    // Set only after the loop, so that if the engine throws midway the half-filled results do not
    // pass as current and the next request starts again.
    store_ = &store;
    version_ = store.data_version();
}

const QHash<QString, LaborResults> &SummaryCache::_get_all_results(const DataStore &store)
{
    if (!is_current(store))
        fill(store);
    return results_;
}

const LaborResults &SummaryCache::results_for(const DataStore &store, const QString &parte_id)
{
    // Static, so the reference returned for a part without results stays valid after the call.
    static const LaborResults none;
    const auto &all = _get_all_results(store);
    const auto it = all.constFind(parte_id);
    return it == all.constEnd() ? none : it.value();
}

SummaryFigures summary_figures(
    const DataStore &store, SummaryCache &cache, const std::function<bool(const NumeroParte &)> &include)
{
    SummaryFigures f;
    f.columns = detail::resource_columns(store);
    const std::size_t n = f.columns.size();
    f.sum_proc.assign(n, 0.0);
    f.sum_setup.assign(n, 0.0);

    // Which column a result falls in: its resource key picks the column, and the process must
    // be one of that column's (a slot under a resource the process left counts in no column).
    QHash<QString, int> col_of_key;
    // Runs parallel to f.columns: the set at index c holds the process ids of column c.
    std::vector<QSet<QString>> col_areas(n);
    for (std::size_t c = 0; c < n; ++c) {
        col_of_key.insert(f.columns[c].recurso_key, int(c));
        for (const Area *a : f.columns[c].areas)
            col_areas[c].insert(a->id);
    }

    const auto &all = cache._get_all_results(store);
    f.rows.reserve(store.partes().size());
    for (const auto &p : store.partes()) {
        // A part left out is skipped before anything is added, so it counts neither in the column
        // sums nor in the grand totals.
        if (include && !include(p))
            continue;
        SummaryRow row;
        row.parte = &p;
        row.label = parte_key_label(p);
        row.proc.assign(n, 0.0);
        row.setup.assign(n, 0.0);
        const auto it = all.constFind(p.id);
        if (it != all.constEnd()) {
            for (const auto &[key, r] : it.value()) {
                // The row totals take every result, the columns only those that match, so a total
                // can exceed the sum of its columns. With 2.0 hours in a column and 0.5 under a
                // resource the process has left, the column shows 2.0 and the total 2.5.
                row.total_proc += r.labor_proceso;
                row.total_setup += r.labor_setup;
                const auto c = col_of_key.constFind(key.second);
                if (c != col_of_key.constEnd() && col_areas[std::size_t(*c)].contains(key.first)) {
                    row.proc[std::size_t(*c)] += r.labor_proceso;
                    row.setup[std::size_t(*c)] += r.labor_setup;
                }
            }
        }
        for (std::size_t c = 0; c < n; ++c) {
            f.sum_proc[c] += row.proc[c];
            f.sum_setup[c] += row.setup[c];
        }
        f.total_proc += row.total_proc;
        f.total_setup += row.total_setup;
        f.rows.push_back(std::move(row));
    }
    return f;
}

} // namespace tmu
