// balance: an exact line balance of one of the project's lines or of one of the field's
// benchmark files, as one JSON object.
#include "commands.h"
#include "line_lookup.h"
#include "project_io.h"

#include "balance/balance.h"
#include "balance/instance_reader.h"
#include "balance/line_figures.h"
#include "balance/line_tasks.h"
#include "exchange/line_sheet.h"
#include "model/data_store.h"
#include "model/errors.h"
#include "model/json_writer.h"

#include <QFile>

#include <algorithm>
#include <cmath>

namespace tmu::cli {
namespace {

    bool positive_number(const QString &text, double &v)
    {
        bool ok = false;
        v = text.toDouble(&ok);
        return ok && std::isfinite(v) && v > 0;
    }

    // Whole numbers as such: the benchmark files' times are integers.
    void number(JsonWriter &w, const char *key, double v)
    {
        w.key(key);
        // 12.0 is written as 12 and 12.5 as it is. The bound keeps the cast to qint64 exact and
        // within range; larger or infinite values go out as doubles.
        if (v == std::floor(v) && std::fabs(v) < 1e15)
            w.value(qint64(v));
        else
            w.value(v);
    }

    // The members every balance prints, in their order; a line's own members follow them.
    void result_members(JsonWriter &w, const balance::Result &r, bool by_cycle)
    {
        // Writes into an object the caller has opened and leaves it open for more members.
        // by_cycle says what was minimised, and so whether lower_bound is a number of stations or
        // a cycle time.
        w.member("stations", r.station_count());
        number(w, "cycle", r.cycle);
        w.member("optimal", r.optimal);
        if (by_cycle)
            w.member("lower_bound", r.lower_bound_stations);
        else
            number(w, "lower_bound", r.lower_bound_cycle);
        w.key("assignment");
        w.begin_array();
        for (const auto &station : r.stations) {
            w.begin_array();
            for (int task : station)
                w.value(task + 1); // as numbered in the file
            w.end_array();
        }
        w.end_array();
        // Rounded to milliseconds: 1.23456 becomes 1.235.
        w.member("seconds", std::round(r.seconds * 1000) / 1000);
    }

    QByteArray result_json(const balance::Result &r, bool by_cycle)
    {
        // Used for benchmark files, which have nothing to add after the common members;
        // balance_line builds its own object to append the takt and the tasks.
        JsonWriter w(JsonWriter::Style { -1, "\n", false });
        w.begin_object();
        result_members(w, r, by_cycle);
        w.end_object();
        return w.bytes();
    }

    // A line of the project, with the limit it names: its stations, or else its takt. With xlsx,
    // the line with the stations found is written there as the line workbook; the project stays
    // as it is.
    int balance_line(const QString &file, const QString &name, double limit, const QString &xlsx)
    {
        try {
            const DataStore store = load_store(file);
            const Linea *found = find_line(store, name);
            if (!found)
                return fail(no_such_line_text(store, name));
            const Linea &line = *found;
            const LineTasks tasks = line_tasks(line, store);
            if (tasks.tasks.empty())
                return fail(
                    QStringLiteral("The line \"%1\" has no tasks: its parts carry no process labor per "
                                   "piece.")
                        .arg(name));
            balance::Options options;
            options.time_limit_seconds = limit;
            // A station count of 0 means the line is limited by its takt: the takt is then fixed
            // and the stations are minimised, otherwise the other way round.
            const bool by_cycle = line.estaciones == 0;
            const balance::Result r = by_cycle
                ? balance::fewest_stations(tasks.problem, line.takt_seconds(), options)
                : balance::shortest_cycle(tasks.problem, line.estaciones, options);
            if (!r.ok())
                return fail(QStringLiteral("The line \"%1\": %2").arg(name, QString::fromStdString(r.error)));
            if (!xlsx.isEmpty()) {
                // The new assignment goes into a copy of the line, with task numbers turned back
                // into stored keys. The workbook is written before any JSON, so a TmuError raised
                // while writing it leaves no result printed.
                Linea balanced = line;
                balanced.asignacion = station_keys(tasks, r.stations);
                write_line_workbook(store, balanced, xlsx);
            }
            JsonWriter w(JsonWriter::Style { -1, "\n", false });
            w.begin_object();
            result_members(w, r, by_cycle);
            // Printed for both kinds of line, so a cycle found for a number of stations can be
            // compared with the demand.
            w.member("takt", line.takt_seconds());
            // Listed in task-number order, which is what makes "assignment" readable: [[1,3],[2]]
            // puts the first and third entries here at the first station and the second at the
            // next.
            w.key("tasks");
            w.begin_array();
            for (const LineTask &t : tasks.tasks) {
                w.begin_object();
                w.member("process", t.process);
                if (!t.tmu.isEmpty())
                    w.member("tmu", t.tmu);
                w.member("slot", t.slot);
                w.member("seconds", t.seconds);
                w.end_object();
            }
            w.end_array();
            // The member appears only when something the line names could not be found, so a
            // reader of the JSON must treat it as optional.
            if (!tasks.gone.isEmpty()) {
                w.key("gone");
                w.begin_array();
                for (const QString &g : tasks.gone)
                    w.value(g);
                w.end_array();
            }
            w.end_object();
            out(w.bytes() + "\n");
            return 0;
        } catch (const TmuError &e) {
            return fail(e.text());
        }
    }

    int cmd_balance(const QStringList &args)
    {
        // Two forms share one option loop: a first argument that does not start with "--" is a
        // project file, otherwise --alb must name a benchmark file. The conditions on each branch
        // refuse repeated options and options of the other form. The time limit is 10 seconds
        // unless given.
        QString file;
        double cycle = 0, limit = 10;
        int stations = 0;
        bool has_cycle = false, has_stations = false, has_limit = false;
        // A project's line: balance FILE --line NAME [--time-limit S].
        QString project, line, xlsx;
        qsizetype first = 0;
        if (!args.isEmpty() && !args[0].startsWith(QLatin1String("--"))) {
            project = args[0];
            first = 1;
        }
        for (qsizetype i = first; i < args.size(); ++i) {
            const QString &a = args[i];
            // Each option takes a value, so one at the end of the arguments is a usage error. The
            // next argument is taken as the value whatever it looks like: "--line --cycle" asks
            // for a line named "--cycle".
            if (i + 1 >= args.size())
                return usage_error();
            const QString v = args[++i];
            if (a == QLatin1String("--alb") && file.isEmpty() && project.isEmpty()) {
                file = v;
            } else if (a == QLatin1String("--line") && line.isNull() && !project.isEmpty()) {
                line = v;
            } else if (a == QLatin1String("--xlsx") && xlsx.isNull() && !project.isEmpty() && !v.isEmpty()) {
                // An empty name was refused in the condition above, because balance_line reads an
                // empty xlsx as no workbook wanted.
                xlsx = v;
            } else if (a == QLatin1String("--cycle") && !has_cycle) {
                if (!positive_number(v, cycle))
                    return fail(QStringLiteral("The cycle time \"%1\" is not a number above zero.").arg(v));
                has_cycle = true;
            } else if (a == QLatin1String("--stations") && !has_stations) {
                bool ok = false;
                // toInt fails on text such as "3.5" and on values too large for an int, so both
                // get the message below.
                stations = v.toInt(&ok);
                if (!ok || stations < 1)
                    return fail(
                        QStringLiteral("The number of stations \"%1\" is not a whole number above zero.")
                            .arg(v));
                has_stations = true;
            } else if (a == QLatin1String("--time-limit") && !has_limit) {
                if (!positive_number(v, limit))
                    return fail(QStringLiteral("The time limit \"%1\" is not a number of seconds above zero.")
                                    .arg(v));
                has_limit = true;
            } else {
                return usage_error();
            }
        }
        if (!project.isEmpty()) {
            // A project's line brings its own takt or station count, so a limit on the command
            // line is refused instead of overriding it.
            if (line.isNull() || has_cycle || has_stations)
                return usage_error();
            return balance_line(project, line, limit, xlsx);
        }
        // The two flags are equal when both or neither option was given; a benchmark file needs
        // exactly one of them.
        if (file.isEmpty() || has_cycle == has_stations)
            return usage_error();
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("Could not read %1: %2").arg(file, f.errorString()));
        const QByteArray bytes = f.readAll();
        // The whole file is read first, and the form is decided from its content, not its name. A
        // parse error is reported with the file's name in front.
        const balance::ReadResult read = balance::read_instance(bytes.toStdString());
        if (!read.error.empty())
            return fail(QStringLiteral("%1: %2").arg(file, QString::fromStdString(read.error)));
        balance::Options options;
        options.time_limit_seconds = limit;
        // The option given chooses the solver, and the same flag goes to result_json so that the
        // lower bound matches what was minimised.
        const balance::Result r = has_cycle
            ? balance::fewest_stations(read.instance.problem, cycle, options)
            : balance::shortest_cycle(read.instance.problem, stations, options);
        if (!r.ok())
            return fail(QString::fromStdString(r.error));
        out(result_json(r, has_cycle) + "\n");
        return 0;
    }

    // Constructed at program start, which registers the command with its usage line, its help text
    // and the function that runs it.
    const Registrar reg("balance",
        "balance (FILE --line NAME [--xlsx OUT] | --alb FILE (--cycle C | --stations M)) [--time-limit S]",
        "balance the project's line NAME with its own stations or takt (with --xlsx, the line so balanced "
        "written to OUT as the line workbook; the project is not changed), or a benchmark file (.alb or "
        ".IN2) for cycle C or M stations: the fewest stations or the shortest cycle, as JSON",
        cmd_balance);

} // namespace
} // namespace tmu::cli
