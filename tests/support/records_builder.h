#pragma once

#include "model/records.h"

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <tuple>
#include <utility>
#include <vector>

namespace tmu::test {

// Records with the fields a case names, the rest as a new record has them: what tests lay out
// through records(store) before they start. A record given only some of its fields is set field
// by field: a partial initializer list draws the missing-initializer warning.

inline Recurso resource(const QString &id, const QString &nombre, const QString &descripcion = {})
{
    return Recurso { .id = id, .nombre = nombre, .descripcion = descripcion };
}

inline VarDef tmu_def(const QString &id, const QString &nombre, const QStringList &variantes = {},
    const QString &unidad = {}, bool is_setup = false, bool is_divisor = false)
{
    return VarDef { .id = id,
        .nombre = nombre,
        .unidad = unidad,
        .variantes = variantes,
        .is_setup = is_setup,
        .is_divisor = is_divisor };
}

inline Area area(const QString &id, const QString &nombre, std::vector<VarDef> variables = {},
    const QStringList &recurso_ids = {})
{
    return Area { .id = id, .nombre = nombre, .variables = std::move(variables), .recurso_ids = recurso_ids };
}

// The labor of one variant of a TMU, in hours, under a new id.
inline TiempoCiclo labor(const QString &area_id, const QString &var_id, const QString &variante, double value)
{
    TiempoCiclo t;
    t.id = make_id();
    t.area_id = area_id;
    t.var_id = var_id;
    t.variante = variante;
    t.labor_directo = Num(value);
    return t;
}

inline Factor factor(const QString &nombre, double porcentaje, const QStringList &area_ids = {})
{
    Factor f;
    f.id = make_id();
    f.nombre = nombre;
    f.porcentaje = Num(porcentaje);
    f.area_ids = area_ids;
    return f;
}

inline NumeroParte part(
    const QString &id, const QString &numero, const QString &revision = {}, const QString &descripcion = {})
{
    NumeroParte p;
    p.id = id;
    p.numero = numero;
    p.revision = revision;
    p.descripcion = descripcion;
    return p;
}

// (TMU id, variant, count)
using Count = std::tuple<QString, QString, double>;

// Puts the part on a route slot: under process area_id and resource key (NO_RESOURCE_KEY for a
// process without resources), active or not, with counts.
inline ParteAreaAtrib &slot(NumeroParte &p, const QString &area_id, const QString &recurso_key,
    std::initializer_list<Count> counts = {}, double cantidad = 1.0, bool activa = true)
{
    ParteAreaAtrib &s = p.areas[area_id][recurso_key];
    s.activa = activa;
    s.cantidad = Num(cantidad);
    for (const auto &[var_id, variante, n] : counts)
        s.vars[var_id][variante] = n;
    return s;
}

} // namespace tmu::test
