// server init, list, push, pull, link, journal: team projects on a database server.
#include "commands.h"
#include "project_io.h"
#include "team_source.h"

#include "model/errors.h"
#include "model/json_writer.h"
#include "model/project_file.h"
#include "team/team_address.h"
#include "team/team_server.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <cstdio>
#include <optional>

namespace tmu::cli {
namespace {

    // An ISO 8601 date (the start of that day) or date and time, with or without its zone; one
    // without a zone is this machine's local time, as the History view shows times. None when the
    // text is not one.
    std::optional<QDateTime> iso_time(const QString &text)
    {
        // The groups are 1 the date, 2 the clock, 3 the zone. The zone sits inside the clock's
        // optional group, so "2027-01-02Z" does not match, and a fraction is taken only after
        // seconds. The pattern checks shape alone; the ranges are checked below.
        static const QRegularExpression form(
            QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})(?:[T "
                           "](\\d{2}:\\d{2}(?::\\d{2}(?:[.,]\\d{1,9})?)?)(Z|[+-]\\d{2}(?::?\\d{2})?)?)?$"));
        const QRegularExpressionMatch m = form.match(text);
        if (!m.hasMatch())
            return std::nullopt;
        // Refuses days the calendar lacks, such as 2027-02-30, which the pattern lets through.
        const QDate date = QDate::fromString(m.captured(1), Qt::ISODate);
        if (!date.isValid())
            return std::nullopt;
        // startOfDay gives the first moment that exists on that day in local time, which is not
        // 00:00 where a clock change skips midnight.
        if (m.captured(2).isEmpty())
            return date.startOfDay();
        // Qt reads at most milliseconds: the digits beyond them are dropped, not rounded, so the
        // time asked for is never later than the one typed.
        QString clock = m.captured(2).replace(QLatin1Char(','), QLatin1Char('.'));
        if (const qsizetype dot = clock.indexOf(QLatin1Char('.')); dot >= 0)
            clock = clock.left(dot + 4).leftJustified(dot + 4, QLatin1Char('0')); // ".25" is 250 ms
        // The format must fit the text exactly, so it follows from what was typed: one colon is
        // "10:42", a dot means a fraction, now three digits long ("10:42:05,1239" has become
        // "10:42:05.123"), and the rest is "10:42:05". A clock such as 25:00 passes the pattern
        // and fails here.
        const QTime time = QTime::fromString(clock,
            clock.count(QLatin1Char(':')) == 1     ? QStringLiteral("HH:mm")
                : clock.contains(QLatin1Char('.')) ? QStringLiteral("HH:mm:ss.zzz")
                                                   : QStringLiteral("HH:mm:ss"));
        if (!time.isValid())
            return std::nullopt;
        const QString zone = m.captured(3);
        if (zone.isEmpty())
            return QDateTime(date, time);
        if (zone == QLatin1String("Z"))
            return QDateTime(date, time, QTimeZone::utc());
        // Both spellings come down to bare digits: "+05:30" and "+0530" give "0530", so 5 and 30.
        // For "+05" nothing is left after the hours, and toInt turns that empty text into 0
        // minutes.
        const QString digits = QString(zone.mid(1)).remove(QLatin1Char(':'));
        const int hours = digits.left(2).toInt(), minutes = digits.mid(2).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // Seconds east of UTC: "+05:30" is 5 * 3600 + 30 * 60 = 19800, and "-05:30" is -19800.
        const int offset = (hours * 3600 + minutes * 60) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
        return QDateTime(date, time, QTimeZone(offset));
    }

    // One journal entry as one line of compact JSON.
    QByteArray journal_line(const team::JournalEntry &e)
    {
        JsonWriter w(JsonWriter::Style { -1, QByteArray(), false });
        w.begin_object();
        w.member("seq", e.seq);
        // In UTC with milliseconds, so the output does not depend on this machine's zone. iso_time
        // reads this form, so a printed time can be given back to --since.
        w.member("time", e.time.toUTC().toString(Qt::ISODateWithMs));
        w.member("user", e.user);
        w.member("edit", e.edit);
        w.member("reason", e.reason);
        w.key("records");
        w.begin_array();
        for (const team::JournalRecord &r : e.records) {
            w.begin_object();
            w.member("kind", r.kind);
            w.member("id", r.id);
            w.member("label", r.label);
            w.member("change", r.change);
            // The key is left out when there is no number, so a reader of the output has to treat
            // it as optional.
            if (!r.number.isEmpty())
                w.member("number", r.number);
            w.end_object();
        }
        w.end_array();
        w.end_object();
        return w.take_bytes() + '\n';
    }

    // journal ADDRESS PROJECT (or one reference) [--since TIME] [--part NUMBER] [--process NAME]
    // [--user LOGIN]: the entries oldest first, one JSON object a line.
    int cmd_journal(const QStringList &args)
    {
        // Whatever is not an option or its value collects here in order, so options may stand
        // before, between or after the address and the project.
        QStringList where;
        team::JournalQuery query;
        for (qsizetype i = 0; i < args.size(); ++i) {
            const QString &a = args[i];
            const bool option = a == QLatin1String("--since") || a == QLatin1String("--part")
                || a == QLatin1String("--process") || a == QLatin1String("--user");
            if (!option) {
                // An unknown or mistyped option is refused instead of being taken for an address
                // or a project name.
                if (a.startsWith(QLatin1String("--")))
                    return usage_error();
                where << a;
                continue;
            }
            if (i + 1 >= args.size())
                return usage_error();
            // Moves i past the value, so the loop does not see it again as an argument; it is
            // taken as it stands, even when it begins with "--". An option given twice keeps its
            // last value.
            const QString value = args[++i];
            if (a == QLatin1String("--since")) {
                query.since = iso_time(value);
                // Checked before the connection is opened: a time that cannot be read ends the
                // command with exit code 2 and does not run as a query without a start.
                if (!query.since) {
                    const QByteArray text = QStringLiteral(
                        "--since takes an ISO 8601 date or date and time (2027-01-02, 2027-01-02T10:42, "
                        "2027-01-02T10:42:05Z, 2027-01-02T10:42:05+01:00; without a zone, local time), not "
                        "\"%1\".\n")
                                                .arg(value)
                                                .toUtf8();
                    std::fwrite(text.constData(), 1, std::size_t(text.size()), stderr);
                    return 2;
                }
            } else if (a == QLatin1String("--part")) {
                query.part_number = value;
            } else if (a == QLatin1String("--process")) {
                query.process = value;
            } else {
                query.user = value;
            }
        }
        if (where.size() != 1 && where.size() != 2)
            return usage_error();
        const team::TeamReference ref
            = where.size() == 2 ? team::TeamReference { where[0], where[1] } : team::team_reference(where[0]);
        // Errors are not caught here: cmd_server calls this function inside its try block, which
        // turns them into a message and exit code 1. Pages already written by then stay in the
        // output.
        const team::PgConnection c = team::PgConnection::open(ref.address);
        // In pages by sequence number, written as they come: a long journal never sits in memory whole.
        query.limit = 1000;
        for (;;) {
            const std::vector<team::JournalEntry> page = team::read_journal(c, ref.project, query);
            QByteArray lines;
            for (const team::JournalEntry &e : page)
                lines += journal_line(e);
            out(lines);
            // A page that is not full is the last. With 2500 entries the pages hold 1000, 1000 and
            // 500; with exactly 2000 a third, empty page ends the loop. This also keeps
            // page.back() below from running on an empty page, which holds only while the limit is
            // above zero.
            if (page.size() < std::size_t(query.limit))
                return 0;
            // The next page starts after the last entry written. This relies on entries coming in
            // rising sequence order; in another order some would be repeated or skipped.
            query.after_seq = page.back().seq;
        }
    }

    int cmd_server(const QStringList &args)
    {
        // value(0) is an empty string when there are no arguments; it matches no subcommand and
        // ends in the usage error at the bottom. The counts tested below include the subcommand
        // itself.
        const QString sub = args.value(0);
        try {
            if (sub == QLatin1String("init") && args.size() == 2) {
                const team::PgConnection c = team::PgConnection::open(args[1]);
                team::init_server(c);
                out(QStringLiteral("schema version %1 ready at %2\n")
                        .arg(team::known_schema_version())
                        .arg(team::shown_address(args[1]))
                        .toUtf8());
                return 0;
            }
            if (sub == QLatin1String("list") && args.size() == 2) {
                const team::PgConnection c = team::PgConnection::open(args[1]);
                QByteArray lines;
                for (const QString &name : team::list_projects(c))
                    lines += name.toUtf8() + '\n';
                out(lines);
                return 0;
            }
            // The project named as ADDRESS PROJECT, or in one argument as ADDRESS#PROJECT or a link.
            if (sub == QLatin1String("push") && (args.size() == 4 || args.size() == 3)) {
                const team::TeamReference ref = args.size() == 4 ? team::TeamReference { args[2], args[3] }
                                                                 : team::team_reference(args[2]);
                // What goes up is what the autosave writes for the file's records.
                const Proyecto &project = load_for_exit(args[1]);
                // Opened only after the file has loaded, so a file that is refused never gets as
                // far as the server.
                const team::PgConnection c = team::PgConnection::open(ref.address);
                team::push_project(c, ref.project, project);
                return 0;
            }
            if (sub == QLatin1String("pull")) {
                // --at SEQ anywhere after "pull": the project as it stood right after that entry.
                QStringList rest = args.mid(1);
                std::optional<qint64> at;
                if (const qsizetype i = rest.indexOf(QStringLiteral("--at")); i >= 0) {
                    bool number = false;
                    // When --at is the last argument, value() gives an empty string, the
                    // conversion fails and the same message appears. Zero, negative numbers and
                    // text are refused alike.
                    const qint64 seq = rest.value(i + 1).toLongLong(&number);
                    if (!number || seq < 1) {
                        const QByteArray text
                            = QStringLiteral("--at takes the number of a journal entry (1 is "
                                             "the project as published), not \"%1\".\n")
                                  .arg(rest.value(i + 1))
                                  .toUtf8();
                        std::fwrite(text.constData(), 1, std::size_t(text.size()), stderr);
                        return 2;
                    }
                    at = seq;
                    // Takes out the option with its number, so the count below sees only the
                    // reference and the target: ADDRESS PROJECT --at 7 OUT.tmu goes from five
                    // arguments to three.
                    rest.remove(i, 2);
                }
                if (rest.size() != 3 && rest.size() != 2)
                    return usage_error();
                const team::TeamReference ref = rest.size() == 3 ? team::TeamReference { rest[0], rest[1] }
                                                                 : team::team_reference(rest[0]);
                const QString target = rest.last();
                // Taken before the server is asked, so a target that cannot be written is refused
                // first. The variable has to live until the return: the lock is held only as long
                // as it does, and it must cover the write.
                const ProjectAccess lock = lock_for_writing(target);
                // Read as a file is read, so a server's rows that do not make a project are
                // refused before anything is written.
                const Proyecto project = pull_team_records(ref, at);
                atomic_write_file(target, write_project_pieces(project));
                return 0;
            }
            if (sub == QLatin1String("journal"))
                return cmd_journal(args.mid(1));
            // Takes the address and the project only as two arguments, and opens no connection
            // here.
            if (sub == QLatin1String("link") && args.size() == 4) {
                team::write_team_link(args[3], { args[1], args[2] });
                return 0;
            }
        } catch (const team::TeamError &e) {
            return fail(e.text());
        } catch (const TmuError &e) {
            return fail(e.text());
        }
        // Reached by an unknown subcommand and by a known one with the wrong number of arguments,
        // since each test above checks both.
        return usage_error();
    }

    // Constructing this static object enters the command in the table that main searches. The
    // table is keyed by name, so a second registration of "server" would replace this one.
    const Registrar server_reg("server",
        "server init|list ADDRESS, server push FILE.tmu ADDRESS PROJECT, server pull ADDRESS PROJECT "
        "[--at SEQ] OUT.tmu, "
        "server link ADDRESS PROJECT OUT.tmulink, "
        "server journal ADDRESS PROJECT [--since TIME] [--part NUMBER] [--process NAME] [--user LOGIN]",
        "set up the team schema and roles on a postgresql:// server, list its team projects, create one from "
        "a file, write one as a file (as it stood right after journal entry SEQ, with --at), write a link "
        "file that names one, or print its journal as JSON lines, "
        "oldest first (TIME: ISO 8601, local time without a zone; push, pull and journal also take "
        "ADDRESS#PROJECT or a link file for ADDRESS PROJECT)",
        cmd_server);

} // namespace
} // namespace tmu::cli
