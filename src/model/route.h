#pragma once

#include "records.h"

#include <vector>

namespace tmu {

// Calls fn(area, recurso_key, slot) for every active route slot of parte: processes in the
// project's order, then the part's slots of each process in their own order. This is the order
// of the standards, the attributes and their workbook.
template <class Fn>
void for_each_active_slot(const NumeroParte &parte, const std::vector<Area> &areas, Fn &&fn)
{
    if (parte.areas.empty())
        return;
    for (const Area &area : areas) {
        const AreaSlots *slots_of_area = parte.areas.get(area.id);
        if (!slots_of_area)
            continue;
        for (const auto &[key, slot] : *slots_of_area)
            if (slot.activa)
                fn(area, key, slot);
    }
}

// Whether parte has an active slot under the process area_id.
inline bool has_active_slot(const NumeroParte &parte, const QString &area_id)
{
    const AreaSlots *slots_of_area = parte.areas.get(area_id);
    if (!slots_of_area)
        return false;
    for (const auto &entry : *slots_of_area)
        if (entry.second.activa)
            return true;
    return false;
}

} // namespace tmu
