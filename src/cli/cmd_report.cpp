// report: a part's standard sheet or the project report, as PDF.
#include "commands.h"
#include "report_usage.h"

#include "app/constants.h"
#include "exchange/summary_cache.h"
#include "exchange/summary_sheet.h"
#include "model/data_store.h"
#include "report/report.h"

#include <QFileInfo>

namespace tmu::cli {
namespace {

    // Parses the arguments by hand: options may stand anywhere, and the first two other words are
    // FILE and OUT.pdf in that order. "--part A1 in.tmu out.pdf" and "in.tmu out.pdf --part A1"
    // mean the same.
    int cmd_report(const QStringList &args)
    {
        QString file, pdf, part, revision;
        // Kept apart from the strings, so that an option given with an empty value still counts as
        // given.
        bool has_part = false, has_revision = false, sheets = false, letter = false;
        for (qsizetype i = 0; i < args.size(); ++i) {
            const QString &a = args[i];
            if (a == QLatin1String("--part") || a == QLatin1String("--revision")) {
                // Refers to the flag of the option at hand, so one test refuses both a repeated
                // option and one without a value after it.
                bool &seen = a == QLatin1String("--part") ? has_part : has_revision;
                if (seen || i + 1 >= args.size())
                    return usage_error();
                seen = true;
                (a == QLatin1String("--part") ? part : revision) = args[++i];
            } else if (a == QLatin1String("--sheets")) {
                sheets = true;
            } else if (a == QLatin1String("--letter")) {
                letter = true;
            } else if (a.startsWith(QLatin1String("--"))) {
                // Stops a mistyped option from being taken for a path.
                return usage_error();
            } else if (file.isEmpty()) {
                file = a;
            } else if (pdf.isEmpty()) {
                // Filled only after file is, so the check of pdf below also proves that FILE was
                // given.
                pdf = a;
            } else {
                return usage_error();
            }
        }
        // A single sheet has no sheets to add, and a revision belongs to a part.
        if (pdf.isEmpty() || (has_revision && !has_part) || (has_part && sheets))
            return usage_error();
        try {
            const DataStore store(file, true);
            ReportOptions options;
            options.paper = letter ? PaperSize::Letter : PaperSize::A4;
            options.project_name = QFileInfo(file).fileName();
            options.program_version = APP_VERSION;
            options.sheets = sheets;
            ReportResult r;
            if (has_part) {
                // The revision is an empty string when the option was not given; the message for a
                // missing part then leaves it out.
                const NumeroParte *p = store.get_parte_by_key(part, revision);
                if (!p)
                    return fail(revision.trimmed().isEmpty()
                            ? QStringLiteral("Part \"%1\" not found.").arg(part)
                            : QStringLiteral("Part \"%1\" revision \"%2\" not found.").arg(part, revision));
                r = write_standard_sheet(store, *p, pdf, options);
            } else {
                // The same refusal as the summary's exports.
                if (!summary_exportable(store))
                    return fail(summary_nothing_to_export_text());
                SummaryCache cache;
                r = write_project_report(store, cache, pdf, options);
            }
            out(QStringLiteral("pages=%1 parts=%2\n").arg(r.pages).arg(r.parts).toUtf8());
            return 0;
        } catch (const TmuError &e) {
            return fail(e.text());
        }
    }

    // The launcher registers the same name. The table holds one entry per name and a later one
    // replaces an earlier one, so a program should link just one of the two.
    const Registrar report_reg("report", kReportSynopsis, kReportSummary, cmd_report);

} // namespace
} // namespace tmu::cli
