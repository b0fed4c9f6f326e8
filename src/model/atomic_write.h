#pragma once

#include <QByteArray>
#include <QString>

namespace tmu {

// Writes bytes to path through a unique temporary file in the same folder,
// flushed to the disk and renamed over the target. Throws WriteError; on
// failure the target is untouched and no temporary file remains.
void atomic_write_file(const QString &path, const QByteArray &bytes);

} // namespace tmu
