#pragma once

#include <QString>
#include <QStringList>

namespace tmu {

// Where the program finds its read-only assets and keeps its writable files.
// The platform mapping lives only in app_paths.cpp. For tests and odd setups
// three environment variables override the folders:
//   TMU_RESOURCE_DIR  the resource folder (the one holding "assets")
//   TMU_APP_DIR       the application folder (holding "data" and "logs")
//   APPDATA           the parent of the user folder "NorvantaTMU"

namespace detail {
    // The resource folder joined with the given components.
    QString resource_path(const QStringList &parts = {});
    // The application folder; not created here.
    QString app_dir();
    // The user folder (APPDATA or the platform's config folder, then "NorvantaTMU"); not created here.
    QString user_dir();
} // namespace detail
// The project file of earlier versions: <app dir>/data/proyecto.json.
QString LEGACY_DATA_FILE();

// Absolute, cleaned form of a path with native separators; a leading "~"
// stands for the home folder.
QString absolute_path(const QString &path);

} // namespace tmu
