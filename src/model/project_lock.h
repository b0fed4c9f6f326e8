#pragma once

// Who may write an open project. A project is autosaved after every change,
// so two instances (or two machines on a shared folder) with the same
// project open would silently overwrite each other's work, and a rename
// would silently replace a file the user made read-only. The first instance
// to open a project leaves a lock file beside it; every other opens the
// project read-only and says who has it.

#include <QDateTime>
#include <QString>
#include <QtGlobal>

namespace tmu {

// Who holds a project lock, as its lock file says.
struct LockHolder {
    QString user;
    QString machine;
    qint64 pid = 0;
    QDateTime since; // invalid when the lock file did not say
    // Tells a live process from a later one that got the same id: empty when unknown.
    QString process_tag;
    // The lock was found new and not yet written (or being taken over from
    // a stale one): someone is opening the project at this moment, and who
    // and where is not known yet.
    bool opening = false;
};

// This process as a lock holder, as it writes itself into a lock file.
LockHolder this_lock_holder();

// The lock of one project. Movable, not copyable; destroying it releases it.
class ProjectLock {
public:
    enum class State {
        None, // nothing acquired yet, or released
        Acquired, // ours: the project may be written
        HeldByOther, // another process or machine has the project open; holder() says who
        Unavailable, // no lock file could be made (read-only folder and the like); error() says why
    };

    ProjectLock() = default;
    ~ProjectLock();
    ProjectLock(ProjectLock &&other) noexcept;
    ProjectLock &operator=(ProjectLock &&other) noexcept;
    ProjectLock(const ProjectLock &) = delete;
    ProjectLock &operator=(const ProjectLock &) = delete;

    // The lock file of a project: ".NAME.lock" beside it (beside the real
    // file when the path is a link), so plan.tmu is locked by .plan.tmu.lock.
    static QString lock_path(const QString &project_path);

    // Takes the lock of the project at `project_path`, after releasing any
    // lock this object held. The lock file is created exclusively. A lock
    // left by a process of this machine that is no longer running (or one
    // that was never written out and is older than a few seconds) is taken
    // over; a lock of a running process or of another machine is respected.
    // Of several instances taking over the same lock at once, one wins and
    // the others find its lock (they wait a moment for it).
    // A project that this process has locked already counts as acquired
    // again; the file goes when the last of its locks is released.
    State acquire(const QString &project_path);
    // Removes the lock file, but only while it is still ours.
    void release();

    State state() const { return state_; }
    bool acquired() const { return state_ == State::Acquired; }
    // Filled when HeldByOther (the user and machine may be empty for a lock
    // file that could not be read).
    const LockHolder &holder() const { return holder_; }
    const QString &error() const { return error_; }
    // The lock file acquire() looked at.
    const QString &file() const { return file_; }

private:
    State state_ = State::None;
    LockHolder holder_;
    QString error_;
    QString file_;
};

struct UserMessage {
    QString title;
    QString text;
};

// Shown once when a project opens read-only because its file is read-only.
UserMessage read_only_file_message(const QString &project_path);
// Shown once when a project opens read-only because someone else has it open.
UserMessage project_in_use_message(const QString &project_path, const LockHolder &holder);

// What opening a project for editing found: its lock, and whether (and why)
// it must stay read-only.
struct ProjectAccess {
    ProjectLock lock;
    bool read_only = false;
    // The message to show once on opening; empty title when there is none.
    UserMessage notice;
    // Why the file may not be written while read_only: the details of "Could Not Save", and
    // the command line's refusal.
    QString refusal;
};

namespace detail {
    // Called when acquire() has found a stale lock, before it takes it over, so
    // that a test can line up two instances at that moment; null for none.
    void set_takeover_hook(void (*hook)());
} // namespace detail

// Checks the file and takes its lock: the one call a document makes when it
// opens a project (and when Save As gives it a new file). A read-only file
// takes no lock; a lock that cannot be made at all (read-only folder) leaves
// the project writable as far as the lock is concerned, and its saves
// report their own failures.
ProjectAccess open_project_access(const QString &project_path);

} // namespace tmu
