#pragma once

#include "tmu_version.h"

#include <QString>

namespace tmu {

// The hand-off port and greeting belong to the platform layer (ipc.h).

inline const QString APP_VERSION = QStringLiteral(TMU_VERSION);
inline const QString APP_EXT = QStringLiteral(".tmu");
inline const QString APP_PROGID = QStringLiteral("NorvantaTMU.Document");
inline const QString APP_APPDATA = QStringLiteral("NorvantaTMU");
inline const QString APP_TITLE = QStringLiteral("Norvanta TMU Software");

} // namespace tmu
