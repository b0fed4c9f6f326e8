// server init, list, push, pull: team projects on a database server.
#include "commands.h"
#include "project_io.h"

#include "model/errors.h"
#include "model/project_file.h"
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
            if (sub == QLatin1String("push") && args.size() == 4) {
                // What goes up is what the autosave writes for the file's records.
                const Proyecto &project = load_for_exit(args[1]);
                const team::PgConnection c = team::PgConnection::open(args[2]);
                team::push_project(c, args[3], project);
                return 0;
            }
            if (sub == QLatin1String("pull") && args.size() == 4) {
                const ProjectAccess target = lock_for_writing(args[3]);
                const team::PgConnection c = team::PgConnection::open(args[1]);
                const QByteArray document = team::pull_project(c, args[2]);
                // Read as a file is read, so a server's rows that do not make a project are
                // refused before anything is written.
                Proyecto project;
                try {
                    read_project_json(document, project);
                } catch (const LoadError &e) {
                    return fail(
                        QStringLiteral("The team project \"%1\" on the server is not a readable project: %2")
                            .arg(args[2], e.text()));
                }
                atomic_write_file(args[3], write_project_pieces(project));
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
        "server init|list ADDRESS, server push FILE.tmu ADDRESS PROJECT, server pull ADDRESS PROJECT OUT.tmu",
        "set up the team schema and roles on a postgresql:// server, list its team projects, create one from "
        "a "
        "file or write one as a file",
        cmd_server);

} // namespace
} // namespace tmu::cli
