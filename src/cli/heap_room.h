#pragma once

#include <QString>

namespace tmu::cli {

// Before a large project file is read: the heap takes the room for its records in one step, in
// huge pages where the system offers them, and keeps it (the process ends after the command).
// Nothing depends on it: where it is not available the heap grows as usual.
void reserve_heap_for(const QString &path);

} // namespace tmu::cli
