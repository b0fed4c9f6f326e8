#pragma once

// The standards as routing operations for the ERP: one operation per part and route slot, in
// route order, with setup time per lot and run time per base quantity in the unit asked, laid out
// as one of the profiles' files.

#include "model/errors.h"
#include "model/records.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace tmu {

class DataStore;
class SummaryCache;

// An export that cannot be made as asked (settings, a figure no ERP can take); nothing is written.
class RoutingError : public TmuError {
public:
    using TmuError::TmuError;
};

// How many of the unit make an hour: whole numbers (1 TMU is 0.036 s, 100,000 to the hour), so a
// figure in hours reaches any unit and base quantity with one multiplication and comes back with
// one division. Throws RoutingError for a unit not of routing_unit_names().
double units_per_hour(const QString &unidad);

struct RoutingOperation {
    const NumeroParte *parte = nullptr; // owned by the store
    int numero = 0; // paso, 2 paso, ... within the part
    QString recurso_key;
    QString centro; // the work centre: the engineer's code for the resource, else its name
    QString descripcion; // the process's name
    double setup_horas = 0.0; // per lot, factors applied: the engine's figure as it stands
    double run_horas = 0.0; // per piece, likewise
};

struct RoutingPlan {
    std::vector<RoutingOperation> operations; // the store's part order, each part's in route order
    std::vector<const NumeroParte *> without_route; // parts with no active slot: no operation
    int parts = 0; // parts with at least one operation
    // SAP layout: part numbers that more than one exported part (revisions) share, and with them
    // one material, in the store's order.
    QStringList shared_materials;
};

// The operations of every part from the engine's figures kept in cache. Throws RoutingError when
// the settings are not usable or a figure is negative or not finite.
RoutingPlan plan_routings(const DataStore &store, SummaryCache &cache, const RutasErp &settings);

// A figure in hours as the file writes it: setup per lot, or run per base quantity (run true), in
// the settings' unit with their decimals, rounded once, half away from zero.
QByteArray routing_figure(double hours, bool run, const RutasErp &settings);

// One field by the CSV rules: quoted when it holds the separator, a quote, a line break or
// blanks at either end, its quotes doubled.
QByteArray csv_field(const QString &text, char separator);

// The whole file of the settings' profile, UTF-8 with CR LF line ends, header first.
QByteArray routing_file_bytes(const RoutingPlan &plan, const RutasErp &settings);

struct RoutingExportResult {
    int operations = 0;
    int parts = 0;
    QStringList without_route; // the parts' labels, in the store's order
    QStringList shared_materials; // see RoutingPlan
};

// Plans and writes the file to path through a private file renamed over it, so a failure (no
// access, full disk) leaves no file and an older one as it was. Throws RoutingError or WriteError.
RoutingExportResult write_routings(
    const DataStore &store, SummaryCache &cache, const RutasErp &settings, const QString &path);

// The closing message: what was written where, and the parts without route, by name.
QString routing_export_message(const RoutingExportResult &result, const QString &path);

} // namespace tmu
