#pragma once
// The tasks of a project's line, from the labor engine: what the balancer balances.

#include "balance/balance.h"
#include "model/records.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace tmu {

class DataStore;

struct LineTask {
    LineaTarea key;
    QString process; // the names shown for the task
    QString tmu; // empty for a whole route slot
    QString slot;
    double seconds = 0.0; // per piece, factors applied; demand-weighted on a mixed-model line
};

struct LineTasks {
    std::vector<LineTask> tasks; // in the line's order: the store's processes, the slots, the TMUs
    balance::Problem problem; // tasks numbered as in `tasks`
    // What the line names that is no longer there (a part, or a task of a relation), in words: the
    // line keeps what is left and is balanced without them.
    QStringList gone;
};

// The line's tasks: the TMU lines (or whole route slots) of its parts that carry process labor per
// piece, setup left out, each process slot's TMUs a chain, then the line's own relations.
LineTasks line_tasks(const Linea &line, const DataStore &store);

// "Weld / Tack / Cell 1", or "Weld / Cell 1" for a whole slot.
QString task_label(const LineTask &t);

} // namespace tmu
