#pragma once

// An engineer's document on a team project, without a window, and the forms the team tests fill
// in; for the tests that put several clients on one project.
#include "document/document.h"
#include "model/project_file.h"
#include "team/team_project.h"

#include <functional>
#include <memory>

namespace tmu::test {

struct TeamClient {
    std::shared_ptr<DataStore> store = std::make_shared<DataStore>(QString());
    Document doc { store };
    std::shared_ptr<team::TeamProject> tp;

    TeamClient(const QString &address, const QString &project)
    {
        tp = team::TeamProject::open_in(doc, address, project);
    }
    const Proyecto &p() const { return store->proyecto(); }
    QByteArray text() const { return write_project_json(p()); }
    // Takes the others' edits until cond holds (or about five seconds pass).
    bool until(const std::function<bool()> &cond)
    {
        for (int i = 0; i < 100 && !cond(); ++i)
            tp->wait_and_poll(50);
        return cond();
    }
};

// The process form as the dialog would save process a unchanged.
inline ProcessForm form_of(const Area &a)
{
    ProcessForm f;
    f.id = a.id;
    f.nombre = a.nombre;
    f.variables = a.variables;
    // The form refuses a TMU without variants, which the worked example has.
    for (VarDef &v : f.variables)
        if (v.variantes.isEmpty())
            v.variantes << QStringLiteral("std");
    f.recurso_ids = a.recurso_ids;
    return f;
}

// The line form as the dialog would save line l unchanged.
inline LineForm line_form_of(const Linea &l)
{
    LineForm f;
    f.id = l.id;
    f.nombre = l.nombre;
    f.partes = l.partes;
    f.demanda_dia = l.demanda_dia;
    f.turnos = l.turnos;
    f.minutos_turno = l.minutos_turno;
    f.descanso_turno = l.descanso_turno;
    f.estaciones = l.estaciones;
    f.tareas_ruta = l.tareas_ruta;
    return f;
}

} // namespace tmu::test
