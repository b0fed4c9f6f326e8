#pragma once

#include "calculations.h"

#include <QString>

#include <vector>

namespace tmu {

class DataStore;

// One resource on a part's route: its slots and the figures shown once for the group.
struct StandardGroup {
    QString recurso_key;
    QString nombre;
    std::vector<SlotKey> keys; // in the engine's order
    double proceso = 0.0; // hours per piece, factors applied
    double setup = 0.0; // hours per lot
    double rate = 0.0; // pieces per hour from the group's sum, 0 without process labor
};

// A part's labor standard as the standards view and the printed sheet show it, so the two
// cannot drift apart.
struct PartStandard {
    LaborResults results;
    std::vector<StandardGroup> groups; // the store's resource order, then "(No Resource)"
    double total_proceso = 0.0;
    double total_setup = 0.0;
    double total_rate = 0.0;
    int processes_in_route = 0; // distinct processes among the results
};

PartStandard part_standard(const NumeroParte &parte, const DataStore &store);

// A part's totals over its slots' results: process labor per piece, setup labor per lot, and the
// rate from the process labor (0 without any). What the standards view, the sheet and a
// comparison of two versions show.
struct StandardTotals {
    double proceso = 0.0;
    double setup = 0.0;
    double rate = 0.0;
    bool operator==(const StandardTotals &) const = default;
};
StandardTotals standard_totals(const LaborResults &results);

// "{a}/{n} process(es) in route across {g} resource(s)  |  Proc. Labor = …": the status line.
QString part_standard_status(const PartStandard &ps, int processes_in_project);

} // namespace tmu
