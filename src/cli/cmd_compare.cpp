// compare: what changed between two versions of a project, and which parts' standards moved.
#include "commands.h"
#include "project_io.h"

#include "compare/compare.h"
#include "compare/compare_sheet.h"
#include "model/data_store.h"
#include "model/json_writer.h"
#include "model/text.h"

namespace tmu::cli {
namespace {

    // Compares two projects and reports the difference as a workbook, as JSON or as plain text.
    // cmd_compare reads the arguments, loads both stores and hands them to compare_projects; the
    // one ProjectComparison it gets back feeds whichever form was asked for. The JSON and text
    // builders return finished UTF-8 bytes, which cmd_compare prints. Records name the parts they
    // move by index into the comparison's own parts list, so both builders need that list in the
    // order the indices were made for.
    void write_totals(JsonWriter &w, const char *key, double proceso, double setup, double rate)
    {
        w.key(key);
        w.begin_object();
        w.member("labor_proceso", proceso);
        w.member("labor_setup", setup);
        w.member("rate", rate);
        w.end_object();
    }

    // The key is written even when the figure has no percentage; null then keeps "no percentage"
    // apart from a change of 0.
    void write_percent(JsonWriter &w, const char *key, const FigureChange &f)
    {
        w.key(key);
        if (const auto p = f.percent())
            w.value(*p);
        else
            w.null();
    }

    // Adds "before", "after" and "delta" to the object the caller has open, so it must be called
    // between that object's begin and end. Part totals and slots both go through it and so have
    // the same shape.
    void write_standard(JsonWriter &w, const StandardChange &s)
    {
        write_totals(w, "before", s.proceso.before, s.setup.before, s.rate.before);
        write_totals(w, "after", s.proceso.after, s.setup.after, s.rate.after);
        w.key("delta");
        w.begin_object();
        w.member("labor_proceso", s.proceso.delta());
        w.member("labor_setup", s.setup.delta());
        w.member("rate", s.rate.delta());
        write_percent(w, "labor_proceso_pct", s.proceso);
        write_percent(w, "labor_setup_pct", s.setup);
        write_percent(w, "rate_pct", s.rate);
        w.end_object();
    }

    // An empty text and a missing one both come out as null, so a reader of the JSON can't tell
    // them apart.
    void text_or_null(JsonWriter &w, const char *key, const QString &text)
    {
        w.key(key);
        if (text.isEmpty())
            w.null();
        else
            w.value(text);
    }

    // Each begin must be matched by its end in the reverse order, since the nesting of the output
    // follows these calls alone. Records come first and carry only number and revision for the
    // parts they move; the figures of those parts stand once, in the top-level "parts".
    QByteArray comparison_json(const ProjectComparison &c)
    {
        JsonWriter w(JsonWriter::Style { 2, "\n", false });
        w.begin_object();
        // Written even when the note is empty, unlike the text form, which drops the line.
        w.member("note", c.note());
        w.member("common_parts", c.common_parts);
        w.key("records");
        w.begin_array();
        for (const RecordChange &r : c.records) {
            w.begin_object();
            w.member("kind", r.kind);
            w.member("id", r.id);
            w.member("name", r.name);
            w.member("change", change_name(r.change));
            // An added record has no earlier state and a removed one no later state. The empty
            // string passed for the missing side becomes null, and before_text() or after_text()
            // is not asked for a side that doesn't exist.
            text_or_null(w, "before", r.change == RecordChangeKind::Added ? QString() : r.before_text());
            text_or_null(w, "after", r.change == RecordChangeKind::Removed ? QString() : r.after_text());
            w.key("fields");
            w.begin_array();
            for (const FieldChange &f : r.fields) {
                w.begin_object();
                w.member("field", f.field);
                w.member("before", f.before);
                w.member("after", f.after);
                w.end_object();
            }
            w.end_array();
            w.key("parts");
            w.begin_array();
            for (int m : r.parts) {
                // r.parts holds positions in c.parts, not ids, and the index is used unchecked: it
                // must lie within the list, and c.parts must not be reordered or filtered once the
                // records are built.
                const PartStandardChange &p = c.parts[std::size_t(m)];
                w.begin_object();
                w.member("numero", p.numero);
                w.member("revision", p.revision);
                w.end_object();
            }
            w.end_array();
            w.end_object();
        }
        w.end_array();
        w.key("parts");
        w.begin_array();
        for (const PartStandardChange &p : c.parts) {
            w.begin_object();
            w.member("numero", p.numero);
            w.member("revision", p.revision);
            w.member("label", p.label);
            w.member("familia", p.familia);
            write_standard(w, p.total);
            w.key("slots");
            w.begin_array();
            // Slots repeat the before, after and delta of the part's total, each for one area and
            // resource key.
            for (const SlotStandardChange &s : p.slot_figures) {
                w.begin_object();
                w.member("area_id", s.area_id);
                w.member("recurso_key", s.recurso_key);
                w.member("process", s.process);
                w.member("resource", s.resource);
                write_standard(w, s.figures);
                w.end_object();
            }
            w.end_array();
            w.end_object();
        }
        w.end_array();
        w.end_object();
        return w.bytes() + "\n";
    }

    // Puts the three figures on one line, used for totals and slots alike. Labor is given to six
    // decimals and the rate to two.
    QString figures_line(const StandardChange &s)
    {
        const auto one = [](const char *name, const FigureChange &f, int decimals) {
            // The four texts go into one arg call, which fills all places in a single pass;
            // chained calls could replace a "%2" that came in with an earlier value.
            return QStringLiteral("%1 %2 -> %3 (%4)")
                .arg(QLatin1String(name), figure_text(f.before, decimals), figure_text(f.after, decimals),
                    percent_text(f.percent()));
        };
        return one("proc", s.proceso, 6) + QStringLiteral("   ") + one("setup", s.setup, 6)
            + QStringLiteral("   ") + one("rate", s.rate, 2);
    }

    // Collects lines and joins them at the end, so a section with nothing to say leaves no blank
    // line behind.
    QByteArray comparison_text(const ProjectComparison &c)
    {
        QStringList lines;
        if (!c.note().isEmpty())
            lines << c.note();
        if (!c.records.empty()) {
            lines << QStringLiteral("Records: ") + record_counts_text(c);
            for (const RecordChange &r : c.records) {
                // Pads the change name to seven characters so that the kinds line up: a
                // five-letter name gets two spaces. Longer names are not cut.
                lines << QStringLiteral("  %1  %2  %3")
                             .arg(change_name(r.change).leftJustified(7), record_kind_label(r.kind), r.name);
                for (const FieldChange &f : r.fields) {
                    // Only a changed record has two values worth an arrow. An added one shows its
                    // after value alone, a removed one its before value.
                    if (r.change == RecordChangeKind::Changed)
                        lines << QStringLiteral("      %1: %2 -> %3").arg(f.field, f.before, f.after);
                    else
                        lines << QStringLiteral("      %1: %2")
                                     .arg(f.field, r.change == RecordChangeKind::Added ? f.after : f.before);
                }
                if (!r.parts.empty()) {
                    QStringList labels;
                    // At most ten labels are listed. With 13 parts the line gives the count 13,
                    // ten labels and " and 3 more"; with exactly ten nothing is appended.
                    for (std::size_t k = 0; k < r.parts.size() && k < 10; ++k)
                        labels << c.parts[std::size_t(r.parts[k])].label;
                    QString more;
                    if (r.parts.size() > 10)
                        more = QStringLiteral(" and %1 more").arg(r.parts.size() - 10);
                    // The count is filled in first and the labels last, together with the tail, so
                    // a percent sign and digit inside a label is left as it is.
                    lines << QStringLiteral("      moves %1 part(s): %2%3")
                                 .arg(r.parts.size())
                                 .arg(labels.join(QStringLiteral(", ")), more);
                }
            }
        }
        if (!c.parts.empty()) {
            lines << QStringLiteral(
                "Parts whose standard moved: %1, the largest change first (process labor in "
                "man-hs per piece, setup labor in man-hs per lot, rate in pieces per hour)")
                         .arg(c.parts.size());
            for (const PartStandardChange &p : c.parts) {
                lines << QStringLiteral("  %1").arg(p.label);
                lines << QStringLiteral("      total: %1").arg(figures_line(p.total));
                for (const SlotStandardChange &s : p.slot_figures)
                    lines << QStringLiteral("      %1: %2").arg(s.name, figures_line(s.figures));
            }
        } else if (c.common_parts > 0 && !c.same()) {
            // Said only when the projects differ and share parts, yet none moved. For equal
            // projects, or ones with no part in common, the line is left out.
            lines << QStringLiteral("No part's standard moved.");
        }
        return lines.join(QLatin1Char('\n')).toUtf8() + "\n";
    }

    // Options may stand before, between or after the two paths. The first path is the earlier
    // project and the second the later one, so swapping them turns added into removed.
    int cmd_compare(const QStringList &args)
    {
        QString a, b, xlsx;
        bool json = false;
        for (qsizetype i = 0; i < args.size(); ++i) {
            if (args[i] == QLatin1String("--xlsx")) {
                // A filled xlsx doubles as the mark that the option was seen. This refuses a
                // missing value, a second --xlsx and a mix with --json; the --json branch makes
                // the same check for the other order.
                if (i + 1 >= args.size() || !xlsx.isEmpty() || json)
                    return usage_error();
                xlsx = args[++i];
            } else if (args[i] == QLatin1String("--json")) {
                if (json || !xlsx.isEmpty())
                    return usage_error();
                json = true;
            } else if (a.isEmpty()) {
                a = args[i];
            } else if (b.isEmpty()) {
                b = args[i];
            } else {
                return usage_error();
            }
        }
        if (a.isEmpty() || b.isEmpty())
            return usage_error();
        try {
            // Both stores are kept until the process exits, in a list of pointers, so loading the
            // second does not move the first and both references hold for the rest of the command.
            const DataStore &before = load_store_for_exit(a);
            const DataStore &after = load_store_for_exit(b);
            const ProjectComparison c = compare_projects(before, after);
            // The workbook replaces the printed result: with --xlsx a successful run prints
            // nothing here.
            if (!xlsx.isEmpty()) {
                write_comparison_workbook(c, xlsx);
                return 0;
            }
            out(json ? comparison_json(c) : comparison_text(c));
            return 0;
        } catch (const TmuError &e) {
            return fail(e.text());
        }
    }

    const Registrar compare_reg("compare", "compare A B [--xlsx OUT | --json]",
        "what changed from project A to project B and which parts' standards moved", cmd_compare);

} // namespace
} // namespace tmu::cli
