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
        // 2: the records of a project, each in its place. The document's members in their order;
        // an array member's elements are rows of their own, each record's text as the program
        // wrote it: an integer stays an integer, and text keeps what json would refuse (the
        // file's infinite cycle times).
        R"sql(
CREATE TABLE tmu.project_members (
    project_id bigint NOT NULL REFERENCES tmu.projects ON DELETE CASCADE,
    pos integer NOT NULL,
    name text NOT NULL,
    value text,
    PRIMARY KEY (project_id, pos)
);
CREATE TABLE tmu.records (
    project_id bigint NOT NULL,
    member_pos integer NOT NULL,
    pos integer NOT NULL,
    body text NOT NULL,
    PRIMARY KEY (project_id, member_pos, pos),
    FOREIGN KEY (project_id, member_pos) REFERENCES tmu.project_members ON DELETE CASCADE
);
GRANT SELECT ON tmu.project_members, tmu.records TO tmu_read;
GRANT INSERT, UPDATE, DELETE ON tmu.project_members, tmu.records TO tmu_edit;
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

    void require_current(const PgConnection &c)
    {
        const int at = server_version(c);
        if (at < 0)
            throw TeamError(
                QStringLiteral("The server holds no team projects yet: run tmu-cli server init first."));
        if (at > kKnown)
            throw TeamError(newer_text(at));
        if (at < kKnown)
            throw TeamError(
                QStringLiteral("The team schema on this server is version %1, older than this program "
                               "needs (version %2): run tmu-cli server init to bring it up to date.")
                    .arg(at)
                    .arg(kKnown));
    }

    // A document as the program writes it, cut into its members and the elements of its arrays,
    // each the text it was written as.
    struct Member {
        QByteArray name; // as written between its quotes
        bool is_array = false;
        QByteArray value; // when not an array
        QByteArrayList elements;
    };

    class Cutter {
    public:
        explicit Cutter(const QByteArray &b)
            : b_(b)
        {
        }
        std::vector<Member> members()
        {
            std::vector<Member> out;
            ws();
            expect('{');
            ws();
            if (peek() == '}')
                return out;
            for (;;) {
                ws();
                Member m;
                const qsizetype at = i_;
                string();
                m.name = b_.mid(at + 1, i_ - at - 2);
                ws();
                expect(':');
                ws();
                if (peek() == '[') {
                    m.is_array = true;
                    ++i_;
                    ws();
                    if (peek() == ']') {
                        ++i_;
                    } else {
                        for (;;) {
                            ws();
                            const qsizetype start = i_;
                            value();
                            m.elements << b_.mid(start, i_ - start);
                            ws();
                            if (peek() == ',') {
                                ++i_;
                                continue;
                            }
                            expect(']');
                            break;
                        }
                    }
                } else {
                    const qsizetype start = i_;
                    value();
                    m.value = b_.mid(start, i_ - start);
                }
                out.push_back(std::move(m));
                ws();
                if (peek() == ',') {
                    ++i_;
                    continue;
                }
                expect('}');
                return out;
            }
        }

    private:
        char peek() const
        {
            if (i_ >= b_.size())
                throw TeamError(
                    QStringLiteral("The project could not be cut into its records (it ends early)."));
            return b_[i_];
        }
        void expect(char c)
        {
            if (peek() != c)
                throw TeamError(
                    QStringLiteral("The project could not be cut into its records (at byte %1).").arg(i_));
            ++i_;
        }
        void ws()
        {
            while (i_ < b_.size() && (b_[i_] == ' ' || b_[i_] == '\n' || b_[i_] == '\r' || b_[i_] == '\t'))
                ++i_;
        }
        void string()
        {
            expect('"');
            for (;;) {
                const char c = peek();
                ++i_;
                if (c == '\\')
                    ++i_;
                else if (c == '"')
                    return;
            }
        }
        void value()
        {
            const char c = peek();
            if (c == '"')
                return string();
            if (c == '{' || c == '[') {
                int depth = 0;
                for (;;) {
                    const char d = peek();
                    if (d == '"') {
                        string();
                        continue;
                    }
                    ++i_;
                    if (d == '{' || d == '[')
                        ++depth;
                    else if ((d == '}' || d == ']') && --depth == 0)
                        return;
                }
            }
            const qsizetype start = i_;
            while (i_ < b_.size() && !QByteArrayView(",]} \n\r\t").contains(b_[i_]))
                ++i_;
            if (i_ == start)
                throw TeamError(
                    QStringLiteral("The project could not be cut into its records (at byte %1).").arg(i_));
        }
        const QByteArray &b_;
        qsizetype i_ = 0;
    };

    // Every statement of a push or pull in one transaction: all of it or nothing.
    template <class F> auto in_transaction(const PgConnection &c, F &&f)
    {
        c.exec_script("BEGIN");
        try {
            auto result = f();
            c.exec_script("COMMIT");
            return result;
        } catch (...) {
            try {
                c.exec_script("ROLLBACK");
            } catch (const TeamError &) {
            }
            throw;
        }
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

void push_project(const PgConnection &c, const QString &name, const QByteArray &document)
{
    const std::vector<Member> members = Cutter(document).members();
    require_current(c);
    in_transaction(c, [&] {
        const PgResult made
            = c.exec("INSERT INTO tmu.projects (name) VALUES ($1) ON CONFLICT (name) DO NOTHING RETURNING id",
                { name });
        if (made.rows() == 0)
            throw TeamError(
                QStringLiteral("A team project named \"%1\" is already on the server; nothing was changed.")
                    .arg(name));
        const QString id = made.text(0, 0);
        for (int m = 0; m < int(members.size()); ++m) {
            const Member &member = members[m];
            const QString pos = QString::number(m);
            if (member.is_array) {
                c.exec("INSERT INTO tmu.project_members (project_id, pos, name, value) VALUES ($1, $2, $3, "
                       "NULL)",
                    { id, pos, QString::fromUtf8(member.name) });
                for (int e = 0; e < member.elements.size(); ++e)
                    c.exec(
                        "INSERT INTO tmu.records (project_id, member_pos, pos, body) VALUES ($1, $2, $3, $4)",
                        { id, pos, QString::number(e), QString::fromUtf8(member.elements[e]) });
            } else {
                c.exec(
                    "INSERT INTO tmu.project_members (project_id, pos, name, value) VALUES ($1, $2, $3, $4)",
                    { id, pos, QString::fromUtf8(member.name), QString::fromUtf8(member.value) });
            }
        }
        return 0;
    });
}

QByteArray pull_project(const PgConnection &c, const QString &name)
{
    require_current(c);
    return in_transaction(c, [&] {
        // One snapshot for the members and their records.
        c.exec_script("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ READ ONLY");
        const PgResult project = c.exec("SELECT id FROM tmu.projects WHERE name = $1", { name });
        if (project.rows() == 0)
            throw TeamError(QStringLiteral("There is no team project named \"%1\" on the server.").arg(name));
        const QString id = project.text(0, 0);
        const PgResult members = c.exec("SELECT pos, name, value IS NULL, value FROM tmu.project_members "
                                        "WHERE project_id = $1 ORDER BY pos",
            { id });
        const PgResult records = c.exec(
            "SELECT member_pos, body FROM tmu.records WHERE project_id = $1 ORDER BY member_pos, pos",
            { id });
        QByteArray doc = "{";
        int r = 0;
        for (int m = 0; m < members.rows(); ++m) {
            if (m > 0)
                doc += ',';
            doc += '"' + members.text(m, 1).toUtf8() + "\":";
            if (members.text(m, 2) != QLatin1String("t")) {
                doc += members.text(m, 3).toUtf8();
                continue;
            }
            const QString pos = members.text(m, 0);
            doc += '[';
            for (bool first = true; r < records.rows() && records.text(r, 0) == pos; ++r, first = false) {
                if (!first)
                    doc += ',';
                doc += records.text(r, 1).toUtf8();
            }
            doc += ']';
        }
        return doc + '}';
    });
}

} // namespace tmu::team
