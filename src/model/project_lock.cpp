#include "project_lock.h"

#include "atomic_write.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSysInfo>

#include <atomic>
#include <chrono>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace tmu {

namespace {

    // A lock file is a few hundred bytes; anything much larger is not ours.
    constexpr qint64 MAX_LOCK_BYTES = 4096;
    // A lock file that cannot be read is taken to be one being written for
    // this long; after that it is a leftover (a crash between creating and
    // writing it) and is taken over.
    constexpr qint64 UNREADABLE_GRACE_SECONDS = 10;
    // How long an unreadable new lock is given to be written before it is
    // reported as one, and how long a takeover of another process is
    // waited for: both take a moment.
    constexpr qint64 WRITING_WAIT_MS = 500;
    constexpr qint64 TAKEOVER_WAIT_MS = 2000;
    constexpr int POLL_MS = 5;
    // Takeovers that a crash left unfinished, beyond which no claim is tried.
    constexpr int MAX_CLAIMS = 8;

    std::atomic<void (*)()> g_takeover_hook { nullptr };

    // Locks this process holds, by lock file, with how many ProjectLocks share each.
    QMutex registry_mutex;
    QHash<QString, int> &registry()
    {
        static QHash<QString, int> held;
        return held;
    }

    QString current_user()
    {
#ifdef Q_OS_WIN
        QString name = qEnvironmentVariable("USERNAME");
#else
        QString name;
        std::vector<char> buf(16384);
        passwd pw {};
        passwd *found = nullptr;
        if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name)
            name = QString::fromLocal8Bit(found->pw_name);
        if (name.isEmpty())
            name = qEnvironmentVariable("USER");
        if (name.isEmpty())
            name = QStringLiteral("uid %1").arg(::geteuid());
#endif
        return name;
    }

    qint64 current_pid()
    {
#ifdef Q_OS_WIN
        return qint64(GetCurrentProcessId());
#else
        return qint64(::getpid());
#endif
    }

    // Something that differs between a process and a later one given the
    // same id: its start time (and on Linux the boot it started in).
    QString process_tag(qint64 pid)
    {
#ifdef Q_OS_WIN
        HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
        if (!h)
            return {};
        FILETIME created, exited, kernel, user;
        const bool ok = GetProcessTimes(h, &created, &exited, &kernel, &user);
        CloseHandle(h);
        if (!ok)
            return {};
        return QString::number((quint64(created.dwHighDateTime) << 32) | created.dwLowDateTime);
#else
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        QFile boot(QStringLiteral("/proc/sys/kernel/random/boot_id"));
        if (!stat.open(QIODevice::ReadOnly) || !boot.open(QIODevice::ReadOnly))
            return {};
        const QByteArray line = stat.readAll();
        // The command name (field 2) may hold blanks and parentheses: count from the last ')'.
        const qsizetype close = line.lastIndexOf(')');
        if (close < 0)
            return {};
        const QList<QByteArray> fields = line.mid(close + 1).simplified().split(' ');
        constexpr int START_TIME = 22 - 3; // field 22, counted from field 3
        if (fields.size() <= START_TIME)
            return {};
        return QString::fromLatin1(boot.readAll().trimmed() + '/' + fields[START_TIME]);
#endif
    }

    bool process_is_running(qint64 pid)
    {
        if (pid <= 0)
            return false;
#ifdef Q_OS_WIN
        HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
        if (!h)
            return GetLastError() == ERROR_ACCESS_DENIED; // another user's, and alive
        DWORD code = 0;
        const bool ok = GetExitCodeProcess(h, &code);
        CloseHandle(h);
        return !ok || code == STILL_ACTIVE;
#else
        if (pid > qint64(std::numeric_limits<pid_t>::max()))
            return false;
        if (::kill(pid_t(pid), 0) != 0 && errno != EPERM) // EPERM: another user's, and alive
            return false;
        // A killed instance whose parent has not collected it yet still answers, as a zombie: it
        // holds nothing any more.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        const QByteArray state = close < 0 ? QByteArray() : line.mid(close + 1).trimmed().left(1);
        return state != "Z" && state != "X";
#endif
    }

    bool same_machine(const QString &a, const QString &b)
    {
        return a.compare(b, Qt::CaseInsensitive) == 0;
    }

    QByteArray lock_bytes(const LockHolder &h)
    {
        QJsonObject o;
        o.insert(QStringLiteral("user"), h.user);
        o.insert(QStringLiteral("machine"), h.machine);
        o.insert(QStringLiteral("pid"), h.pid);
        o.insert(QStringLiteral("since"), h.since.toUTC().toString(Qt::ISODate));
        o.insert(QStringLiteral("process"), h.process_tag);
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    }

    std::optional<LockHolder> parse_lock(const QByteArray &bytes)
    {
        QJsonParseError err;
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
        if (err.error != QJsonParseError::NoError || !doc.isObject())
            return std::nullopt;
        const QJsonObject o = doc.object();
        LockHolder h;
        h.user = o.value(QStringLiteral("user")).toString();
        h.machine = o.value(QStringLiteral("machine")).toString();
        h.pid = qint64(o.value(QStringLiteral("pid")).toDouble());
        h.since = QDateTime::fromString(o.value(QStringLiteral("since")).toString(), Qt::ISODate);
        h.process_tag = o.value(QStringLiteral("process")).toString();
        if (h.machine.isEmpty() || h.pid <= 0)
            return std::nullopt;
        return h;
    }

    // The bytes of the lock file, or nothing when it cannot be read as one.
    std::optional<QByteArray> read_lock(const QString &file)
    {
        QFile f(file);
        // A FIFO would block the open; the caller has checked that it is a plain file.
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        return f.read(MAX_LOCK_BYTES + 1);
    }

    // Whether a lock found on disk may be taken over.
    bool is_stale(const std::optional<LockHolder> &h, const QFileInfo &info, const LockHolder &me)
    {
        if (!h) {
            const qint64 age = info.lastModified().secsTo(QDateTime::currentDateTime());
            return age > UNREADABLE_GRACE_SECONDS;
        }
        if (!same_machine(h->machine, me.machine))
            return false; // nothing here can tell whether it still runs there
        if (h->pid == me.pid)
            return true; // ours, or left by an earlier process that had our id
        if (!process_is_running(h->pid))
            return true;
        // Running, but perhaps a later process that was given the same id.
        const QString now = process_tag(h->pid);
        return !h->process_tag.isEmpty() && !now.isEmpty() && now != h->process_tag;
    }

    QString file_name_of(const QString &path)
    {
        return QFileInfo(path).fileName();
    }

    // A stale lock is taken over under a claim: a file beside it, made
    // exclusively, so that of the instances that found the same stale lock
    // only one removes it, and only while it is still that lock. The others
    // wait and then find the winner's lock. A claim that a crash left behind
    // is never removed by the next takeover (two could remove it at once and
    // both go on); that one makes the next claim instead, and the winner
    // clears the leftovers once its own lock is in place.
    QString claim_path(const QString &lock, int generation)
    {
        return lock + QStringLiteral(".claim%1").arg(generation);
    }

    // A claim is held for a moment: one older than the grace period, or of
    // a process of this machine that has ended, was left by a crash.
    bool claim_is_stale(const std::optional<LockHolder> &h, const QFileInfo &info, const LockHolder &me)
    {
        if (info.lastModified().secsTo(QDateTime::currentDateTime()) > UNREADABLE_GRACE_SECONDS)
            return true;
        return h && h->pid != me.pid && is_stale(h, info, me);
    }

    // A lock or claim file: Windows refuses to delete one while another process is reading it.
    bool remove_lock_file(const QString &file)
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (QFile::remove(file) || !QFileInfo::exists(file))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS));
        }
        return false;
    }

    enum class Takeover {
        Done, // the stale lock is gone (or had gone already)
        Busy, // another process is taking it over
        Failed, // error says why
    };

    Takeover take_over(
        const QString &lock, const QByteArray &stale, const LockHolder &me, bool &leftovers, QString &error)
    {
        const QByteArray mine = lock_bytes(me);
        int vanished = 0;
        for (int generation = 1; generation <= MAX_CLAIMS; ++generation) {
            const QString claim = claim_path(lock, generation);
            QFile c(claim);
            if (!c.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                const QFileInfo info(claim);
                if (!info.isFile()) {
                    if (++vanished < 3) {
                        --generation; // most likely let go of in the meantime: tried again
                        continue;
                    }
                    error = info.exists() || info.isSymLink()
                        ? QStringLiteral("%1 is not a file").arg(QDir::toNativeSeparators(claim))
                        : c.errorString();
                    return Takeover::Failed;
                }
                const std::optional<QByteArray> bytes = read_lock(claim);
                if (!claim_is_stale(bytes ? parse_lock(*bytes) : std::nullopt, info, me))
                    return Takeover::Busy;
                leftovers = true;
                continue;
            }
            c.write(mine);
            c.close();
            Takeover result = Takeover::Done;
            if (read_lock(lock) == stale && !remove_lock_file(lock)) {
                error = QStringLiteral("Could not remove the stale lock %1")
                            .arg(QDir::toNativeSeparators(lock));
                result = Takeover::Failed;
            }
            remove_lock_file(claim);
            return result;
        }
        error = QStringLiteral("Could not take over the stale lock %1: earlier attempts left %2 beside it")
                    .arg(QDir::toNativeSeparators(lock), file_name_of(claim_path(lock, MAX_CLAIMS)));
        return Takeover::Failed;
    }

    // Once our lock is in place no takeover of the old one can still be under way.
    void remove_leftover_claims(const QString &lock, const LockHolder &me)
    {
        for (int generation = 1; generation <= MAX_CLAIMS; ++generation) {
            const QString claim = claim_path(lock, generation);
            const QFileInfo info(claim);
            if (!info.isFile())
                continue;
            const std::optional<QByteArray> bytes = read_lock(claim);
            if (bytes && claim_is_stale(parse_lock(*bytes), info, me))
                remove_lock_file(claim);
        }
    }

    // Windows shows a dot file like any other, so the lock beside every open project would be in
    // the user's way: it gets the hidden attribute. A hidden file is removed as any other, and
    // the replacing writes keep its attributes; a failure only leaves it in sight.
    void hide_lock_file(const QString &file)
    {
#ifdef Q_OS_WIN
        const QString native = QDir::toNativeSeparators(file);
        const auto *name = reinterpret_cast<const wchar_t *>(native.utf16());
        const DWORD attrs = GetFileAttributesW(name);
        if (attrs != INVALID_FILE_ATTRIBUTES)
            SetFileAttributesW(name, (attrs & ~FILE_ATTRIBUTE_NORMAL) | FILE_ATTRIBUTE_HIDDEN);
#else
        Q_UNUSED(file);
#endif
    }

} // namespace

void detail::set_takeover_hook(void (*hook)())
{
    g_takeover_hook.store(hook);
}

LockHolder this_lock_holder()
{
    LockHolder h;
    h.user = current_user();
    h.machine = QSysInfo::machineHostName();
    h.pid = current_pid();
    h.since = QDateTime::currentDateTimeUtc();
    h.process_tag = process_tag(h.pid);
    return h;
}

ProjectLock::~ProjectLock()
{
    release();
}

ProjectLock::ProjectLock(ProjectLock &&other) noexcept
    : state_(other.state_)
    , holder_(std::move(other.holder_))
    , error_(std::move(other.error_))
    , file_(std::move(other.file_))
{
    other.state_ = State::None;
}

ProjectLock &ProjectLock::operator=(ProjectLock &&other) noexcept
{
    if (this != &other) {
        release();
        state_ = other.state_;
        holder_ = std::move(other.holder_);
        error_ = std::move(other.error_);
        file_ = std::move(other.file_);
        other.state_ = State::None;
    }
    return *this;
}

QString ProjectLock::lock_path(const QString &project_path)
{
    const QFileInfo given(project_path);
    QString real = given.canonicalFilePath();
    if (real.isEmpty())
        real = write_target(project_path); // not there yet: where a save will put it
    const QFileInfo fi(real);
    return fi.absolutePath() + QStringLiteral("/.") + fi.fileName() + QStringLiteral(".lock");
}

ProjectLock::State ProjectLock::acquire(const QString &project_path)
{
    release();
    holder_ = {};
    error_.clear();
    file_ = lock_path(project_path);
    {
        QMutexLocker guard(&registry_mutex);
        auto it = registry().find(file_);
        if (it != registry().end()) {
            ++*it;
            return state_ = State::Acquired;
        }
    }

    const LockHolder me = this_lock_holder();
    const QByteArray mine = lock_bytes(me);
    QElapsedTimer waited;
    waited.start();
    bool leftovers = false;
    int vanished = 0;
    // Another instance may take over the same stale lock at the same moment:
    // the claim and the exclusive create decide, and the loser looks again.
    for (;;) {
        QFile f(file_);
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            // Whoever opens the project next, whatever our umask, must be able to read who has it.
            f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                | QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther);
            const bool written = f.write(mine) == mine.size() && f.flush();
            f.close();
            if (!written || f.error() != QFileDevice::NoError) {
                error_ = f.errorString();
                QFile::remove(file_);
                return state_ = State::Unavailable;
            }
            hide_lock_file(file_);
            if (leftovers)
                remove_leftover_claims(file_, me);
            QMutexLocker guard(&registry_mutex);
            registry().insert(file_, 1);
            return state_ = State::Acquired;
        }
        const QFileInfo info(file_);
        if (!info.isFile()) {
            // Most likely removed since by an instance taking it over: the create is tried again.
            if (++vanished < 3)
                continue;
            if (info.exists() || info.isSymLink())
                error_ = QStringLiteral("%1 is not a file").arg(QDir::toNativeSeparators(file_));
            else
                error_ = f.errorString(); // the folder cannot take a file
            return state_ = State::Unavailable;
        }
        const std::optional<QByteArray> bytes = read_lock(file_);
        if (!bytes) {
            if (!QFileInfo::exists(file_) && ++vanished < 3)
                continue;
            // Another user's lock that we may not read still says the project is open.
            return state_ = State::HeldByOther;
        }
        const std::optional<LockHolder> found = parse_lock(*bytes);
        if (!is_stale(found, info, me)) {
            if (!found && waited.elapsed() < WRITING_WAIT_MS) {
                // Most likely made a moment ago and about to say who has it.
                std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS));
                continue;
            }
            holder_ = found.value_or(LockHolder {});
            holder_.opening = !found;
            return state_ = State::HeldByOther;
        }
        if (auto *hook = g_takeover_hook.load())
            hook();
        switch (take_over(file_, *bytes, me, leftovers, error_)) {
        case Takeover::Done:
            if (waited.elapsed() < TAKEOVER_WAIT_MS)
                continue;
            break;
        case Takeover::Busy:
            if (waited.elapsed() < TAKEOVER_WAIT_MS) {
                std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS));
                continue;
            }
            break;
        case Takeover::Failed:
            return state_ = State::Unavailable;
        }
        // Still under way: the one taking it over has the project.
        holder_ = {};
        holder_.opening = true;
        return state_ = State::HeldByOther;
    }
}

void ProjectLock::release()
{
    if (state_ != State::Acquired) {
        state_ = State::None;
        return;
    }
    state_ = State::None;
    {
        QMutexLocker guard(&registry_mutex);
        auto it = registry().find(file_);
        if (it != registry().end() && --*it > 0)
            return;
        registry().remove(file_);
    }
    // Someone may have taken the project over since (after deleting our
    // lock by hand): their lock stays.
    const std::optional<QByteArray> bytes = QFileInfo(file_).isFile() ? read_lock(file_) : std::nullopt;
    const std::optional<LockHolder> h = bytes ? parse_lock(*bytes) : std::nullopt;
    if (h && h->pid == current_pid() && same_machine(h->machine, QSysInfo::machineHostName()))
        remove_lock_file(file_);
}

UserMessage read_only_file_message(const QString &project_path)
{
    return { QStringLiteral("Read-Only Project"),
        QStringLiteral(
            "This project file is read-only:\n%1\n\nIt is open, but your changes will not be saved "
            "to it. Use Save As to keep them in another file.")
            .arg(QDir::toNativeSeparators(project_path)) };
}

UserMessage project_in_use_message(const QString &project_path, const LockHolder &holder)
{
    if (holder.opening)
        return { QStringLiteral("Project In Use"),
            QStringLiteral(
                "Someone is opening this project at this moment (its lock file %1 is still being "
                "written):\n%2\n\nIt is opened read-only here, so that neither of you overwrites "
                "the other's changes. Use Save As to keep your changes in another file.\n\nIf nobody "
                "else is opening it, open the project again in a few seconds.")
                .arg(file_name_of(ProjectLock::lock_path(project_path)),
                    QDir::toNativeSeparators(project_path)) };
    const QString who = holder.user.isEmpty() ? QStringLiteral("Someone") : holder.user;
    const QString where = holder.machine.isEmpty() ? QStringLiteral("another computer") : holder.machine;
    const QString has_it = holder.since.isValid()
        ? QStringLiteral("has had this project open since %1")
              .arg(holder.since.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")))
        : QStringLiteral("has this project open");
    return { QStringLiteral("Project In Use"),
        QStringLiteral("%1 on %2 %3:\n%4\n\nIt is opened read-only here, so that neither "
                       "of you overwrites the other's changes. Use Save As to keep your changes in another "
                       "file.\n\nIf nobody has it open any more, delete the file %5 beside it and open the "
                       "project again.")
            .arg(who, where, has_it, QDir::toNativeSeparators(project_path),
                file_name_of(ProjectLock::lock_path(project_path))) };
}

ProjectAccess open_project_access(const QString &project_path)
{
    ProjectAccess access;
    if (is_write_protected(project_path)) {
        access.read_only = true;
        access.notice = read_only_file_message(project_path);
        access.refusal = QStringLiteral("%1 is read-only.").arg(QDir::toNativeSeparators(project_path));
        return access;
    }
    if (access.lock.acquire(project_path) == ProjectLock::State::HeldByOther) {
        const LockHolder &h = access.lock.holder();
        access.read_only = true;
        access.notice = project_in_use_message(project_path, h);
        access.refusal = h.opening
            ? QStringLiteral("%1 is in use: someone is opening it at this moment.")
                  .arg(QDir::toNativeSeparators(project_path))
            : QStringLiteral("%1 is in use: %2 on %3 has it open.")
                  .arg(QDir::toNativeSeparators(project_path),
                      h.user.isEmpty() ? QStringLiteral("someone") : h.user,
                      h.machine.isEmpty() ? QStringLiteral("another computer") : h.machine);
    }
    return access;
}

} // namespace tmu
