#include "atomic_write.h"

#include "errors.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <system_error>
#include <vector>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tmu {

namespace {

    const QLatin1String k_temp_prefix(".tmp_");
    const QLatin1String k_temp_suffix(".json");

    QString native(const QString &p)
    {
        return QDir::toNativeSeparators(p);
    }

    QString random_temp_name()
    {
        static const char k_chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        QString name = k_temp_prefix;
        for (int i = 0; i < 6; ++i)
            name += QLatin1Char(k_chars[QRandomGenerator::system()->bounded(int(sizeof k_chars - 1))]);
        return name + k_temp_suffix;
    }

#ifdef Q_OS_WIN
    // The system's own text for the last error ("There is not enough space on the disk.").
    QString last_error_text(DWORD code = GetLastError())
    {
        wchar_t *buf = nullptr;
        const DWORD n = FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, code, 0, reinterpret_cast<wchar_t *>(&buf), 0, nullptr);
        QString text = n ? QString::fromWCharArray(buf, int(n)).trimmed() : QString();
        if (buf)
            LocalFree(buf);
        return text.isEmpty() ? QStringLiteral("system error %1").arg(code) : text;
    }

    std::wstring wide(const QString &p)
    {
        return native(QFileInfo(p).absoluteFilePath()).toStdWString();
    }

    struct TempFile {
        HANDLE h = INVALID_HANDLE_VALUE;
        QString path;
    };

    TempFile create_temp(const QString &dir)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            TempFile t;
            t.path = dir + QLatin1Char('/') + random_temp_name();
            t.h = CreateFileW(
                wide(t.path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (t.h != INVALID_HANDLE_VALUE)
                return t;
            const DWORD e = GetLastError();
            if (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS)
                throw WriteError(
                    QStringLiteral("Could not create a file in %1: %2").arg(native(dir), last_error_text(e)));
        }
        throw WriteError(QStringLiteral("Could not create a file in %1").arg(native(dir)));
    }

    // Writes, flushes and closes; returns the failure's text, empty on success.
    QString write_and_close(TempFile &t, const QByteArray &bytes)
    {
        QString err;
        qint64 done = 0;
        while (err.isEmpty() && done < bytes.size()) {
            const DWORD chunk = DWORD(std::min<qint64>(bytes.size() - done, 1 << 20));
            DWORD wrote = 0;
            if (!WriteFile(t.h, bytes.constData() + done, chunk, &wrote, nullptr) || wrote == 0)
                err = last_error_text();
            done += wrote;
        }
        if (err.isEmpty() && !FlushFileBuffers(t.h))
            err = last_error_text();
        // Windows cannot move a file while any handle to it is open.
        if (!CloseHandle(t.h) && err.isEmpty())
            err = last_error_text();
        t.h = INVALID_HANDLE_VALUE;
        return err;
    }

    QString replace_target(const QString &tmp, const QString &target)
    {
        // The new file takes over the attributes (hidden, archive...) of the one it replaces.
        const DWORD attrs = GetFileAttributesW(wide(target).c_str());
        if (attrs != INVALID_FILE_ATTRIBUTES) {
            const DWORD keep = attrs
                & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE
                    | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
            SetFileAttributesW(wide(tmp).c_str(), keep ? keep : FILE_ATTRIBUTE_NORMAL);
        }
        if (!MoveFileExW(
                wide(tmp).c_str(), wide(target).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return last_error_text();
        return {};
    }

    void remove_file(const QString &p)
    {
        DeleteFileW(wide(p).c_str());
    }

#else
    QString errno_text(int e)
    {
        return QString::fromStdString(std::generic_category().message(e));
    }

    struct TempFile {
        int fd = -1;
        QString path;
    };

    QByteArray local(const QString &p)
    {
        return QFile::encodeName(p);
    }

    TempFile create_temp(const QString &dir)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            TempFile t;
            t.path = dir + QLatin1Char('/') + random_temp_name();
            t.fd = ::open(local(t.path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (t.fd >= 0)
                return t;
            if (errno != EEXIST)
                throw WriteError(
                    QStringLiteral("Could not create a file in %1: %2").arg(native(dir), errno_text(errno)));
        }
        throw WriteError(QStringLiteral("Could not create a file in %1").arg(native(dir)));
    }

    QString write_and_close(TempFile &t, const QByteArray &bytes, mode_t mode)
    {
        int err = 0;
        qint64 done = 0;
        while (!err && done < bytes.size()) {
            const ssize_t n = ::write(t.fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                err = n < 0 ? errno : EIO;
            else
                done += n;
        }
        // The temporary file is private until it is complete; then it takes the document's permissions.
        if (!err && ::fchmod(t.fd, mode) != 0)
            err = errno;
        if (!err && ::fsync(t.fd) != 0)
            err = errno;
        if (::close(t.fd) != 0 && !err)
            err = errno;
        t.fd = -1;
        return err ? errno_text(err) : QString();
    }

    QString replace_target(const QString &tmp, const QString &target)
    {
        if (::rename(local(tmp).constData(), local(target).constData()) != 0)
            return errno_text(errno);
        // Flush the folder too, or a power cut may lose the new name. Best effort: the file is in place.
        const int dfd
            = ::open(local(QFileInfo(target).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
        return {};
    }

    void remove_file(const QString &p)
    {
        ::unlink(local(p).constData());
    }
#endif

} // namespace

bool permission_bits_deny_write(
    quint32 mode, quint32 owner, quint32 group, quint32 uid, const QList<quint32> &groups)
{
    if (uid == 0)
        return (mode & 0222) == 0 || (owner == 0 && (mode & 0200) == 0);
    if (uid == owner)
        return (mode & 0200) == 0;
    if (groups.contains(group))
        return (mode & 0020) == 0;
    return (mode & 0002) == 0;
}

bool is_write_protected(const QString &path)
{
#ifdef Q_OS_WIN
    const DWORD attrs = GetFileAttributesW(wide(path).c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0
        && (attrs & FILE_ATTRIBUTE_READONLY) != 0;
#else
    const QByteArray native = local(path);
    struct stat st { };
    if (::stat(native.constData(), &st) != 0)
        return false;
    QList<quint32> groups { quint32(::getegid()) };
    const int n = ::getgroups(0, nullptr);
    if (n > 0) {
        std::vector<gid_t> extra(static_cast<size_t>(n));
        const int got = ::getgroups(n, extra.data());
        for (int i = 0; i < got; ++i)
            groups << quint32(extra[size_t(i)]);
    }
    // Judged from the bits first: access() grants everything to root.
    if (permission_bits_deny_write(st.st_mode, st.st_uid, st.st_gid, ::geteuid(), groups))
        return true;
    // Access lists and read-only mounts, which the bits do not show.
    return ::faccessat(AT_FDCWD, native.constData(), W_OK, AT_EACCESS) != 0
        && (errno == EACCES || errno == EROFS || errno == EPERM);
#endif
}

void atomic_write_file(const QString &path, const QByteArray &bytes)
{
    const QFileInfo fi(path);
    const QString target = fi.absoluteFilePath();
    const QString dir = fi.absolutePath();
    if (!QDir().mkpath(dir))
        throw WriteError(QStringLiteral("Could not create the folder %1").arg(native(dir)));
    if (fi.isDir())
        throw WriteError(QStringLiteral("Could not save %1: it is a folder").arg(native(target)));
    // A rename would replace a read-only file silently on Linux (Windows refuses): refuse everywhere.
    if (is_write_protected(target))
        throw WriteError(QStringLiteral("Could not save %1: the file is read-only").arg(native(target)));

#ifndef Q_OS_WIN
    struct stat st { };
    const mode_t mode = ::stat(local(target).constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(0644);
#endif
    TempFile tmp = create_temp(dir);
#ifdef Q_OS_WIN
    QString err = write_and_close(tmp, bytes);
#else
    QString err = write_and_close(tmp, bytes, mode);
#endif
    if (!err.isEmpty()) {
        remove_file(tmp.path);
        throw WriteError(QStringLiteral("Could not write %1: %2").arg(native(target), err));
    }
    err = replace_target(tmp.path, target);
    if (!err.isEmpty()) {
        remove_file(tmp.path);
        throw WriteError(QStringLiteral("Could not replace %1: %2").arg(native(target), err));
    }
}

int remove_stale_temp_files(const QString &project_path, std::chrono::seconds min_age)
{
    static const QRegularExpression k_pattern(QStringLiteral("^\\.tmp_[A-Za-z0-9]{6}\\.json$"));
    const QDir dir = QFileInfo(project_path).absoluteDir();
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-qint64(min_age.count()));
    int removed = 0;
    const QFileInfoList entries = dir.entryInfoList(
        { QStringLiteral(".tmp_*.json") }, QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::System);
    for (const QFileInfo &e : entries) {
        if (!k_pattern.match(e.fileName()).hasMatch() || e.lastModified().toUTC() > cutoff)
            continue;
        if (QFile::remove(e.absoluteFilePath()))
            ++removed;
    }
    return removed;
}

} // namespace tmu
