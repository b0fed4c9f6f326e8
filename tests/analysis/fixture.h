#pragma once

#include "model/data_store.h"
#include "support/project_fixture.h"
#include "support/records_builder.h"

#include <QTemporaryDir>

#include <memory>

namespace analysis_test {

// A store over a fresh project file in its own temporary folder.
struct StoreFile : tmu::test::ProjectFile {
    StoreFile()
        : ProjectFile(QStringLiteral("project.tmu"))
    {
    }
};

// Resources "Assembly" and "Paint"; processes Bending (Assembly), Welding (Assembly and Paint,
// a TMU without variants and a setup TMU) and Packing (no resource, a divisor TMU); parts
// P-001 (route through all three), P-002 rev B (Welding under Paint, cantidad 2), P-003 (only an
// inactive slot) and P-004 (one count of a variant of 0.0123456789 h). No factors.
void fill_summary_project(tmu::DataStore &store);

tmu::Area &add_area(
    tmu::DataStore &store, const QString &id, const QString &nombre, const QStringList &recursos = {});
tmu::VarDef &add_tmu(tmu::Area &area, const QString &id, const QString &nombre,
    const QStringList &variantes = {}, bool setup = false, bool divisor = false,
    const QString &unidad = QString());
void add_labor(tmu::DataStore &store, const QString &area_id, const QString &var_id, const QString &variante,
    double labor);
tmu::Factor &add_factor(
    tmu::DataStore &store, const QString &nombre, double pct, const QStringList &areas = {});
tmu::NumeroParte &add_parte(tmu::DataStore &store, const QString &id, const QString &numero,
    const QString &revision = QString(), const QString &descripcion = QString());
// An active (or not) slot of the part under process and resource key, with counts as
// (TMU id, variant, count) triples.
using tmu::test::slot;

} // namespace analysis_test
