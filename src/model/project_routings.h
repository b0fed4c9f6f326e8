#pragma once

// The project file's "rutas_erp" member: the routing export's settings, written by the project
// writer once the engineer has chosen some, read back by every reader through the loader, which
// hands over the member's value whole.

#include "json_writer.h"
#include "records.h"

#include <QJsonValue>
#include <QStringList>

#include <optional>

namespace tmu {

// The choices the settings take, by the names the file and the command line use.
const QStringList &routing_profile_names(); // "csv", "business-central", "sap"
const QStringList &routing_unit_names(); // "hours", "minutes", "seconds", "tmu"
const QList<int> &routing_base_quantities(); // 1, 100, 1000
inline constexpr int max_routing_decimals = 9;
inline constexpr int max_routing_step = 1000;

// What is wrong with settings, in words for the engineer; empty when they may be used.
QString routing_settings_fault(const RutasErp &s);

namespace project_detail {

    void write_rutas_erp(JsonWriter &w, const RutasErp &s);
    // The member's value alone.
    void write_rutas_erp_value(JsonWriter &w, const RutasErp &s);

    // The settings of the member's value, none when it is absent; throws LoadError naming the
    // member at fault.
    std::optional<RutasErp> rutas_erp_from_json(const QJsonValue &v);

} // namespace project_detail

} // namespace tmu
