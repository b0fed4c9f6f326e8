// report: a part's standard sheet, the project report or a line's report, as PDF.
#include "commands.h"
#include "line_lookup.h"
#include "project_io.h"
#include "report_usage.h"

#include "appfiles/constants.h"
#include "exchange/summary_cache.h"
#include "exchange/summary_sheet.h"
#include "model/data_store.h"
#include "model/text.h"
#include "report/report.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <iterator>
#include <optional>

namespace tmu::cli {
namespace {

    // The ids of the parts a list names: one part a line, "NUMBER" or "NUMBER<TAB>REVISION" (a
    // number alone is the part without a revision, as --part takes it; further fields after a
    // tab, as a copied spreadsheet range brings them, are left out). Blank lines are skipped.
    // Returns nothing after printing why: an unreadable list, one naming no part, or
    // lines naming parts the project does not have.
    std::optional<QSet<QString>> listed_parts(const DataStore &store, const QString &list_path)
    {
        QFile file(list_path);
        constexpr qint64 kMaxListBytes = qint64(64) << 20;
        // Two failures share this branch, and isOpen() tells them apart: a file that is open here
        // was refused for its size, otherwise errorString() holds the reason. The size is checked
        // before readAll() takes the whole file into memory.
        if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxListBytes) {
            fail(QStringLiteral("Could not read the parts list \"%1\": %2")
                     .arg(QDir::toNativeSeparators(list_path),
                         file.isOpen() ? QStringLiteral("it is larger than 64 MB.") : file.errorString()));
            return std::nullopt;
        }
        QString text = QString::fromUtf8(file.readAll());
        // A byte order mark left at the front would become part of the first number, and that part
        // would then not be found.
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        QHash<QString, QString> by_key; // folded number, tab, folded revision -> id
        QHash<QString, QStringList> revisions; // folded number -> its revisions, as the project writes them
        for (const NumeroParte &p : store.partes()) {
            // The same key is built from each listed line below. Tab is a fitting separator
            // because the lines are themselves split at tabs, so no listed number or revision can
            // contain one.
            by_key.insert(fold_key(p.numero) + QLatin1Char('\t') + fold_key(p.revision), p.id);
            // Used only to word the message about unknown parts; matching goes by by_key alone.
            revisions[fold_key(p.numero)]
                << (p.revision.trimmed().isEmpty() ? QStringLiteral("no revision")
                                                   : QStringLiteral("revision \"%1\"").arg(p.revision));
        }
        // Being a set, it takes a part listed twice as one.
        QSet<QString> ids;
        QStringList unknown;
        int listed = 0;
        const QStringList lines = text.split(QLatin1Char('\n'));
        // Counts by index because i + 1 is the line number shown in messages. Skipped blank lines
        // still count, so the numbers agree with a text editor's.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QString line = lines[i];
            // Splitting at the line feed leaves the carriage return of Windows line ends behind.
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            if (line.trimmed().isEmpty())
                continue;
            // Counts every line that isn't blank, found or not, so that an empty list can be told
            // from one with wrong numbers.
            ++listed;
            const QString number = line.section(QLatin1Char('\t'), 0, 0).trimmed();
            const QString revision = line.section(QLatin1Char('\t'), 1, 1).trimmed();
            const auto it = by_key.constFind(fold_key(number) + QLatin1Char('\t') + fold_key(revision));
            if (it != by_key.constEnd()) {
                ids.insert(*it);
                continue;
            }
            // The number with another revision is the likeliest slip: say which it has.
            const auto known = revisions.constFind(fold_key(number));
            unknown << (revision.isEmpty() ? QStringLiteral("  line %1: \"%2\"").arg(i + 1).arg(number)
                                           : QStringLiteral("  line %1: \"%2\" revision \"%3\"")
                                                 .arg(i + 1)
                                                 .arg(number, revision))
                    + (known == revisions.constEnd() ? QString()
                                                     : QStringLiteral(" (the project has it with %1)")
                                                           .arg(known->join(QStringLiteral(", "))));
        }
        if (!unknown.isEmpty()) {
            constexpr int kShown = 10;
            // Taken before the list is cut, because the cut and the added "more" line change its
            // size. With 14 unknown lines, more is 4: ten are kept, "and 4 more" follows, and the
            // heading gets 4 + 10 = 14 back. With ten or fewer, more is zero or negative and the
            // size itself is right.
            const qsizetype more = unknown.size() - kShown;
            if (more > 0) {
                unknown = unknown.mid(0, kShown);
                unknown << QStringLiteral("  … and %1 more").arg(more);
            }
            fail(QStringLiteral("The parts list \"%1\" names %2 part(s) the project does not have:\n")
                     .arg(QDir::toNativeSeparators(list_path))
                     .arg(more > 0 ? more + kShown : unknown.size())
                + unknown.join(QLatin1Char('\n')));
            return std::nullopt;
        }
        // Reached only when no line was unknown, so zero here means the file held nothing but
        // blank lines. Past this check the returned set has at least one id.
        if (listed == 0) {
            fail(QStringLiteral("The parts list \"%1\" names no part.")
                     .arg(QDir::toNativeSeparators(list_path)));
            return std::nullopt;
        }
        return ids;
    }

    // Reads the options, refuses combinations that make no sense, then picks one of three writers:
    // a line's report, a single part's sheet, or the project report, whole or limited by family or
    // list. Every lookup comes before its writer is called, so a wrong name ends the command
    // before a PDF is begun. All three return a ReportResult, from which the closing counts are
    // printed.
    int cmd_report(const QStringList &args)
    {
        QString file, pdf, part, revision, family, list, line_name;
        bool has_part = false, has_revision = false, has_family = false, has_list = false, has_line = false,
             sheets = false, letter = false;
        for (qsizetype i = 0; i < args.size(); ++i) {
            const QString &a = args[i];
            // The entries hold references to the flags and strings above, so storing through the
            // entry found sets those variables. A new option with a value needs its pair of
            // variables and one entry here.
            const struct {
                const char *name;
                bool &seen;
                QString &value;
            } valued[] = { { "--part", has_part, part }, { "--revision", has_revision, revision },
                { "--family", has_family, family }, { "--parts", has_list, list },
                { "--line", has_line, line_name } };
            const auto v = std::find_if(std::begin(valued), std::end(valued),
                [&](const auto &o) { return a == QLatin1String(o.name); });
            if (v != std::end(valued)) {
                // The flag, not the text, tells whether an option was given, so an empty value
                // still counts as given and a second use is refused.
                if (v->seen || i + 1 >= args.size())
                    return usage_error();
                v->seen = true;
                // Steps over the value, so that it is not read again as an option or a path, even
                // if it starts with "--".
                v->value = args[++i];
            } else if (a == QLatin1String("--sheets")) {
                sheets = true;
            } else if (a == QLatin1String("--letter")) {
                letter = true;
            } else if (a.startsWith(QLatin1String("--"))) {
                // Must come before the paths are filled, or a mistyped option would be taken as
                // the project or the PDF.
                return usage_error();
            } else if (file.isEmpty()) {
                file = a;
            } else if (pdf.isEmpty()) {
                pdf = a;
            } else {
                return usage_error();
            }
        }
        // A single sheet has no sheets to add and no parts to choose, a revision belongs to a part,
        // and the report is limited to a family or to a list, not to both. A line's report is of
        // the line alone.
        if (pdf.isEmpty() || (has_revision && !has_part) || (has_part && (sheets || has_family || has_list))
            || (has_family && has_list) || (has_family && family.trimmed().isEmpty())
            || (has_line && (has_part || sheets || has_family || has_list)))
            return usage_error();
        try {
            const DataStore store = load_store(file);
            ReportOptions options;
            options.paper = letter ? PaperSize::Letter : PaperSize::A4;
            options.project_name = project_name(file);
            options.program_version = APP_VERSION;
            options.sheets = sheets;
            ReportResult r;
            if (has_line) {
                const Linea *line = find_line(store, line_name);
                if (!line)
                    return fail(no_such_line_text(store, line_name));
                r = write_line_report(store, *line, pdf, options);
            } else if (has_part) {
                // Without --revision the revision is empty here, and the message for a missing
                // part then leaves it out.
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
                if (has_family) {
                    // Folded once and copied into the test below. The copy is needed:
                    // options.include is called by write_project_report after this block, and this
                    // variable, are gone.
                    const QString key = fold_key(family);
                    const auto of_family = [key](const NumeroParte &p) { return fold_key(p.familia) == key; };
                    // Makes sure that at least one part matches, so a family nobody has is an
                    // error and not a report without parts.
                    const auto first = std::find_if(store.partes().begin(), store.partes().end(), of_family);
                    if (first == store.partes().end())
                        return fail(QStringLiteral("No part has the family \"%1\".").arg(family));
                    options.include = of_family;
                    // Shows the family as the first matching part writes it, not as it was typed.
                    options.selection = QStringLiteral("family %1").arg(first->familia);
                } else if (has_list) {
                    std::optional<QSet<QString>> ids = listed_parts(store, list);
                    if (!ids)
                        return 1; // said why
                    // The set is moved into the function for the same reason as the family key:
                    // ids ends with this block, but the filter is used after it.
                    options.include
                        = [ids = std::move(*ids)](const NumeroParte &p) { return ids.contains(p.id); };
                    options.selection = QStringLiteral("listed in %1").arg(QFileInfo(list).fileName());
                }
                SummaryCache cache;
                // With neither a family nor a list, include is left as ReportOptions sets it up.
                r = write_project_report(store, cache, pdf, options);
            }
            out(QStringLiteral("pages=%1 parts=%2\n").arg(r.pages).arg(r.parts).toUtf8());
            return 0;
        } catch (const TmuError &e) {
            return fail(e.text());
        }
    }

    const Registrar report_reg("report", kReportSynopsis, kReportSummary, cmd_report);

} // namespace
} // namespace tmu::cli
