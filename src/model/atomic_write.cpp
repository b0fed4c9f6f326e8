/*
 * Replaces files through a private neighbour that is renamed over the target, so a reader finds
 * either the old bytes or the new ones. The public writers end in write_atomically, which follows
 * links to the real file, refuses folders and protected files, then drives one SideFile through
 * create, write, finish and replace, in that order. Each step hands back a SystemError, where code
 * 0 means success, and write_atomically turns a failure into a WriteError. Ownership of the
 * neighbour rests with the SideFile: until placed_ is set, its destructor deletes the file.
 * remove_stale_temp_files clears up what a killed process could not.
 */
#include "atomic_write.h"

#include "errors.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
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

    // Read by replace() after the real folder flush; 0 injects nothing. It is atomic because a
    // test may set it on one thread while a save runs on another.
    std::atomic<long> g_failed_flush { 0 };

    const QLatin1String k_temp_prefix(".tmp_");
    const QLatin1String k_temp_suffix(".json");

    QString native(const QString &p)
    {
        return QDir::toNativeSeparators(p);
    }

    // Six picks from 62 characters, about 57 billion names; sizeof counts the closing null, hence
    // the minus one. The prefix, the length and the alphabet must stay in step with the pattern in
    // remove_stale_temp_files, or leftovers are no longer recognised.
    QString random_temp_name(const QString &suffix)
    {
        static const char k_chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        QString name = k_temp_prefix;
        for (int i = 0; i < 6; ++i)
            name += QLatin1Char(k_chars[QRandomGenerator::system()->bounded(int(sizeof k_chars - 1))]);
        return name + suffix;
    }

#ifdef Q_OS_WIN
    // The system's own text for the last error ("There is not enough space on the disk.").
    QString last_error_text(DWORD code = GetLastError())
    {
        wchar_t *buf = nullptr;
        // With ALLOCATE_BUFFER the system makes the buffer and stores its address through the cast
        // pointer, so it must go back through LocalFree. IGNORE_INSERTS is needed because no
        // arguments are given for placeholders in the message.
        const DWORD n = FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, code, 0, reinterpret_cast<wchar_t *>(&buf), 0, nullptr);
        QString text = n ? QString::fromWCharArray(buf, int(n)).trimmed() : QString();
        if (buf)
            LocalFree(buf);
        return text.isEmpty() ? QStringLiteral("system error %1").arg(code) : text;
    }

    // The default argument is evaluated at the call, before other calls can change the last error.
    // A code of 0 would read as success in failed(), so it becomes ERROR_WRITE_FAULT; this covers
    // a WriteFile that succeeds but writes nothing.
    SystemError last_error(DWORD code = GetLastError())
    {
        return SystemError { long(code ? code : ERROR_WRITE_FAULT), last_error_text(code) };
    }

    std::wstring wide(const QString &p)
    {
        return native(QFileInfo(p).absoluteFilePath()).toStdWString();
    }

    HANDLE as_handle(qintptr h)
    {
        return reinterpret_cast<HANDLE>(h);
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

    SystemError errno_error(int e)
    {
        return SystemError { long(e), errno_text(e) };
    }

    QByteArray local(const QString &p)
    {
        return QFile::encodeName(p);
    }

    void remove_file(const QString &p)
    {
        ::unlink(local(p).constData());
    }
#endif

} // namespace

// ---- SystemError ---------------------------------------------------------------------------

bool SystemError::disk_full() const
{
#ifdef Q_OS_WIN
    return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL;
#else
#ifdef EDQUOT
    // A user over quota is treated like a full disk. The constant does not exist on every system,
    // hence the guard around it.
    if (code == EDQUOT)
        return true;
#endif
    return code == ENOSPC;
#endif
}

bool SystemError::no_access() const
{
#ifdef Q_OS_WIN
    return code == ERROR_ACCESS_DENIED || code == ERROR_WRITE_PROTECT;
#else
    return code == EACCES || code == EPERM || code == EROFS;
#endif
}

bool SystemError::not_found() const
{
#ifdef Q_OS_WIN
    return code == ERROR_PATH_NOT_FOUND || code == ERROR_FILE_NOT_FOUND;
#else
    return code == ENOENT;
#endif
}

// create() reports this code once all its attempts have met existing names. write_atomically then
// leaves the system's text out of its message.
bool SystemError::name_taken() const
{
#ifdef Q_OS_WIN
    return code == ERROR_FILE_EXISTS;
#else
    return code == EEXIST;
#endif
}

// ---- SideFile ------------------------------------------------------------------------------

std::unique_ptr<SideFile> SideFile::create(const QString &dir, const QString &suffix, SystemError &error)
{
    // The constructor is private, so std::make_unique could not reach it.
    std::unique_ptr<SideFile> f(new SideFile);
    // Only a name collision leads to another attempt; a missing folder or a denied access would
    // fail the same way again and ends the loop at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        f->path_ = dir + QLatin1Char('/') + random_temp_name(suffix);
#ifdef Q_OS_WIN
        // CREATE_NEW fails on an existing name instead of opening it, and the share mode of 0
        // keeps other openers out until the handle is closed.
        const HANDLE h = CreateFileW(
            wide(f->path_).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            f->handle_ = reinterpret_cast<qintptr>(h);
            return f;
        }
        const DWORD e = GetLastError();
        if (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS) {
            error = last_error(e);
            f->placed_ = true; // nothing was made, so nothing is to be removed
            return nullptr;
        }
#else
        // O_EXCL makes the existence check and the creation one step, and also refuses a symbolic
        // link at that name. Mode 0600 keeps the content private while it is incomplete.
        const int fd = ::open(local(f->path_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            f->handle_ = fd;
            return f;
        }
        if (errno != EEXIST) {
            error = errno_error(errno);
            f->placed_ = true;
            return nullptr;
        }
#endif
    }
#ifdef Q_OS_WIN
    error = last_error(ERROR_FILE_EXISTS);
#else
    error = errno_error(EEXIST);
#endif
    f->placed_ = true;
    return nullptr;
}

SideFile::~SideFile()
{
    // The handle goes first, since Windows would refuse to delete a file that is open without
    // sharing.
    close();
    if (!placed_)
        remove_file(path_);
}

void SideFile::close()
{
    // -1 marks a closed file on both systems, so a second close, or the destructor after finish(),
    // does nothing.
    if (handle_ == -1)
        return;
#ifdef Q_OS_WIN
    CloseHandle(as_handle(handle_));
#else
    ::close(int(handle_));
#endif
    handle_ = -1;
}

// Loops because the system may take fewer bytes than offered; done is the offset of the next
// unwritten byte. A size of 0 succeeds without a system call.
SystemError SideFile::write(const char *data, qint64 size)
{
    qint64 done = 0;
#ifdef Q_OS_WIN
    while (done < size) {
        // Chunks of at most 1 MiB keep the 64-bit remainder within a DWORD: 2.5 MiB goes out as 1,
        // 1 and 0.5.
        const DWORD chunk = DWORD(std::min<qint64>(size - done, 1 << 20));
        DWORD wrote = 0;
        if (!WriteFile(as_handle(handle_), data + done, chunk, &wrote, nullptr) || wrote == 0)
            return last_error();
        done += wrote;
    }
#else
    while (done < size) {
        const ssize_t n = ::write(int(handle_), data + done, size_t(size - done));
        // A signal interrupted the call before it wrote anything, so the same bytes are tried
        // again.
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno, so EIO stands in; otherwise the loop could spin or the
        // error could look like success.
        if (n <= 0)
            return errno_error(n < 0 ? errno : EIO);
        done += n;
    }
#endif
    return {};
}

SystemError SideFile::finish(const QString &target, bool owner_only)
{
    SystemError err;
#ifdef Q_OS_WIN
    // The folders under the user's profile are the user's own already.
    Q_UNUSED(target);
    Q_UNUSED(owner_only);
    // After close() let another writer fill the file by its path, it is opened again here without
    // truncating, because the flush needs a handle.
    if (handle_ == -1) {
        const HANDLE h = CreateFileW(
            wide(path_).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return last_error();
        handle_ = reinterpret_cast<qintptr>(h);
    }
    if (!FlushFileBuffers(as_handle(handle_)))
        err = last_error();
    // Windows cannot move a file while any handle to it is open.
    if (!CloseHandle(as_handle(handle_)) && !err.failed())
        err = last_error();
#else
    if (handle_ == -1) {
        // O_NOFOLLOW makes the open fail if the name has become a symbolic link, so the mode and
        // the flush cannot land on some other file.
        const int fd = ::open(local(path_).constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            return errno_error(errno);
        handle_ = fd;
    }
    struct stat st { };
    // The mask drops the file type bits and keeps the permissions: a target of 0640 gives 0640, a
    // missing target gives 0644, and owner_only gives 0600 without looking at the target.
    const mode_t mode = owner_only                    ? mode_t(0600)
        : ::stat(local(target).constData(), &st) == 0 ? (st.st_mode & 07777)
                                                      : mode_t(0644);
    const int fd = int(handle_);
    // The file is private until it is complete; then it takes the target's permissions.
    if (::fchmod(fd, mode) != 0)
        err = errno_error(errno);
    // The flush follows fchmod so that it covers the new mode as well as the data.
    if (!err.failed() && ::fsync(fd) != 0)
        err = errno_error(errno);
    // The descriptor is closed even after an earlier failure, and the first error is the one kept.
    // Close is checked because some file systems report a delayed write error only here.
    if (::close(fd) != 0 && !err.failed())
        err = errno_error(errno);
#endif
    handle_ = -1;
    return err;
}

SystemError SideFile::replace(const QString &target)
{
#ifdef Q_OS_WIN
    // The new file takes over the attributes (hidden, archive...) of the one it replaces.
    const DWORD attrs = GetFileAttributesW(wide(target).c_str());
    // With no file at the target there are no attributes to carry over.
    if (attrs != INVALID_FILE_ATTRIBUTES) {
        const DWORD keep = attrs
            & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE
                | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
        SetFileAttributesW(wide(path_).c_str(), keep ? keep : FILE_ATTRIBUTE_NORMAL);
    }
    // WRITE_THROUGH makes the call return only after the move has reached the disk, which is why
    // this branch has no separate folder flush.
    if (!MoveFileExW(
            wide(path_).c_str(), wide(target).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return last_error();
#else
    if (::rename(local(path_).constData(), local(target).constData()) != 0)
        return errno_error(errno);
    // Set right after the rename: path_ no longer names this file, so the destructor must leave
    // that name alone even if the folder flush below fails.
    placed_ = true;
    // Flush the folder too, or a power cut may lose the new name.
    int failed = 0;
    const int dfd
        = ::open(local(QFileInfo(target).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // errno is saved before the close below, which could overwrite it.
    if (dfd < 0 || ::fsync(dfd) != 0)
        failed = errno;
    if (dfd >= 0)
        ::close(dfd);
    // Some file systems cannot flush a folder at all: there is nothing more to do there.
    if (failed == EINVAL || failed == ENOTSUP)
        failed = 0;
    if (const long injected = g_failed_flush.load())
        failed = int(injected);
    // The target already holds the new bytes here, so in_place lets the caller tell this apart
    // from a failed move.
    if (failed) {
        SystemError err = errno_error(failed);
        err.in_place = true;
        return err;
    }
    return {};
#endif
    placed_ = true;
    return {};
}

// The first class that matches decides alone, as in the system's own check. With mode 0464 the
// owner is denied although the group may write, a group member passes, and others are denied.
bool permission_bits_deny_write(
    quint32 mode, quint32 owner, quint32 group, quint32 uid, const QList<quint32> &groups)
{
    // For root, 0444 is denied whoever owns it, 0644 owned by another user passes, and root's own
    // 0464 is denied.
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
    // Folders are left out, since the read-only attribute on a Windows folder does not stop
    // writing in it.
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0
        && (attrs & FILE_ATTRIBUTE_READONLY) != 0;
#else
    const QByteArray native = local(path);
    struct stat st { };
    if (::stat(native.constData(), &st) != 0)
        return false;
    // The effective group is added by hand because getgroups need not include it.
    QList<quint32> groups { quint32(::getegid()) };
    // A size of 0 only asks for the number of groups. If the second call fails it returns -1, and
    // the loop adds nothing.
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

QString write_target(const QString &path)
{
    QFileInfo fi(path);
    // A chain of links ends at a file, a missing one, or after as many hops as the system allows.
    for (int hops = 0; fi.isSymbolicLink() && hops < 40; ++hops)
        fi = QFileInfo(fi.symLinkTarget());
    return fi.absoluteFilePath();
}

QString not_flushed_text(const QString &target, const SystemError &err)
{
    return QStringLiteral("%1 was written, but its folder could not be flushed to the disk: %2. A power cut "
                          "could still lose the change.")
        .arg(native(target), err.text);
}

void detail::fail_folder_flush(long code)
{
    g_failed_flush.store(code);
}

void atomic_write_file(const QString &path, const QByteArray &bytes)
{
    atomic_write_file(path, QByteArrayList { bytes });
}

namespace {
    // Declared ahead so that the public writers above its definition can call it.
    void write_atomically(const QString &path, const QByteArrayList &pieces, bool owner_only);
}

void atomic_write_file(const QString &path, const QByteArrayList &pieces)
{
    write_atomically(path, pieces, false);
}

void atomic_write_private_file(const QString &path, const QByteArray &bytes)
{
    write_atomically(path, QByteArrayList { bytes }, true);
}

namespace {
    void write_atomically(const QString &path, const QByteArrayList &pieces, bool owner_only)
    {
        // Links are resolved before the folder is chosen: the temporary file must lie beside the
        // real file, because a rename cannot cross file systems.
        const QString target = write_target(path);
        const QFileInfo fi(target);
        const QString dir = fi.absolutePath();
        if (!QDir().mkpath(dir))
            throw WriteError(QStringLiteral("Could not create the folder %1").arg(native(dir)));
        if (fi.isDir())
            throw WriteError(QStringLiteral("Could not save %1: it is a folder").arg(native(target)));
        // A rename would replace a read-only file silently on Linux (Windows refuses): refuse everywhere.
        if (is_write_protected(target))
            throw WriteError(QStringLiteral("Could not save %1: the file is read-only").arg(native(target)));

        SystemError err;
        // From here on, a throw destroys tmp, which removes the temporary file unless it has
        // already been moved.
        const std::unique_ptr<SideFile> tmp = SideFile::create(dir, k_temp_suffix, err);
        if (!tmp)
            throw WriteError(err.name_taken()
                    ? QStringLiteral("Could not create a file in %1").arg(native(dir))
                    : QStringLiteral("Could not create a file in %1: %2").arg(native(dir), err.text));
        for (const QByteArray &piece : pieces) {
            err = tmp->write(piece.constData(), piece.size());
            if (err.failed())
                break;
        }
        if (!err.failed())
            err = tmp->finish(target, owner_only);
        if (err.failed())
            throw WriteError(QStringLiteral("Could not write %1: %2").arg(native(target), err.text));
        err = tmp->replace(target);
        // Tested before failed(), which is true for this error too; the other order would report a
        // completed replacement as a failed one.
        if (err.in_place)
            throw WriteError(not_flushed_text(target, err));
        if (err.failed())
            throw WriteError(QStringLiteral("Could not replace %1: %2").arg(native(target), err.text));
    }
} // namespace

int remove_stale_temp_files(const QString &project_path, std::chrono::seconds min_age)
{
    static const QRegularExpression k_pattern(QStringLiteral("^\\.tmp_[A-Za-z0-9]{6}\\.json$"));
    const QDir dir = QFileInfo(write_target(project_path)).absoluteDir();
    // With the default ten minutes, a run at 12:00 has its cutoff at 11:50: a file changed at
    // 11:55 stays, one from 11:40 goes.
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-qint64(min_age.count()));
    int removed = 0;
    // The wildcard only narrows the listing and would also accept longer names, so the exact
    // pattern is matched below. Hidden is needed because the names begin with a dot.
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
