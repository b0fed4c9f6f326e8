#include "fixture.h"
#include "support/store_access.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>

using namespace tmu;

Project::Project() = default;

void Project::commit()
{
    // The labor view names the TMU in each record; the reader fills a missing name in the same way.
    for (TiempoCiclo &t : test::records(store()).tiempos_ciclo)
        if (const Area *a = store().get_area(t.area_id))
            for (const VarDef &v : a->variables)
                if (v.id == t.var_id && t.var_nombre.isEmpty())
                    t.var_nombre = v.nombre;
    file_.commit();
}

QByteArray Project::bytes() const
{
    return file_.bytes();
}

Proyecto Project::reread() const
{
    return file_.reread();
}

VarDef var(const QString &id, const QString &nombre, const QStringList &variantes, const QString &unidad,
    bool is_setup, bool is_divisor)
{
    VarDef v;
    v.id = id;
    v.nombre = nombre;
    v.variantes = variantes;
    v.unidad = unidad;
    v.is_setup = is_setup;
    v.is_divisor = is_divisor;
    return v;
}

Area area(
    const QString &id, const QString &nombre, std::vector<VarDef> variables, const QStringList &recurso_ids)
{
    Area a;
    a.id = id;
    a.nombre = nombre;
    a.variables = std::move(variables);
    a.recurso_ids = recurso_ids;
    return a;
}

TiempoCiclo labor(const QString &area_id, const QString &var_id, const QString &variante, double value)
{
    TiempoCiclo t;
    t.id = make_id();
    t.area_id = area_id;
    t.var_id = var_id;
    t.variante = variante;
    t.labor_directo = Num(value);
    return t;
}
