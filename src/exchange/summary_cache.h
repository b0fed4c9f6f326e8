#pragma once

#include "model/calculations.h"
#include "model/records.h"

#include <QHash>
#include <QString>

#include <functional>
#include <vector>

namespace tmu {

class DataStore;

// One resource column of the summary: its key, its display name and the processes under it.
struct SummaryColumn {
    QString recurso_key;
    QString nombre;
    std::vector<const Area *> areas; // owned by the store
};

namespace detail {
    // The resource columns: every resource with at least one process, in the store's order, then
    // "(No Resource)" for processes without resource.
    std::vector<SummaryColumn> resource_columns(const DataStore &store);
} // namespace detail

// A column's header in the summary table: the name upper-cased, at most 24 characters.
QString summary_column_header(const QString &nombre);

// Process and setup labor of one part's results for one column.
struct ColumnLabor {
    double proceso = 0.0;
    double setup = 0.0;
};
namespace detail {
    ColumnLabor resource_labor(
        const LaborResults &result, const QString &recurso_key, const std::vector<const Area *> &areas_r);
} // namespace detail

// The engine's results of every part, kept for one data_version of one store. The results'
// `area` pointers are valid only while that version holds; read the process id from the key.
class SummaryCache {
public:
    // The results by part id, computed anew when the store changed since they were kept.
    const QHash<QString, LaborResults> &_get_all_results(const DataStore &store);
    // Results of one part; an empty mapping for a part that has none.
    const LaborResults &results_for(const DataStore &store, const QString &parte_id);

    bool is_current(const DataStore &store) const;
    void invalidate() { version_ = -1; }

    // How many times the engine ran through this cache, over its whole life.
    qint64 engine_calls() const { return engine_calls_; }

private:
    void fill(const DataStore &store);

    const DataStore *store_ = nullptr;
    qint64 version_ = -1;
    QHash<QString, LaborResults> results_;
    qint64 engine_calls_ = 0;
};

// Every figure of the summary for one version of the store: what the view shows, the sheet
// writes and tmu-cli prints, so the three cannot drift apart.
struct SummaryRow {
    const NumeroParte *parte = nullptr;
    QString label;
    std::vector<double> proc; // one per column
    std::vector<double> setup; // one per column
    double total_proc = 0.0;
    double total_setup = 0.0;
};

struct SummaryFigures {
    std::vector<SummaryColumn> columns;
    std::vector<SummaryRow> rows; // in the store's part order
    // Column sums over all parts, whatever their sign, and the grand totals.
    std::vector<double> sum_proc, sum_setup;
    double total_proc = 0.0;
    double total_setup = 0.0;
};

// include, when given, picks the parts that become rows; the sums are then of those rows.
SummaryFigures summary_figures(const DataStore &store, SummaryCache &cache,
    const std::function<bool(const NumeroParte &)> &include = {});

} // namespace tmu
