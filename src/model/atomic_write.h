#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

namespace tmu {

// Writes bytes to path through a unique temporary file (".tmp_XXXXXX.json")
// in the same folder: written, forced to the disk, closed, then moved over
// the target in one atomic step, and the folder flushed so that the new name
// survives a power cut. The replaced file keeps its permissions (and on
// Windows its attributes). A target the user may not write is never
// replaced. Throws WriteError saying what the system reported; on failure the
// target is untouched and no temporary file remains.
void atomic_write_file(const QString &path, const QByteArray &bytes);

// True when a file exists at path and its owner's permission bits (or, on
// Windows, its read-only attribute) do not let the current user write it.
// Judged from the bits rather than access(), which grants everything to root.
bool is_write_protected(const QString &path);

// Removes the temporary files that a killed save left in the folder of
// project_path: names of atomic_write_file's own pattern, last changed at
// least min_age ago (a save in progress is never that old). Returns how many
// were removed; failures are ignored.
int remove_stale_temp_files(
    const QString &project_path, std::chrono::seconds min_age = std::chrono::minutes(10));

} // namespace tmu
