// balance: an exact line balance of one of the field's benchmark files, as one JSON object.
#include "commands.h"

#include "balance/balance.h"
#include "balance/instance_reader.h"
#include "model/json_writer.h"

#include <QFile>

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
        if (v == std::floor(v) && std::fabs(v) < 1e15)
            w.value(qint64(v));
        else
            w.value(v);
    }

    QByteArray result_json(const balance::Result &r, bool by_cycle)
    {
        JsonWriter w(JsonWriter::Style { -1, "\n", false });
        w.begin_object();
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
        w.member("seconds", std::round(r.seconds * 1000) / 1000);
        w.end_object();
        return w.bytes();
    }

    int cmd_balance(const QStringList &args)
    {
        QString file;
        double cycle = 0, limit = 10;
        int stations = 0;
        bool has_cycle = false, has_stations = false, has_limit = false;
        for (qsizetype i = 0; i < args.size(); ++i) {
            const QString &a = args[i];
            if (i + 1 >= args.size())
                return usage_error();
            const QString v = args[++i];
            if (a == QLatin1String("--alb") && file.isEmpty()) {
                file = v;
            } else if (a == QLatin1String("--cycle") && !has_cycle) {
                if (!positive_number(v, cycle))
                    return fail(QStringLiteral("The cycle time \"%1\" is not a number above zero.").arg(v));
                has_cycle = true;
            } else if (a == QLatin1String("--stations") && !has_stations) {
                bool ok = false;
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
        if (file.isEmpty() || has_cycle == has_stations)
            return usage_error();
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("Could not read %1: %2").arg(file, f.errorString()));
        const QByteArray bytes = f.readAll();
        const balance::ReadResult read = balance::read_instance(bytes.toStdString());
        if (!read.error.empty())
            return fail(QStringLiteral("%1: %2").arg(file, QString::fromStdString(read.error)));
        balance::Options options;
        options.time_limit_seconds = limit;
        const balance::Result r = has_cycle
            ? balance::fewest_stations(read.instance.problem, cycle, options)
            : balance::shortest_cycle(read.instance.problem, stations, options);
        if (!r.ok())
            return fail(QString::fromStdString(r.error));
        out(result_json(r, has_cycle) + "\n");
        return 0;
    }

    const Registrar reg("balance", "balance --alb FILE (--cycle C | --stations M) [--time-limit S]",
        "balance a benchmark file (.alb or .IN2): the fewest stations for cycle C or the shortest cycle for "
        "M stations, as JSON",
        cmd_balance);

} // namespace
} // namespace tmu::cli
