// summary: the summary table of all parts, as JSON or as the exported workbook.
#include "commands.h"
#include "project_io.h"

#include "exchange/summary_cache.h"
#include "exchange/summary_sheet.h"
#include "model/data_store.h"
#include "model/json_writer.h"

namespace tmu::cli {
namespace {

    // Writes one key with its array, in the order of the vector; an empty vector gives an empty
    // array, not a missing key.
    void write_numbers(JsonWriter &w, const QString &key, const std::vector<double> &values)
    {
        w.key(key);
        w.begin_array();
        for (double v : values)
            w.value(v);
        w.end_array();
    }

    // Builds one object with columns, parts and totals. Each begin needs its end in the same
    // nesting, and the order of the calls is the order of the keys in the output.
    QByteArray summary_json(const SummaryFigures &f)
    {
        JsonWriter w(JsonWriter::Style { 2, "\n", false });
        w.begin_object();
        w.key(QStringLiteral("columns"));
        w.begin_array();
        for (const auto &c : f.columns) {
            w.begin_object();
            w.member(QStringLiteral("key"), c.recurso_key);
            w.member(QStringLiteral("name"), c.nombre);
            w.end_object();
        }
        w.end_array();
        w.key(QStringLiteral("parts"));
        w.begin_array();
        for (const auto &r : f.rows) {
            w.begin_object();
            w.member(QStringLiteral("label"), r.label);
            write_numbers(w, QStringLiteral("proc"), r.proc);
            write_numbers(w, QStringLiteral("setup"), r.setup);
            w.member(QStringLiteral("total_proc"), r.total_proc);
            w.member(QStringLiteral("total_setup"), r.total_setup);
            w.end_object();
        }
        w.end_array();
        // The totals use the same four keys as a part, without a label, so a reader can handle
        // both alike.
        w.key(QStringLiteral("totals"));
        w.begin_object();
        write_numbers(w, QStringLiteral("proc"), f.sum_proc);
        write_numbers(w, QStringLiteral("setup"), f.sum_setup);
        w.member(QStringLiteral("total_proc"), f.total_proc);
        w.member(QStringLiteral("total_setup"), f.total_setup);
        w.end_object();
        w.end_object();
        return w.bytes();
    }

    int cmd_summary(const QStringList &args)
    {
        QString file, xlsx;
        // The file and --xlsx OUT may come in either order; a second file or a second --xlsx is a
        // usage error.
        for (qsizetype i = 0; i < args.size(); ++i) {
            if (args[i] == QLatin1String("--xlsx")) {
                if (i + 1 >= args.size() || !xlsx.isEmpty())
                    return usage_error();
                xlsx = args[++i];
            } else if (file.isEmpty()) {
                file = args[i];
            } else {
                return usage_error();
            }
        }
        if (file.isEmpty())
            return usage_error();
        try {
            const DataStore store = load_store(file);
            SummaryCache cache;
            // Without --xlsx the figures go to standard output as JSON, also for a project that
            // the export below would refuse.
            if (xlsx.isEmpty()) {
                out(summary_json(summary_figures(store, cache)) + "\n");
                return 0;
            }
            // Asked before the workbook is written, so a refusal returns 1 and creates no file.
            if (!summary_exportable(store))
                return fail(summary_nothing_to_export_text());
            write_summary_workbook(store, cache, xlsx);
            return 0;
        } catch (const TmuError &e) {
            return fail(e.text());
        }
    }

    // Runs before main, which finds cmd_summary under this name and prints the two texts in the
    // usage.
    const Registrar summary_reg("summary", "summary FILE [--xlsx OUT]",
        "print the summary table as JSON, or write it as the summary workbook", cmd_summary);

} // namespace
} // namespace tmu::cli
