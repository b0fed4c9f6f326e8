#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <QDir>

#include <memory>

// A path as the program gives it back (in the platform's own spelling), with
// forward slashes, for comparing with the sandbox's paths.
inline QString portable(const QString &path)
{
    return QDir::fromNativeSeparators(path);
}

// Points every folder of the program into a fresh temporary folder, so no
// test reads or writes the real home. Restores the environment afterwards.
class Sandbox {
public:
    Sandbox();
    ~Sandbox();

    QString root() const { return dir_.path(); }
    QString app_dir() const { return dir_.path() + QStringLiteral("/app"); }
    QString user_dir() const { return dir_.path() + QStringLiteral("/appdata/NorvantaTMU"); }
    QString recents_file() const { return user_dir() + QStringLiteral("/recent_files.json"); }
    QString docs() const { return dir_.path() + QStringLiteral("/docs"); }

    // Makes a file under docs() (with content) and returns its absolute path.
    QString make_file(const QString &name, const QByteArray &content = "x") const;
    // An empty project file under docs().
    QString make_project(const QString &name) const;
    // Hides the logo and icon by pointing the resource folder at an empty one.
    void hide_assets() const;

    static QByteArray read(const QString &path);
    static void write(const QString &path, const QByteArray &bytes);

private:
    QTemporaryDir dir_;
    QByteArray old_appdata_, old_app_dir_, old_res_, old_home_, old_tmp_, old_win_tmp_, old_win_temp_;
};
