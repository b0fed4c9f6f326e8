#pragma once

#include "atomic_write.h"
#include "records.h"

#include <QByteArray>
#include <QString>

namespace tmu {

// The project document as the file holds it.
QByteArray write_project_json(const Proyecto &p);

// The empty project file: the five arrays, no "pt_migrated".
QByteArray empty_project_json();

// Reads a project document. Records are appended to `out` as they are read,
// so on failure `out` holds what came before it. Throws LoadError.
void read_project_json(const QByteArray &bytes, Proyecto &out);

// Old files stored the process tolerance as a fraction.
Num _migrate_pt(const Num &v);

} // namespace tmu
