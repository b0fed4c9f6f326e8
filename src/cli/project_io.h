#pragma once

#include "model/project_lock.h"
#include "model/records.h"

#include <QString>

namespace tmu::cli {

// A strict load of the project file at path, for a command the process ends with; the records
// stay until the process ends. Throws LoadError.
const Proyecto &load_for_exit(const QString &path);

// The lock of a project file that a command writes whole, held while the returned access lives;
// a target that is read-only or open elsewhere is refused (WriteError).
ProjectAccess lock_for_writing(const QString &path);

} // namespace tmu::cli
