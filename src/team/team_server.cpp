#include "team_server.h"

namespace tmu::team {
namespace {

    // Applied in order, each once; a migration never changes once released.
    const char *const kMigrations[] = {
        // 1: the projects and the group roles' rights on them.
        R"sql(
CREATE TABLE tmu.projects (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    name text NOT NULL UNIQUE,
    created_at timestamptz NOT NULL DEFAULT now(),
    created_by text NOT NULL DEFAULT current_user
);
GRANT USAGE ON SCHEMA tmu TO tmu_read, tmu_edit, tmu_admin;
GRANT SELECT ON ALL TABLES IN SCHEMA tmu TO tmu_read;
GRANT INSERT, UPDATE, DELETE ON tmu.projects TO tmu_edit;
)sql",
    };

    constexpr int kKnown = int(sizeof kMigrations / sizeof *kMigrations);

    QString newer_text(int version)
    {
        return QStringLiteral("The team schema on this server is version %1, newer than this program knows "
                              "(version %2). Update the program to work with it.")
            .arg(version)
            .arg(kKnown);
    }

    // -1 when the program's schema is not on the server.
    int server_version(const PgConnection &c)
    {
        const PgResult has = c.exec("SELECT to_regclass('tmu.schema_version') IS NOT NULL");
        if (has.text(0, 0) != QLatin1String("t"))
            return -1;
        const PgResult v = c.exec("SELECT max(version) FROM tmu.schema_version");
        return v.is_null(0, 0) ? 0 : v.text(0, 0).toInt();
    }

    void create_role(const PgConnection &c, const char *name)
    {
        // Group roles: no login, no password, nothing beyond what the grants give.
        const PgResult r = c.exec("SELECT 1 FROM pg_roles WHERE rolname = $1", { QString::fromLatin1(name) });
        if (r.rows() == 0)
            c.exec_script(QByteArray("CREATE ROLE ") + name + " NOLOGIN");
    }

} // namespace

int known_schema_version()
{
    return kKnown;
}

void init_server(const PgConnection &c)
{
    c.exec_script("BEGIN");
    try {
        // Two set-ups at once: the second waits and then finds the work done.
        c.exec_script("SELECT pg_advisory_xact_lock(7318001)");
        c.exec_script("CREATE SCHEMA IF NOT EXISTS tmu;"
                      "CREATE TABLE IF NOT EXISTS tmu.schema_version ("
                      " version integer PRIMARY KEY,"
                      " applied_at timestamptz NOT NULL DEFAULT now(),"
                      " applied_by text NOT NULL DEFAULT current_user)");
        create_role(c, "tmu_read");
        create_role(c, "tmu_edit");
        create_role(c, "tmu_admin");
        // Editing includes reading, administering includes editing.
        c.exec_script("GRANT tmu_read TO tmu_edit; GRANT tmu_edit TO tmu_admin");
        const int at = server_version(c);
        if (at > kKnown)
            throw TeamError(newer_text(at));
        for (int v = at + 1; v <= kKnown; ++v) {
            c.exec_script(kMigrations[v - 1]);
            c.exec("INSERT INTO tmu.schema_version (version) VALUES ($1)", { QString::number(v) });
        }
        c.exec_script("COMMIT");
    } catch (...) {
        try {
            c.exec_script("ROLLBACK");
        } catch (const TeamError &) {
        }
        throw;
    }
}

QStringList list_projects(const PgConnection &c)
{
    const int at = server_version(c);
    if (at < 0)
        throw TeamError(
            QStringLiteral("The server holds no team projects yet: run tmu-cli server init first."));
    if (at > kKnown)
        throw TeamError(newer_text(at));
    QStringList names;
    const PgResult r = c.exec("SELECT name FROM tmu.projects ORDER BY name COLLATE \"C\"");
    for (int i = 0; i < r.rows(); ++i)
        names << r.text(i, 0);
    return names;
}

} // namespace tmu::team
