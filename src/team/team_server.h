#pragma once

#include "team/pg.h"

#include <QStringList>

namespace tmu::team {

// The newest schema this program knows; a server at a higher version is refused.
int known_schema_version();

// Creates the program's schema and its group roles, or brings an older schema up to date;
// harmless when run again. Throws TeamError, also for a schema newer than this program.
void init_server(const PgConnection &c);

// The team projects on the server, by name; throws TeamError when the schema is missing or newer.
QStringList list_projects(const PgConnection &c);

// Creates team project NAME from a project document as the program writes it; refuses a name
// already on the server. One transaction: a failed push leaves nothing behind.
void push_project(const PgConnection &c, const QString &name, const QByteArray &document);

// The document of team project NAME, put together from its records in their order; for reading
// with the project reader, which checks it as it checks a file.
QByteArray pull_project(const PgConnection &c, const QString &name);

} // namespace tmu::team
