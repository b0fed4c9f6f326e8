#include "replacing_file.h"

#include "errors.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStorageInfo>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tmu {

namespace {

    QString native(const QString &p)
    {
        return QDir::toNativeSeparators(p);
    }

    QString random_tag()
    {
        static const char k_chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        QString tag;
        for (int i = 0; i < 6; ++i)
            tag += QLatin1Char(k_chars[QRandomGenerator::system()->bounded(int(sizeof k_chars - 1))]);
        return tag;
    }

    // The cause of a failed write in the user's words, where the system tells us which it was.
    // A full disk is also recognised by its free space, since buffered writes lose the errno.
    QString cause_text(int err, const QString &fallback, const QString &dir, bool writing = true)
    {
        const QStorageInfo disk(dir);
        if (writing && disk.isValid() && disk.bytesAvailable() >= 0 && disk.bytesAvailable() < 64 * 1024)
            err = ENOSPC;
        switch (err) {
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
            return QStringLiteral("The disk is full.");
        case EACCES:
        case EPERM:
        case EROFS:
            return QStringLiteral("You do not have permission to write in the folder \"%1\".")
                .arg(native(dir));
        default:
            return fallback.isEmpty() || fallback == QLatin1String("Unknown error")
                ? QString::fromLocal8Bit(std::strerror(err))
                : fallback;
        }
    }

} // namespace

ReplacingFile::ReplacingFile(const QString &target)
    : target_(QFileInfo(target).absoluteFilePath())
{
    const QFileInfo info(target_);
    const QString dir = info.absolutePath();
    if (!QFileInfo(dir).isDir())
        throw WriteError(QStringLiteral("Could not save \"%1\": The folder \"%2\" does not exist.")
                             .arg(native(target_), native(dir)));
    // A plain file made exclusively, not a QTemporaryFile: that one keeps its handle after close(),
    // and Windows refuses to rename a file while any handle to it is open.
    auto tmp = std::make_unique<QFile>();
    bool opened = false;
    for (int attempt = 0; attempt < 100 && !opened; ++attempt) {
        tmp->setFileName(dir + QStringLiteral("/.tmp_") + random_tag() + QLatin1Char('.') + info.suffix());
        errno = 0;
        opened = tmp->open(QIODevice::WriteOnly | QIODevice::NewOnly);
        if (!opened && !tmp->exists())
            break;
    }
    if (!opened) {
        // The folder is there, so a file that cannot be made in it means no access.
        const int err = errno == 0 || errno == ENOENT ? EACCES : errno;
        throw WriteError(QStringLiteral("Could not save \"%1\": %2")
                             .arg(native(target_), cause_text(err, tmp->errorString(), dir, false)));
    }
    temp_path_ = tmp->fileName();
    // The private file is the owner's only; the result gets the target's permissions (or the usual).
    tmp->setPermissions(info.exists()
            ? QFile::permissions(target_)
            : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                | QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    file_ = std::move(tmp);
}

ReplacingFile::~ReplacingFile()
{
    if (file_) {
        file_->close();
        QFile::remove(temp_path_);
    }
}

QIODevice *ReplacingFile::device()
{
    return file_.get();
}

QString ReplacingFile::dir() const
{
    return QFileInfo(target_).absolutePath();
}

void ReplacingFile::fail(const QString &why)
{
    file_->close();
    QFile::remove(temp_path_);
    file_.reset();
    throw WriteError(QStringLiteral("Could not save \"%1\": %2").arg(native(target_), why));
}

void ReplacingFile::commit()
{
    if (!file_)
        throw std::logic_error("ReplacingFile committed twice");
    errno = 0;
    if (file_->error() != QFileDevice::NoError || !file_->flush()) {
        const int err = errno;
        fail(cause_text(err ? err : EIO, file_->errorString(), dir()));
    }
#ifdef Q_OS_WIN
    const int synced = _commit(file_->handle());
#else
    const int synced = ::fsync(file_->handle());
#endif
    if (synced != 0)
        fail(cause_text(errno, QString(), dir()));
    file_->close();
    if (file_->error() != QFileDevice::NoError)
        fail(cause_text(EIO, file_->errorString(), dir()));

#ifdef Q_OS_WIN
    const std::wstring from = native(temp_path_).toStdWString(), to = native(target_).toStdWString();
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const std::error_code ec(int(GetLastError()), std::system_category());
#else
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(temp_path_.toStdU16String()),
        std::filesystem::path(target_.toStdU16String()), ec);
    if (ec) {
#endif
        fail(QStringLiteral("%1 The file may be open in another program or read-only.")
                 .arg(QString::fromStdString(ec.message())));
    }
    file_.reset();
}

} // namespace tmu
