/*
 * Redirects the program's folders by rewriting environment variables. The constructor saves the
 * old values first, then creates folders under dir_ and points the variables at them; the
 * destructor puts the old values back. A Sandbox must therefore exist before the code under test
 * looks up a path, and outlive its use of them. The file helpers work on paths given by the caller
 * or under docs().
 */
#include "fixture.h"

#include "model/data_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
void restore(const char *name, const QByteArray &value)
{
    // Null marks a variable that was not set. Writing it back as an empty string would leave it
    // defined.
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}
} // namespace

Sandbox::Sandbox()
    : old_appdata_(qgetenv("APPDATA"))
    , old_app_dir_(qgetenv("TMU_APP_DIR"))
    , old_res_(qgetenv("TMU_RESOURCE_DIR"))
    , old_home_(qgetenv("HOME"))
    , old_tmp_(qgetenv("TMPDIR"))
    , old_win_tmp_(qgetenv("TMP"))
    , old_win_temp_(qgetenv("TEMP"))
{
    if (!qEnvironmentVariableIsSet("APPDATA"))
        old_appdata_ = QByteArray();
    if (!qEnvironmentVariableIsSet("TMU_APP_DIR"))
        old_app_dir_ = QByteArray();
    if (!qEnvironmentVariableIsSet("TMU_RESOURCE_DIR"))
        old_res_ = QByteArray();
    if (!qEnvironmentVariableIsSet("TMPDIR"))
        old_tmp_ = QByteArray();
    if (!qEnvironmentVariableIsSet("TMP"))
        old_win_tmp_ = QByteArray();
    if (!qEnvironmentVariableIsSet("TEMP"))
        old_win_temp_ = QByteArray();
    QDir().mkpath(app_dir());
    QDir().mkpath(docs());
    qputenv("APPDATA", (dir_.path() + QStringLiteral("/appdata")).toUtf8());
    qputenv("TMU_APP_DIR", app_dir().toUtf8());
    qputenv("HOME", (dir_.path() + QStringLiteral("/home")).toUtf8());
    // Cleared so that a value from the developer's shell has no effect; hide_assets() sets it on
    // demand.
    qunsetenv("TMU_RESOURCE_DIR");
    // New documents go to the temporary folder; keep them in the sandbox too.
    QDir().mkpath(dir_.path() + QStringLiteral("/tmp"));
    qputenv("TMPDIR", (dir_.path() + QStringLiteral("/tmp")).toUtf8());
#ifdef Q_OS_WIN
    // Windows takes its temporary folder from these.
    qputenv("TMP", QDir::toNativeSeparators(dir_.path() + QStringLiteral("/tmp")).toUtf8());
    qputenv("TEMP", QDir::toNativeSeparators(dir_.path() + QStringLiteral("/tmp")).toUtf8());
#endif
}

Sandbox::~Sandbox()
{
    // This body runs before dir_ is destroyed, so the variables stop pointing at the temporary
    // folder before it is removed.
    restore("APPDATA", old_appdata_);
    restore("TMU_APP_DIR", old_app_dir_);
    restore("TMU_RESOURCE_DIR", old_res_);
    restore("HOME", old_home_);
    restore("TMPDIR", old_tmp_);
#ifdef Q_OS_WIN
    restore("TMP", old_win_tmp_);
    restore("TEMP", old_win_temp_);
#endif
}

QString Sandbox::make_file(const QString &name, const QByteArray &content) const
{
    const QString p = docs() + QLatin1Char('/') + name;
    write(p, content);
    return p;
}

QString Sandbox::make_project(const QString &name) const
{
    const QString p = docs() + QLatin1Char('/') + name;
    // Uses the program's own writer, so the file has the layout that the loader expects.
    tmu::DataStore::_write_empty_project_file(p);
    return p;
}

void Sandbox::hide_assets() const
{
    QDir().mkpath(dir_.path() + QStringLiteral("/no_assets"));
    qputenv("TMU_RESOURCE_DIR", (dir_.path() + QStringLiteral("/no_assets")).toUtf8());
}

// A file that cannot be opened reads as empty, so compare against known content rather than
// testing for emptiness alone.
QByteArray Sandbox::read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates missing parent folders and replaces existing content.
void Sandbox::write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}
