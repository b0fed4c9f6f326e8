// server init, list, push, pull, link: team projects on a database server.
#include "commands.h"
#include "project_io.h"
#include "team_source.h"

#include "model/errors.h"
#include "model/project_file.h"
#include "team/team_address.h"
#include "team/team_server.h"

namespace tmu::cli {
namespace {

    int cmd_server(const QStringList &args)
    {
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
                const team::PgConnection c = team::PgConnection::open(ref.address);
                team::push_project(c, ref.project, project);
                return 0;
            }
            if (sub == QLatin1String("pull") && (args.size() == 4 || args.size() == 3)) {
                const team::TeamReference ref = args.size() == 4 ? team::TeamReference { args[1], args[2] }
                                                                 : team::team_reference(args[1]);
                const QString target = args.last();
                const ProjectAccess lock = lock_for_writing(target);
                // Read as a file is read, so a server's rows that do not make a project are
                // refused before anything is written.
                const Proyecto project = pull_team_records(ref);
                atomic_write_file(target, write_project_pieces(project));
                return 0;
            }
            if (sub == QLatin1String("link") && args.size() == 4) {
                team::write_team_link(args[3], { args[1], args[2] });
                return 0;
            }
        } catch (const team::TeamError &e) {
            return fail(e.text());
        } catch (const TmuError &e) {
            return fail(e.text());
        }
        return usage_error();
    }

    const Registrar server_reg("server",
        "server init|list ADDRESS, server push FILE.tmu ADDRESS PROJECT, server pull ADDRESS PROJECT "
        "OUT.tmu, "
        "server link ADDRESS PROJECT OUT.tmulink",
        "set up the team schema and roles on a postgresql:// server, list its team projects, create one from "
        "a file, write one as a file, or write a link file that names one (push and pull also take "
        "ADDRESS#PROJECT or a link file for ADDRESS PROJECT)",
        cmd_server);

} // namespace
} // namespace tmu::cli
