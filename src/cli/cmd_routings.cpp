// routings: the standards as routing operations for the ERP, in one of the profiles' layouts.
#include "commands.h"
#include "project_io.h"

#include "exchange/routings.h"
#include "exchange/summary_cache.h"
#include "model/data_store.h"
#include "model/project_routings.h"

namespace tmu::cli {
namespace {

    // Exports a project's standards as routing operations. cmd_routings first only collects the
    // options, then loads the project, takes its remembered export settings or the defaults, lays
    // the given options over them and passes the result to write_routings. An option value outside
    // what is accepted goes through wrong_value, which prints the reason and returns 2, whatever
    // fail itself returns.
    int wrong_value(const QString &text)
    {
        fail(text);
        return 2;
    }

    // Values are checked only after the project has loaded, so an unreadable project is reported
    // before a wrong value.
    int cmd_routings(const QStringList &args)
    {
        QString file, out_path;
        QStringList given; // the options seen, each once
        // Optional, so that "not given" differs from "given empty": --plant "" replaces a
        // remembered plant with nothing, while leaving the option out keeps it.
        std::optional<QString> profile, unit, base, decimals, step, plant, control_key;
        const std::pair<const char *, std::optional<QString> *> options[] = { { "--profile", &profile },
            { "--unit", &unit }, { "--base", &base }, { "--decimals", &decimals }, { "--step", &step },
            { "--plant", &plant }, { "--control-key", &control_key } };
        for (qsizetype i = 0; i < args.size(); ++i) {
            std::optional<QString> *into = nullptr;
            for (const auto &[name, target] : options)
                if (args[i] == QLatin1String(name))
                    into = target;
            if (into) {
                // Refuses an option without a value and one given twice.
                if (i + 1 >= args.size() || given.contains(args[i]))
                    return usage_error();
                // Must be noted before the next line moves i on, or the value would be recorded in
                // place of the option's name.
                given << args[i];
                *into = args[++i];
            } else if (args[i].startsWith(QLatin1String("--"))) {
                return usage_error();
            } else if (file.isEmpty()) {
                file = args[i];
            } else if (out_path.isEmpty()) {
                out_path = args[i];
            } else {
                return usage_error();
            }
        }
        if (file.isEmpty() || out_path.isEmpty())
            return usage_error();
        try {
            const DataStore store = load_store(file);
            // What is not given comes from the project's remembered choice, else the defaults.
            RutasErp s = store.proyecto().rutas_erp.value_or(RutasErp {});
            // s is a copy, so the options hold for this export and the loaded project keeps its
            // remembered choice.
            if (profile) {
                if (!routing_profile_names().contains(*profile))
                    return wrong_value(QStringLiteral("--profile takes %1.")
                                           .arg(routing_profile_names().join(QStringLiteral(", "))));
                s.perfil = *profile;
            }
            if (unit) {
                if (!routing_unit_names().contains(*unit))
                    return wrong_value(QStringLiteral("--unit takes %1.")
                                           .arg(routing_unit_names().join(QStringLiteral(", "))));
                s.unidad = *unit;
            }
            // Shared by the three numbers below; each toInt sets it anew, so nothing carries over
            // from one to the next.
            bool ok = true;
            if (base) {
                // Only the listed quantities pass: 10 is a number but is refused. The message
                // spells the quantities out, so it must change along with
                // routing_base_quantities().
                s.base = base->toInt(&ok);
                if (!ok || !routing_base_quantities().contains(s.base))
                    return wrong_value(QStringLiteral("--base takes 1, 100 or 1000."));
            }
            if (decimals) {
                s.decimales = decimals->toInt(&ok);
                // ok has to be tested as well as the range: toInt gives 0 for a text such as "abc"
                // or "2.5", and 0 is an allowed number of decimals.
                if (!ok || s.decimales < 0 || s.decimales > max_routing_decimals)
                    return wrong_value(QStringLiteral("--decimals takes 0 to %1.").arg(max_routing_decimals));
            }
            if (step) {
                // Zero is refused here, unlike for the decimals, so steps start from 1.
                s.paso = step->toInt(&ok);
                if (!ok || s.paso < 1 || s.paso > max_routing_step)
                    return wrong_value(QStringLiteral("--step takes 1 to %1.").arg(max_routing_step));
            }
            // Plant and control key are taken as typed, with no check at this point.
            if (plant)
                s.planta = *plant;
            if (control_key)
                s.clave_control = *control_key;
            SummaryCache cache;
            const RoutingExportResult r = write_routings(store, cache, s, out_path);
            out(routing_export_message(r, out_path).toUtf8() + "\n");
            return 0;
        } catch (const TmuError &e) {
            return fail(e.text());
        }
    }

    const Registrar routings_reg("routings",
        "routings FILE [--profile P] [--unit U] [--base 1|100|1000] [--decimals N] [--step N] [--plant P] "
        "[--control-key K] OUT",
        "write the routing operations for the ERP (P: csv, business-central or sap; U: hours, minutes, "
        "seconds or tmu); what is not given comes from the project's export settings",
        cmd_routings);

} // namespace
} // namespace tmu::cli
