#pragma once

#include "model/data_store.h"
#include "model/project_lock.h"
#include "model/records.h"

#include <QString>

namespace tmu::cli {

// Where a command reads a project: a project file, or a team project on a server, written
// ADDRESS#PROJECT (the name percent-encoded) or as a .tmulink file. A team project is pulled from
// its server and read as a file is read.

// A strict load of the project at where, for a command the process ends with; the records
// stay until the process ends. Throws LoadError.
const Proyecto &load_for_exit(const QString &where);

// The same strict load into a store, for the commands that compute over one; a team project's
// store is read-only.
DataStore load_store(const QString &where);

// The same store kept until the process ends, read as load_for_exit reads: for a command that
// holds two large projects at once.
const DataStore &load_store_for_exit(const QString &where);

// The name the project goes by in what a command writes (a report's headers): the file's name,
// or the team project's.
QString project_name(const QString &where);

// Whether where names a team project rather than a file; never in a build without the team
// layer, where every argument is a path.
bool names_team_project(const QString &where);
// The records of the team project where names, read as a file is read. Throws LoadError, also in
// a build without the server client, which says it has no team projects.
Proyecto pull_team_records(const QString &where);

// The lock of a project file that a command writes whole, held while the returned access lives;
// a target that is read-only or open elsewhere is refused (WriteError).
ProjectAccess lock_for_writing(const QString &path);

} // namespace tmu::cli
