#pragma once

// Glossary. The records and their fields keep the project file's Spanish names, so that a record
// reads as the file does; every other name in the program is English.
//   Recurso         resource
//   Area            process
//   VarDef          TMU, with its variants
//   NumeroParte     part number
//   ParteAreaAtrib  route slot: a part's counts for one process under one resource
//   Factor          adjustment factor
//   TiempoCiclo     labor record: the labor of one TMU variant
//   Linea           a production line to balance: the parts it builds and the limit of its stations
//   RutasErp        how the routings go to the ERP: the engineer's last choice, kept with the project
//   Proyecto        the project: areas, partes, factores, tiempos_ciclo, recursos, lineas and
//                   rutas_erp, as in the file
// Fields: nombre name, descripcion description, porcentaje percentage, cantidad quantity, activa
// on the part's route, recurso resource, variante variant.

#include "number.h"
#include "ordered_map.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tmu {

inline const QString NO_RESOURCE_KEY = QStringLiteral("__no_resource__");

// New random (version 4) UUID, 36 lower-case characters.
QString make_id();

struct Recurso {
    QString id;
    QString nombre;
    QString descripcion;
    bool operator==(const Recurso &) const = default;
};

struct VarDef {
    QString id = make_id();
    QString nombre;
    QString unidad;
    QStringList variantes;
    bool is_setup = false;
    bool is_divisor = false;
    bool operator==(const VarDef &) const = default;
};

struct Area {
    QString id;
    QString nombre;
    std::vector<VarDef> variables;
    QStringList recurso_ids;
    bool operator==(const Area &) const = default;
};

// Counts of one TMU: variant name -> count.
using VariantCounts = OrderedMap<QString, double>;
// Counts of one route slot: TMU id -> variant counts.
using SlotVars = OrderedMap<QString, VariantCounts>;

struct ParteAreaAtrib {
    bool activa = false;
    SlotVars vars;
    Num cantidad = Num(1.0);
    bool operator==(const ParteAreaAtrib &) const = default;
};

// Resource key -> slot attributes.
using AreaSlots = OrderedMap<QString, ParteAreaAtrib>;
// Process id -> slots.
using ParteAreas = OrderedMap<QString, AreaSlots>;

struct NumeroParte {
    QString id;
    QString numero;
    QString descripcion;
    QString familia;
    QString ruta;
    ParteAreas areas;
    QString cliente;
    QString revision;
    QString codigo_modelo;
    QString cotizador;
    bool operator==(const NumeroParte &) const = default;
};

struct Factor {
    QString id;
    QString nombre;
    QString descripcion;
    Num porcentaje;
    QStringList area_ids;

    double multiplicador() const { return 1.0 + porcentaje.value() / 100.0; }
    bool applies_to(const QString &area_id) const { return area_ids.isEmpty() || area_ids.contains(area_id); }
    bool operator==(const Factor &) const = default;
};

struct TiempoCiclo {
    QString id;
    QString area_id;
    QString var_id;
    QString var_nombre;
    QString variante;
    QString unidad = QStringLiteral("PIEZA");
    Num labor_directo = Num(0.0);
    Num tiempo_ciclo_seg = Num(0.0);
    Num pfd_pct = Num(17.0);
    Num piezas_ciclo = Num(1.0);
    Num operadores = Num::integer(1);
    Num process_tolerance_pct = Num(100.0);
    bool operator==(const TiempoCiclo &) const = default;
};

// A task of a line, by what it is rather than where it stands: a TMU line of a process's route slot,
// or with no TMU the whole slot. Keys survive edits that move or remove other tasks.
struct LineaTarea {
    QString area_id;
    QString var_id; // empty: the whole route slot
    QString recurso; // the slot's resource key
    bool operator==(const LineaTarea &) const = default;
};

// Two tasks: a precedence (a before b) or a pair that must or must never share a station.
struct LineaPar {
    LineaTarea a;
    LineaTarea b;
    bool operator==(const LineaPar &) const = default;
};

// A part a line builds, with its share of the line's demand (shares are weights, not percentages
// that must add to 100).
struct LineaParte {
    QString parte_id;
    double participacion = 1.0;
    bool operator==(const LineaParte &) const = default;
};

struct Linea {
    QString id = make_id();
    QString nombre;
    std::vector<LineaParte> partes;
    double demanda_dia = 0.0; // pieces per day
    double turnos = 1.0; // shifts per day
    double minutos_turno = 480.0;
    double descanso_turno = 0.0; // break minutes per shift
    // The limit: a number of stations (the shortest cycle is sought), or 0 for the takt time (the
    // fewest stations are sought).
    int estaciones = 0;
    bool tareas_ruta = false; // tasks are whole route slots, not TMU lines
    std::vector<LineaPar> precedencias_extra; // a before b, beyond the TMU chains
    std::vector<LineaPar> precedencias_quitadas; // chain links that do not bind
    std::vector<LineaPar> compartir; // must share a station
    std::vector<LineaPar> separar; // must never share a station
    // The stations as last balanced or arranged, each with its tasks; a task the line has since
    // gained is on none until the line is balanced again.
    std::vector<std::vector<LineaTarea>> asignacion;

    double available_seconds() const { return turnos * (minutos_turno - descanso_turno) * 60.0; }
    double takt_seconds() const { return demanda_dia > 0.0 ? available_seconds() / demanda_dia : 0.0; }
    bool operator==(const Linea &) const = default;
};

// The routing export's settings as last chosen. Profiles and units are kept by the names the command
// line takes ("csv", "business-central", "sap"; "hours", "minutes", "seconds", "tmu").
struct RutasErp {
    QString perfil = QStringLiteral("csv");
    QString unidad = QStringLiteral("minutes");
    int base = 1; // the run time is per this many pieces: 1, 100 or 1000
    int decimales = 4;
    int paso = 10; // operations are numbered paso, 2 paso, ...
    QString planta; // the plant of the SAP layout
    QString clave_control = QStringLiteral("PP01"); // its control key
    OrderedMap<QString, QString> centros; // resource key -> work centre code
    bool operator==(const RutasErp &) const = default;
};

struct Proyecto {
    std::vector<Area> areas;
    std::vector<NumeroParte> partes;
    std::vector<Factor> factores;
    std::vector<TiempoCiclo> tiempos_ciclo;
    std::vector<Recurso> recursos;
    std::vector<Linea> lineas;
    std::optional<RutasErp> rutas_erp; // absent until the engineer first exports routings
    bool operator==(const Proyecto &) const = default;
};

namespace detail {
    // Resource keys of a process's route slots: its resources, or the sentinel alone.
    QStringList area_route_slots(const Area &area);
} // namespace detail

// "P-100  (Rev B)", or the number alone when the revision is empty.
QString parte_key_label(const NumeroParte &p);

} // namespace tmu
