#include "team_server.h"

#include "team_records.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <algorithm>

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
        // 3: each record by its id, with the journal entry that last wrote it, and the journal.
        // A removed record stays, without a body, so a late edit of it learns who removed it;
        // the order is a key between its neighbours', so an insertion writes one row.
        R"sql(
ALTER TABLE tmu.records ADD COLUMN rid text;
UPDATE tmu.records SET rid = (('"' || substring(body from '^\{\s*"id":\s*"((?:[^"\\]|\\.)*)"') || '"')::json #>> '{}');
ALTER TABLE tmu.records ALTER COLUMN rid SET NOT NULL;
ALTER TABLE tmu.records DROP CONSTRAINT records_pkey;
ALTER TABLE tmu.records ALTER COLUMN pos TYPE double precision USING (pos + 1) * 1024;
ALTER TABLE tmu.records ALTER COLUMN body DROP NOT NULL;
ALTER TABLE tmu.records
    ADD COLUMN version bigint NOT NULL DEFAULT 1,
    ADD COLUMN label text NOT NULL DEFAULT '',
    ADD COLUMN ukey text,
    ADD COLUMN changed_by text NOT NULL DEFAULT current_user,
    ADD COLUMN changed_at timestamptz NOT NULL DEFAULT now();
ALTER TABLE tmu.records ADD PRIMARY KEY (project_id, member_pos, rid);
CREATE INDEX records_order ON tmu.records (project_id, member_pos, pos, rid COLLATE "C");
-- The key a record must not share with another of its list (a part's number and revision, a
-- process's name): looked up by each edit that makes or renames one.
CREATE INDEX records_ukey ON tmu.records (project_id, member_pos, ukey) WHERE ukey IS NOT NULL;
ALTER TABLE tmu.projects ADD COLUMN seq bigint NOT NULL DEFAULT 1;
CREATE TABLE tmu.journal (
    project_id bigint NOT NULL REFERENCES tmu.projects ON DELETE CASCADE,
    seq bigint NOT NULL,
    at timestamptz NOT NULL DEFAULT now(),
    by_user text NOT NULL DEFAULT current_user,
    edit text NOT NULL,
    reason text NOT NULL DEFAULT '',
    touched jsonb NOT NULL DEFAULT '[]',
    PRIMARY KEY (project_id, seq)
);
CREATE TABLE tmu.journal_records (
    project_id bigint NOT NULL,
    seq bigint NOT NULL,
    i integer NOT NULL,
    member_pos integer NOT NULL,
    rid text NOT NULL,
    pos double precision NOT NULL,
    label text NOT NULL,
    ukey text,
    body text,
    old_body text,
    PRIMARY KEY (project_id, seq, i),
    FOREIGN KEY (project_id, seq) REFERENCES tmu.journal ON DELETE CASCADE
);
-- Who and when come from the server, whatever a client sends.
CREATE FUNCTION tmu.stamp_record() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    NEW.changed_by := current_user;
    NEW.changed_at := now();
    RETURN NEW;
END $$;
CREATE TRIGGER records_stamp BEFORE INSERT OR UPDATE ON tmu.records
    FOR EACH ROW EXECUTE FUNCTION tmu.stamp_record();
CREATE FUNCTION tmu.stamp_journal() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    NEW.by_user := current_user;
    NEW.at := now();
    RETURN NEW;
END $$;
CREATE TRIGGER journal_stamp BEFORE INSERT OR UPDATE ON tmu.journal
    FOR EACH ROW EXECUTE FUNCTION tmu.stamp_journal();
GRANT SELECT ON tmu.journal, tmu.journal_records TO tmu_read;
GRANT INSERT ON tmu.journal, tmu.journal_records TO tmu_edit;
-- Records are removed by an edit, which keeps them without a body; a whole project goes only by
-- an administrator's hand.
REVOKE DELETE ON tmu.projects, tmu.project_members, tmu.records FROM tmu_edit;
GRANT DELETE ON tmu.projects TO tmu_admin;
)sql",
        // 4: lines, a list of every project, after "pt_migrated" as the file writes it (and left out
        // of the document while it is empty); and where each record stood before an entry wrote it,
        // so that the project can be put together as it stood at any entry. Of the entries before
        // this, that is known where an earlier entry wrote the record too.
        R"sql(
INSERT INTO tmu.project_members (project_id, pos, name, value)
SELECT p.id, coalesce((SELECT max(m.pos) + 1 FROM tmu.project_members m WHERE m.project_id = p.id), 0),
    'lineas', NULL
FROM tmu.projects p
WHERE NOT EXISTS (SELECT 1 FROM tmu.project_members m WHERE m.project_id = p.id AND m.name = 'lineas');
ALTER TABLE tmu.journal_records ADD COLUMN old_pos double precision;
UPDATE tmu.journal_records x SET old_pos = y.prev
FROM (SELECT project_id, seq, i,
        lag(pos) OVER (PARTITION BY project_id, member_pos, rid ORDER BY seq) AS prev
    FROM tmu.journal_records) y
WHERE x.project_id = y.project_id AND x.seq = y.seq AND x.i = y.i AND y.prev IS NOT NULL;
)sql",
        // 5: the routing export's settings, a list of at most one record after the lines, as the
        // file writes them (the document holds the record as the member's value, and leaves the
        // member out while there is none).
        R"sql(
INSERT INTO tmu.project_members (project_id, pos, name, value)
SELECT p.id, coalesce((SELECT max(m.pos) + 1 FROM tmu.project_members m WHERE m.project_id = p.id), 0),
    'rutas_erp', NULL
FROM tmu.projects p
WHERE NOT EXISTS (SELECT 1 FROM tmu.project_members m WHERE m.project_id = p.id AND m.name = 'rutas_erp');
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
        // Roles are the cluster's, not the database's: a set-up of another database at the same
        // moment may make the role first, which is as good.
        const PgResult r = c.exec("SELECT 1 FROM pg_roles WHERE rolname = $1", { QString::fromLatin1(name) });
        if (r.rows() == 0)
            c.exec_script(QByteArray("DO $$BEGIN CREATE ROLE ") + name
                + " NOLOGIN; EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL; END$$");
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

} // namespace

void require_current_schema(const PgConnection &c)
{
    require_current(c);
}

int known_schema_version()
{
    return kKnown;
}

void init_server(const PgConnection &c)
{
    in_transaction(c, [&] {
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
        return 0;
    });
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

void push_project(const PgConnection &c, const QString &name, const Proyecto &project)
{
    require_current(c);
    // Every record's text and key before the first statement: a record the file cannot hold
    // fails the push before anything reaches the server.
    std::vector<RecordRows> lists;
    for (RecordKind kind : record_kinds())
        lists.push_back(record_rows(project, kind));
    in_transaction(c, [&] {
        const PgResult made
            = c.exec("INSERT INTO tmu.projects (name) VALUES ($1) ON CONFLICT (name) DO NOTHING "
                     "RETURNING id",
                { name });
        if (made.rows() == 0)
            throw TeamError(
                QStringLiteral("A team project named \"%1\" is already on the server; nothing was changed.")
                    .arg(name));
        const QString id = made.text(0, 0);
        // The members in the file's order: the lists, "pt_migrated", then the lines and the routing
        // export's settings, which the file holds only when there are some but a team project always
        // keeps, for those to come.
        const auto late
            = [](RecordKind kind) { return kind == RecordKind::Line || kind == RecordKind::RoutingSettings; };
        int pos = 0;
        const auto list = [&](std::size_t k) {
            c.exec("INSERT INTO tmu.project_members (project_id, pos, name, value) VALUES ($1, $2, $3, NULL)",
                { id, QString::number(pos), QString::fromLatin1(member_name(record_kinds()[k])) });
            insert_records(c, id, pos, lists[k]);
            ++pos;
        };
        for (std::size_t k = 0; k < lists.size(); ++k)
            if (!late(record_kinds()[k]))
                list(k);
        c.exec(
            "INSERT INTO tmu.project_members (project_id, pos, name, value) VALUES ($1, $2, 'pt_migrated', "
            "'true')",
            { id, QString::number(pos++) });
        for (std::size_t k = 0; k < lists.size(); ++k)
            if (late(record_kinds()[k]))
                list(k);
        c.exec("INSERT INTO tmu.journal (project_id, seq, edit) VALUES ($1, 1, 'Publish Project')", { id });
        return 0;
    });
}

namespace {

    // The document from the members and their records' texts (rows of member position and text,
    // in the members' order and each list's order). An empty list of lines is left out, as the
    // file leaves it out; the routing export's settings are the member's value, there or not.
    QByteArray put_together(const PgResult &members, const PgResult &records)
    {
        QByteArray doc = "{";
        int r = 0;
        bool first_member = true;
        for (int m = 0; m < members.rows(); ++m) {
            const QString pos = members.text(m, 0);
            const bool is_list = members.text(m, 2) == QLatin1String("t");
            const bool empty = r >= records.rows() || records.text(r, 0) != pos;
            const bool settings
                = is_list && members.text(m, 1) == QLatin1String(member_name(RecordKind::RoutingSettings));
            if (is_list && empty
                && (settings || members.text(m, 1) == QLatin1String(member_name(RecordKind::Line))))
                continue;
            if (!first_member)
                doc += ',';
            first_member = false;
            doc += '"' + members.text(m, 1).toUtf8() + "\":";
            if (!is_list) {
                doc += members.text(m, 3).toUtf8();
                continue;
            }
            // Settings held twice (a server's rows not written by this program) do not make a
            // document: the reader refuses it.
            if (!settings)
                doc += '[';
            for (bool first = true; r < records.rows() && records.text(r, 0) == pos; ++r, first = false) {
                if (!first)
                    doc += ',';
                doc += records.text(r, 1).toUtf8();
            }
            if (!settings)
                doc += ']';
        }
        return doc + '}';
    }

    // In a read-only snapshot begun: the project's id and its last journal entry.
    std::pair<QString, qint64> project_of(const PgConnection &c, const QString &name)
    {
        const PgResult project = c.exec("SELECT id, seq FROM tmu.projects WHERE name = $1", { name });
        if (project.rows() == 0)
            throw TeamError(QStringLiteral("There is no team project named \"%1\" on the server.").arg(name));
        return { project.text(0, 0), project.text(0, 1).toLongLong() };
    }

    PgResult members_of(const PgConnection &c, const QString &id)
    {
        return c.exec("SELECT pos, name, value IS NULL, value FROM tmu.project_members "
                      "WHERE project_id = $1 ORDER BY pos",
            { id });
    }

} // namespace

QByteArray pull_project(const PgConnection &c, const QString &name)
{
    require_current(c);
    return in_transaction(c, [&] {
        // One snapshot for the members and their records.
        c.exec_script("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ READ ONLY");
        const QString id = project_of(c, name).first;
        const PgResult members = members_of(c, id);
        const PgResult records = c.exec("SELECT member_pos, body FROM tmu.records WHERE project_id = $1 AND "
                                        "body IS NOT NULL ORDER BY member_pos, pos, rid COLLATE \"C\"",
            { id });
        return put_together(members, records);
    });
}

QByteArray pull_project_at(const PgConnection &c, const QString &name, qint64 seq)
{
    require_current(c);
    return in_transaction(c, [&] {
        c.exec_script("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ READ ONLY");
        const auto [id, last] = project_of(c, name);
        if (seq < 1 || seq > last)
            throw TeamError(QStringLiteral("The team project \"%1\" has no journal entry %2; its entries are "
                                           "numbered 1 to %3.")
                                .arg(name)
                                .arg(seq)
                                .arg(last));
        const PgResult members = members_of(c, id);
        // Each record as the first entry after seq found it, or as it is now when none wrote it
        // since; in the order pull_project reads them.
        const PgResult records = c.exec(
            "WITH f AS (SELECT DISTINCT ON (member_pos, rid) member_pos, rid, old_body, old_pos, seq "
            "FROM tmu.journal_records WHERE project_id = $1 AND seq > $2::bigint "
            "ORDER BY member_pos, rid, seq), "
            "s AS (SELECT r.member_pos, r.rid, CASE WHEN f.rid IS NULL THEN r.body ELSE f.old_body END AS "
            "body, "
            "CASE WHEN f.rid IS NULL THEN r.pos ELSE f.old_pos END AS pos, f.seq AS by_seq "
            "FROM tmu.records r LEFT JOIN f ON f.member_pos = r.member_pos AND f.rid = r.rid "
            "WHERE r.project_id = $1) "
            "SELECT member_pos, body, pos IS NULL, by_seq FROM s WHERE body IS NOT NULL "
            "ORDER BY member_pos, pos, rid COLLATE \"C\"",
            { id, QString::number(seq) });
        // Where a record stood is missing only from entries written before the journal kept it.
        qint64 unknown = 0;
        for (int r = 0; r < records.rows(); ++r)
            if (records.text(r, 2) == QLatin1String("t")) {
                const qint64 by = records.text(r, 3).toLongLong();
                unknown = unknown == 0 ? by : std::min(unknown, by);
            }
        if (unknown > 0)
            throw TeamError(
                QStringLiteral("The journal of team project \"%1\" does not say where its records "
                               "stood before entry %2 (it was written before the journal kept "
                               "that); the project can be put together as it stood at entry %2 "
                               "or later.")
                    .arg(name)
                    .arg(unknown));
        return put_together(members, records);
    });
}

std::vector<JournalEntry> read_journal(const PgConnection &c, const QString &name, const JournalQuery &query)
{
    require_current(c);
    const PgResult project = c.exec("SELECT id FROM tmu.projects WHERE name = $1", { name });
    if (project.rows() == 0)
        throw TeamError(QStringLiteral("There is no team project named \"%1\" on the server.").arg(name));
    // Every filter a bound value; one that is not asked for matches everything.
    QJsonArray part, process_id, process_name;
    if (!query.part_number.isEmpty())
        part.append(QJsonObject { { "kind", "part" }, { "number", query.part_number } });
    if (!query.process.isEmpty()) {
        process_id.append(QJsonObject { { "kind", "process" }, { "id", query.process } });
        process_name.append(QJsonObject { { "kind", "process" }, { "label", query.process } });
    }
    const auto text = [](const QJsonArray &a) {
        return a.isEmpty() ? QString() : QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
    };
    // The order is written out rather than computed, so that a page of a long journal is read
    // along its key instead of sorting all of it.
    const char *const sql = query.newest_first
        ? "SELECT seq, extract(epoch FROM at), by_user, edit, reason, touched FROM tmu.journal WHERE "
          "project_id = $1 "
          "AND ($2 = '' OR at >= $2::timestamptz) AND ($3 = '' OR touched @> $3::jsonb) "
          "AND ($4 = '' OR touched @> $4::jsonb OR touched @> $5::jsonb) AND ($6 = '' OR by_user = $6) "
          "AND seq > $8::bigint AND ($9::bigint = 0 OR seq < $9::bigint) ORDER BY seq DESC "
          "LIMIT CASE WHEN $7 > 0 THEN $7 END"
        : "SELECT seq, extract(epoch FROM at), by_user, edit, reason, touched FROM tmu.journal WHERE "
          "project_id = $1 "
          "AND ($2 = '' OR at >= $2::timestamptz) AND ($3 = '' OR touched @> $3::jsonb) "
          "AND ($4 = '' OR touched @> $4::jsonb OR touched @> $5::jsonb) AND ($6 = '' OR by_user = $6) "
          "AND seq > $8::bigint AND ($9::bigint = 0 OR seq < $9::bigint) ORDER BY seq "
          "LIMIT CASE WHEN $7 > 0 THEN $7 END";
    const PgResult r = c.exec(sql,
        { project.text(0, 0), query.since ? query.since->toUTC().toString(Qt::ISODateWithMs) : QString(),
            text(part), text(process_id), process_name.isEmpty() ? QStringLiteral("[]") : text(process_name),
            query.user, QString::number(query.limit), QString::number(query.after_seq),
            QString::number(query.before_seq) });
    std::vector<JournalEntry> out;
    out.reserve(std::size_t(r.rows()));
    for (int i = 0; i < r.rows(); ++i) {
        JournalEntry e;
        e.seq = r.text(i, 0).toLongLong();
        // Cut to the millisecond, never rounded up: an entry's time given back as --since (at or
        // after) finds the entry again.
        const QString epoch = r.text(i, 1);
        const qsizetype dot = epoch.indexOf(QLatin1Char('.'));
        const qint64 ms = epoch.left(dot).toLongLong() * 1000
            + (dot < 0 ? 0 : QString(epoch.mid(dot + 1, 3)).leftJustified(3, QLatin1Char('0')).toLongLong());
        e.time = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
        e.user = r.text(i, 2);
        e.edit = r.text(i, 3);
        e.reason = r.text(i, 4);
        for (const QJsonValue &v : QJsonDocument::fromJson(r.bytes(i, 5)).array()) {
            const QJsonObject o = v.toObject();
            e.records.push_back(JournalRecord { o.value("kind").toString(), o.value("id").toString(),
                o.value("label").toString(), o.value("change").toString(), o.value("number").toString() });
        }
        out.push_back(std::move(e));
    }
    return out;
}

} // namespace tmu::team
