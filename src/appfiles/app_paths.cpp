/*
 * Works out the folders for assets, application data and user settings, and normalises paths typed
 * or stored elsewhere. Each folder is looked up afresh on every call: an environment variable
 * wins, then the layout around the executable or the platform's location decides. Results are
 * cleaned and use native separators.
 */
#include "app_paths.h"

#include "constants.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace tmu {

namespace {

    // An unset and an empty variable both give an empty string, which callers take as no override.
    // A relative value is resolved against the current folder.
    QString env_dir(const char *name)
    {
        const QString v = qEnvironmentVariable(name);
        return v.isEmpty() ? QString() : QDir::cleanPath(QDir(v).absolutePath());
    }

    QString exe_dir()
    {
        // Before a QCoreApplication exists applicationDirPath() is empty; fall
        // back to the current folder so early callers still get a usable path.
        const QString d = QCoreApplication::applicationDirPath();
        return d.isEmpty() ? QDir::currentPath() : d;
    }

    // An installed program sits in <prefix>/bin with its data in
    // <prefix>/share/norvanta-tmu; anything else is a development run.
    QString installed_share_dir()
    {
        const QDir bin(exe_dir());
        if (bin.dirName() != QLatin1String("bin"))
            return {};
        // For a program in /opt/x/bin this gives /opt/x/share/norvanta-tmu. It counts only if it
        // holds an assets folder, so a build folder that happens to be named bin is not mistaken
        // for an installation.
        const QString share = QDir::cleanPath(bin.absoluteFilePath(QStringLiteral("../share/norvanta-tmu")));
        return QFileInfo(share + QStringLiteral("/assets")).isDir() ? share : QString();
    }

} // namespace

QString detail::resource_path(const QStringList &parts)
{
    QString base = env_dir("TMU_RESOURCE_DIR");
    if (base.isEmpty())
        base = installed_share_dir();
    // The Windows package keeps its assets beside the program.
    if (base.isEmpty() && QFileInfo(exe_dir() + QStringLiteral("/assets")).isDir())
        base = exe_dir();
    if (base.isEmpty())
        base = QStringLiteral(TMU_SOURCE_DIR);
    QString out = base;
    for (const QString &p : parts)
        out += QLatin1Char('/') + p;
    return QDir::toNativeSeparators(QDir::cleanPath(out));
}

QString detail::app_dir()
{
    QString dir = env_dir("TMU_APP_DIR");
    if (dir.isEmpty()) {
        // An installed program keeps its data under the home folder; otherwise the data stays
        // beside the executable.
        if (!installed_share_dir().isEmpty())
            dir = QDir::homePath() + QStringLiteral("/.local/share/") + APP_APPDATA;
        else
            dir = exe_dir();
    }
    return QDir::toNativeSeparators(QDir::cleanPath(dir));
}

QString detail::user_dir()
{
    QString base = env_dir("APPDATA");
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty())
        base = QDir::homePath();
    return QDir::toNativeSeparators(QDir::cleanPath(base + QLatin1Char('/') + APP_APPDATA));
}

QString LEGACY_DATA_FILE()
{
    return QDir::toNativeSeparators(detail::app_dir() + QStringLiteral("/data/proyecto.json"));
}

QString absolute_path(const QString &path)
{
    QString p = QDir::fromNativeSeparators(path);
    // Only the user's own home is expanded: "~/a" becomes the home folder plus "/a", while
    // "~bob/a" is treated as a relative path. Separators are converted first so that one test
    // covers both styles.
    if (p == QLatin1String("~") || p.startsWith(QLatin1String("~/")))
        p = QDir::homePath() + p.mid(1);
    return QDir::toNativeSeparators(QDir::cleanPath(QDir::current().absoluteFilePath(p)));
}

} // namespace tmu
