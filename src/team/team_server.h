#pragma once

#include "team/pg.h"

#include "model/records.h"

#include <QDateTime>

#include <QStringList>

#include <optional>
#include <vector>

namespace tmu::team {

// The newest schema this program knows; a server at a higher version is refused.
int known_schema_version();

// Creates the program's schema and its group roles, or brings an older schema up to date;
// harmless when run again. Throws TeamError, also for a schema newer than this program.
void init_server(const PgConnection &c);

// The team projects on the server, by name; throws TeamError when the schema is missing or newer.
QStringList list_projects(const PgConnection &c);

// Throws TeamError unless the server holds the schema this program knows.
void require_current_schema(const PgConnection &c);

// Creates team project NAME from a project's records; refuses a name already on the server. One
// transaction: a failed push leaves nothing behind.
void push_project(const PgConnection &c, const QString &name, const Proyecto &project);

// The document of team project NAME, put together from its records in their order; for reading
// with the project reader, which checks it as it checks a file.
QByteArray pull_project(const PgConnection &c, const QString &name);

// The document of team project NAME as it stood right after journal entry seq (1: as published),
// the bytes pull_project gave then: each record as the first later entry found it. Throws
// TeamError for an entry the project does not have.
QByteArray pull_project_at(const PgConnection &c, const QString &name, qint64 seq);

// One record a journal entry wrote.
struct JournalRecord {
    QString kind; // "process", "part", "factor", "labor", "resource", "line", "routing"
    QString id;
    QString label;
    QString change; // "inserted", "changed", "moved", "removed"
    QString number; // a part's number
};

// One committed edit of a team project.
struct JournalEntry {
    qint64 seq = 0;
    QDateTime time;
    QString user;
    QString edit;
    QString reason;
    std::vector<JournalRecord> records;
};

struct JournalQuery {
    std::optional<QDateTime> since; // entries at or after
    QString part_number; // entries that wrote a part of this number
    QString process; // entries that wrote a process of this id or name
    QString user;
    // Entries after / before these sequence numbers (0: no bound): the new ones since the last read,
    // or the page that goes on where an earlier one ended. Times need not follow the numbers.
    qint64 after_seq = 0;
    qint64 before_seq = 0;
    bool newest_first = false;
    int limit = 0; // 0: all
};

// The journal of team project NAME as the query asks, oldest first unless newest_first.
std::vector<JournalEntry> read_journal(const PgConnection &c, const QString &name, const JournalQuery &query);

} // namespace tmu::team
