// check, resave, standards: the project file and the engine.
#include "commands.h"
#include "heap_room.h"
#include "project_io.h"

#include "calculations.h"
#include "data_store.h"
#include "errors.h"
#include "json_writer.h"
#include "project_file.h"
#include "project_lock.h"

#include <QFileInfo>

#include <memory>
#include <vector>

namespace tmu::cli {

// A project the process ends with, still reachable at exit (so not reported as a leak).
const Proyecto *kept_at_exit = nullptr;

// A strict load, as a store's, of a project the process ends with right after the command:
// freeing a large project record by record would only add to its time, so the records are
// left to the system. The file is mapped: the command only reads it, and ends soon after.
static void read_for_exit(const QString &where, Proyecto &project)
{
    if (names_team_project(where)) {
        project = pull_team_records(where);
        return;
    }
    reserve_heap_for(where);
    if (!QFileInfo::exists(where))
        throw project_file_missing(where);
    ProjectReadOptions options;
    options.map_file = true;
    read_project_file(where, project, options);
}

const Proyecto &load_for_exit(const QString &where)
{
    auto project = std::make_unique<Proyecto>();
    read_for_exit(where, *project);
    kept_at_exit = project.release();
    return *kept_at_exit;
}

// Stores the process ends with, still reachable at exit.
static std::vector<DataStore *> stores_kept_at_exit;

const DataStore &load_store_for_exit(const QString &where)
{
    Proyecto project;
    read_for_exit(where, project);
    stores_kept_at_exit.push_back(new DataStore(std::move(project)));
    return *stores_kept_at_exit.back();
}

DataStore load_store(const QString &where)
{
    if (names_team_project(where))
        return DataStore(pull_team_records(where));
    return DataStore(where, true);
}

// The lock of a project that resave writes whole, held while the returned access lives. A
// target that is read-only or that the program has open elsewhere is refused, in the words
// of the imports' refusal.
ProjectAccess lock_for_writing(const QString &path)
{
    // Its name would make it read as one: a project is never written over a team reference.
    if (names_team_project(path))
        throw WriteError(
            QStringLiteral("The file to write names a team project (ADDRESS#PROJECT or a .tmulink "
                           "file), not a project file; tmu-cli server push publishes a file as a "
                           "team project. Nothing was changed."));
    ProjectAccess access = open_project_access(path);
    if (access.read_only)
        throw WriteError(access.refusal + QStringLiteral(" Nothing was changed."));
    return access;
}

namespace {

    int cmd_check(const QStringList &args)
    {
        if (args.size() != 1)
            return usage_error();
        try {
            const Proyecto &project = load_for_exit(args[0]);
            out(QStringLiteral("processes=%1 parts=%2 factors=%3 labor_records=%4 resources=%5\n")
                    .arg(project.areas.size())
                    .arg(project.partes.size())
                    .arg(project.factores.size())
                    .arg(project.tiempos_ciclo.size())
                    .arg(project.recursos.size())
                    .toUtf8());
            return 0;
        } catch (const TmuError &e) {
            return fail(e.text());
        }
    }

    int cmd_resave(const QStringList &args)
    {
        if (args.size() != 2)
            return usage_error();
        try {
            // Taken first: a target that may not be written is refused before the source is read.
            const ProjectAccess target = lock_for_writing(args[1]);
            const Proyecto &project = load_for_exit(args[0]);
            atomic_write_file(args[1], write_project_pieces(project));
            return 0;
        } catch (const TmuError &e) {
            return fail(e.text());
        }
    }

    int cmd_standards(const QStringList &args)
    {
        if (args.size() != 1)
            return usage_error();
        try {
            const DataStore store = load_store(args[0]);
            const EngineContext ctx(store);
            JsonWriter w(JsonWriter::Style { 2, "\n", false });
            w.begin_array();
            for (const auto &p : store.partes()) {
                w.begin_object();
                w.member("id", p.id);
                w.member("label", parte_key_label(p));
                w.key("slots");
                w.begin_array();
                for (const auto &[key, r] : calcular_estandar_parte(p, ctx)) {
                    w.begin_object();
                    w.member("area_id", key.first);
                    w.member("area", r.area->nombre);
                    w.member("recurso_key", r.recurso_key);
                    w.member("labor_base", r.labor_base);
                    w.member("labor_proceso", r.labor_proceso);
                    w.member("labor_setup", r.labor_setup);
                    w.member("labor_final", r.labor_final);
                    w.member("rate", r.rate);
                    w.end_object();
                }
                w.end_array();
                w.end_object();
            }
            w.end_array();
            out(w.bytes() + "\n");
            return 0;
        } catch (const TmuError &e) {
            return fail(e.text());
        }
    }

    const Registrar check_reg(
        "check", "check FILE", "load FILE strictly and print its record counts", cmd_check);
    const Registrar resave_reg(
        "resave", "resave IN OUT", "load IN strictly and write it to OUT as the autosave does", cmd_resave);
    const Registrar standards_reg(
        "standards", "standards FILE", "print the labor standards of every part as JSON", cmd_standards);

} // namespace
} // namespace tmu::cli
