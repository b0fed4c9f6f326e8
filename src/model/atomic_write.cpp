#include "atomic_write.h"

#include "errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <filesystem>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace tmu {

void atomic_write_file(const QString &path, const QByteArray &bytes)
{
    const QFileInfo fi(path);
    const QString dir = fi.absolutePath();
    if (!QDir().mkpath(dir))
        throw WriteError(QStringLiteral("Could not create the folder %1").arg(QDir::toNativeSeparators(dir)));

    QTemporaryFile tmp(dir + QStringLiteral("/.tmp_XXXXXX.json"));
    tmp.setAutoRemove(false);
    if (!tmp.open())
        throw WriteError(QStringLiteral("Could not create a file in %1: %2")
                             .arg(QDir::toNativeSeparators(dir), tmp.errorString()));
    const QString tmp_path = tmp.fileName();
    // The temporary file is private; the document keeps the permissions it had (or the usual ones).
    const QFileDevice::Permissions perms = fi.exists()
        ? QFile::permissions(fi.absoluteFilePath())
        : (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser
            | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    tmp.setPermissions(perms);
    auto fail = [&](const QString &why) {
        tmp.close();
        QFile::remove(tmp_path);
        throw WriteError(why);
    };
    if (tmp.write(bytes) != bytes.size() || !tmp.flush())
        fail(QStringLiteral("Could not write %1: %2").arg(QDir::toNativeSeparators(path), tmp.errorString()));
#ifdef Q_OS_WIN
    const int synced = _commit(tmp.handle());
#else
    const int synced = ::fsync(tmp.handle());
#endif
    if (synced != 0)
        fail(QStringLiteral("Could not write %1 to the disk").arg(QDir::toNativeSeparators(path)));
    tmp.close();
    if (tmp.error() != QFileDevice::NoError)
        fail(QStringLiteral("Could not write %1: %2").arg(QDir::toNativeSeparators(path), tmp.errorString()));

    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(tmp_path.toStdU16String()),
        std::filesystem::path(fi.absoluteFilePath().toStdU16String()), ec);
    if (ec) {
        QFile::remove(tmp_path);
        throw WriteError(QStringLiteral("Could not replace %1: %2")
                             .arg(QDir::toNativeSeparators(path), QString::fromStdString(ec.message())));
    }
}

} // namespace tmu
