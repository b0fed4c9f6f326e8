// check, resave, standards: the project file and the engine.
#include "commands.h"

#include "calculations.h"
#include "data_store.h"
#include "json_writer.h"
#include "project_file.h"

namespace tmu::cli {

// A store the process ends with, still reachable at exit (so not reported as a leak).
const DataStore *kept_at_exit = nullptr;

namespace {

    // The process ends right after the command: freeing a large project record by record
    // would only add to its time, so the store is left to the system.
    const DataStore &load_for_exit(const QString &path)
    {
        kept_at_exit = new DataStore(path, true);
        return *kept_at_exit;
    }

    int cmd_check(const QStringList &args)
    {
        if (args.size() != 1)
            return usage_error();
        try {
            const DataStore &store = load_for_exit(args[0]);
            out(QStringLiteral("processes=%1 parts=%2 factors=%3 labor_records=%4 resources=%5\n")
                    .arg(store.areas().size())
                    .arg(store.partes().size())
                    .arg(store.factores().size())
                    .arg(store.tiempos_ciclo().size())
                    .arg(store.recursos().size())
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
            const DataStore &store = load_for_exit(args[0]);
            atomic_write_file(args[1], write_project_json(store.proyecto));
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
            const DataStore store(args[0], true);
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
