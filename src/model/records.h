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
//   Proyecto        the project: areas, partes, factores, tiempos_ciclo and recursos, as in the file
// Fields: nombre name, descripcion description, porcentaje percentage, cantidad quantity, activa
// on the part's route, recurso resource, variante variant.

#include "number.h"
#include "ordered_map.h"

#include <QString>
#include <QStringList>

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

struct Proyecto {
    std::vector<Area> areas;
    std::vector<NumeroParte> partes;
    std::vector<Factor> factores;
    std::vector<TiempoCiclo> tiempos_ciclo;
    std::vector<Recurso> recursos;
    bool operator==(const Proyecto &) const = default;
};

namespace detail {
    // Resource keys of a process's route slots: its resources, or the sentinel alone.
    QStringList area_route_slots(const Area &area);
} // namespace detail

// "P-100  (Rev B)", or the number alone when the revision is empty.
QString parte_key_label(const NumeroParte &p);

} // namespace tmu
