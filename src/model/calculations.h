#pragma once

#include "ordered_map.h"
#include "records.h"

#include <QString>

#include <utility>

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

LaborResults calcular_estandar_parte(const NumeroParte &parte, const DataStore &store);

bool _is_setup_variante(const QString &var_id, const Area &area);
bool _is_divisor_variante(const QString &var_id, const Area &area);

} // namespace tmu
