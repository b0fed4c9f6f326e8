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
