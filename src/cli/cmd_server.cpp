// server init, server list: team projects on a database server.
#include "commands.h"

#include "team/team_server.h"

namespace tmu::cli {
namespace {

    int cmd_server(const QStringList &args)
    {
        if (args.size() != 2)
            return usage_error();
        try {
            if (args[0] == QLatin1String("init")) {
                const team::PgConnection c = team::PgConnection::open(args[1]);
                team::init_server(c);
                out(QStringLiteral("schema version %1 ready at %2\n")
                        .arg(team::known_schema_version())
                        .arg(team::shown_address(args[1]))
                        .toUtf8());
                return 0;
            }
            if (args[0] == QLatin1String("list")) {
                const team::PgConnection c = team::PgConnection::open(args[1]);
                QByteArray lines;
                for (const QString &name : team::list_projects(c))
                    lines += name.toUtf8() + '\n';
                out(lines);
                return 0;
            }
        } catch (const team::TeamError &e) {
            return fail(e.text());
        }
        return usage_error();
    }

    const Registrar server_reg("server", "server init|list ADDRESS",
        "set up the team schema and roles on a postgresql:// server, or list its team projects", cmd_server);

} // namespace
} // namespace tmu::cli
