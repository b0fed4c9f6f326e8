#pragma once

#include "ordered_map.h"
#include "records.h"

#include <QString>

#include <utility>
#include <vector>

namespace tmu {

class DataStore;

// Route slot key: (process id, resource key).
using SlotKey = std::pair<QString, QString>;

struct LaborResult {
    const Area *area = nullptr; // the slot's process, owned by the store
    QString recurso_key;
    double labor_base = 0.0;
    double labor_proceso = 0.0;
    double labor_setup = 0.0;
    double labor_final = 0.0;
    double rate = 0.0;
};

// Ordered by the store's processes, then by the part's slots within a process.
using LaborResults = OrderedMap<SlotKey, LaborResult>;

// What the engine needs of the store, prepared once: each process's labor records
// with their TMU's flags and the process's factor multiplier. Holds pointers into
// the store, so it is valid only until the store's records change.
class EngineContext {
public:
    // With only_for, just the processes on that part's route are prepared.
    explicit EngineContext(const DataStore &store, const NumeroParte *only_for = nullptr);

    struct Record {
        const TiempoCiclo *tiempo;
        bool per_piece; // counted once per piece: no variant, or a TMU without variants
        bool setup;
        bool divisor;
    };
    struct AreaInfo {
        const Area *area;
        double factor;
        std::vector<Record> records;
    };
    const std::vector<AreaInfo> &areas() const { return areas_; }

private:
    std::vector<AreaInfo> areas_;
};

// A typed direct labor as it is kept: a negative value counts as none.
inline double clamp_labor(double labor)
{
    return labor > 0 ? labor : 0.0;
}

// The product of the multipliers of the factors that apply to the process area_id, in their order;
// without a process, of every factor.
double factor_multiplier(const std::vector<Factor> &factores, const QString &area_id);
double factor_multiplier(const std::vector<Factor> &factores);
// labor after each factor that applies to the process area_id in turn: the chain a labor view
// shows, whose last figure is labor times factor_multiplier.
std::vector<double> factor_chain(double labor, const std::vector<Factor> &factores, const QString &area_id);

LaborResults calcular_estandar_parte(const NumeroParte &parte, const DataStore &store);
// The same over a prepared context: for computing many parts at once.
LaborResults calcular_estandar_parte(const NumeroParte &parte, const EngineContext &ctx);

// One labor record's share of a slot's labor, before factors: the lines a printed standard lists.
// Summed (setup lines apart) and times the process's factor they give the engine's figures.
struct LaborLine {
    const TiempoCiclo *tiempo; // owned by the store
    const VarDef *var; // the record's TMU; nullptr when it is gone from the process
    double multiplier; // count times cantidad, or cantidad alone for a per-piece record
    double labor; // hours: labor_directo times the multiplier, or divided by it for a divisor TMU
    bool setup;
    bool divisor;
    bool per_piece;
};
// The contributing records of one active slot of info's process, in the store's record order.
std::vector<LaborLine> labor_lines(const ParteAreaAtrib &slot, const EngineContext::AreaInfo &info);

namespace detail {
    bool is_setup_variante(const QString &var_id, const Area &area);
    bool is_divisor_variante(const QString &var_id, const Area &area);
} // namespace detail

} // namespace tmu
