// Project lock files and read-only projects.
#include "atomic_write.h"
#include "project_lock.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace tmu;

// Lets the enum travel through QVariant, which addColumn and QFETCH rely on. It has to stand at
// global scope and ahead of the test functions that use the type as a column.
Q_DECLARE_METATYPE(ProjectLock::State)

namespace {

// Builds lock file content as some other instance would have left it. The tag fills the "process"
// field; rows that pass none let machine and pid decide.
QByteArray lock_json(const QString &user, const QString &machine, qint64 pid, const QString &tag = {})
{
    QJsonObject o;
    o.insert(QStringLiteral("user"), user);
    o.insert(QStringLiteral("machine"), machine);
    o.insert(QStringLiteral("pid"), pid);
    o.insert(QStringLiteral("since"), QStringLiteral("2026-03-01T08:30:00Z"));
    o.insert(QStringLiteral("process"), tag);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// A missing or unreadable file gives the same empty array as an empty one, so tests that care
// about the difference ask QFile::exists as well.
QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the whole content. The file is closed on return, so helper processes started or
// signalled afterwards find it there. An empty array is a valid input and leaves an empty file,
// which the tests use for a barrier and for a lock still being written.
bool write_all(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The id of a process that has ended.
qint64 dead_pid()
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--exit") });
    p.waitForStarted();
    // Has to be read while QProcess still tracks the child: once the end has been noticed,
    // processId() returns 0.
    const qint64 pid = p.processId();
    // Also collects the child, so the id belongs to no process any more, not even to a zombie.
    p.waitForFinished();
    return pid;
}

// As the program leaves its lock files: hidden (elsewhere the leading dot does it).
void hide(const QString &path)
{
#ifdef Q_OS_WIN
    SetFileAttributesW(
        reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()), FILE_ATTRIBUTE_HIDDEN);
#else
    Q_UNUSED(path);
#endif
}

// Gives the id of a process that is surely running on this machine and is not this one. Where
// there is none to offer the result is 0, and the data functions then leave out the rows that need
// it.
qint64 parent_pid()
{
#ifdef Q_OS_WIN
    return 0;
#else
    return qint64(::getppid());
#endif
}

// This test program in a helper role (see main) as the user nobody; prints its answer.
// Needs root; the caller skips otherwise.
QByteArray run_as_other_user(const QStringList &args)
{
    QProcess p;
#ifndef Q_OS_WIN
    // Runs in the child between fork and exec. The order matters: groups and gid must change while
    // the process is still root, because after setuid it may no longer change them. If a step
    // fails the child leaves with 99 and prints nothing, so the caller compares against an empty
    // answer and fails.
    p.setChildProcessModifier([] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(99);
    });
#endif
    p.start(QCoreApplication::applicationFilePath(), args);
    // A helper that cannot start, hangs for more than 10 seconds or dies from a signal gives an
    // answer that matches none of the expected words.
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit)
        return "crashed";
    return p.readAllStandardOutput().trimmed();
}

} // namespace

// Every test works on a fresh folder made by init(), which QTest runs before each test function
// and again before each data row. The _data functions run ahead of that, so their rows hold only
// contents and ages and never a path below the folder.
class TestProjectLock : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    QString project;

    // Computed on each call rather than stored, because noLockPossible() points project somewhere
    // else halfway through.
    QString lock_file() const { return ProjectLock::lock_path(project); }
#ifdef Q_OS_LINUX
    std::vector<pid_t> zombies; // children left uncollected on purpose, collected at the end
#endif

private slots:
    void cleanupTestCase()
    {
#ifdef Q_OS_LINUX
        // Collecting any earlier would remove the process entry, and the "ended, not yet
        // collected" row would then test a plain dead id instead.
        for (pid_t z : zombies)
            ::waitpid(z, nullptr, 0);
#endif
    }

    void init()
    {
        // The new folder is made before the assignment destroys the old one, which takes the
        // previous test's locks, claims and links with it.
        dir = std::make_unique<QTemporaryDir>();
        project = dir->filePath(QStringLiteral("plan.tmu"));
        QVERIFY(write_all(project, "{}"));
    }

    void acquireWritesUsAndReleaseRemoves()
    {
        // The lock sits in the project's own folder: a dot, the full file name, then ".lock", so
        // plan.tmu gives .plan.tmu.lock.
        QCOMPARE(lock_file(), dir->filePath(QStringLiteral(".plan.tmu.lock")));
        {
            ProjectLock lock;
            QCOMPARE(lock.acquire(project), ProjectLock::State::Acquired);
            QVERIFY(QFileInfo(lock_file()).isHidden());
            const QJsonObject o = QJsonDocument::fromJson(read_all(lock_file())).object();
            const LockHolder me = this_lock_holder();
            QCOMPARE(o.value("machine").toString(), me.machine);
            // JSON numbers are read as doubles, which hold a process id exactly.
            QCOMPARE(qint64(o.value("pid").toDouble()), me.pid);
            QVERIFY(!o.value("user").toString().isEmpty());
            QVERIFY(QDateTime::fromString(o.value("since").toString(), Qt::ISODate).isValid());
            lock.release();
            QVERIFY(!QFile::exists(lock_file()));
            // A released object can be used again. This second lock is left in place on purpose,
            // so that the end of the scope has something to release.
            QCOMPARE(lock.acquire(project), ProjectLock::State::Acquired);
        }
        QVERIFY2(!QFile::exists(lock_file()), "the destructor releases");
    }

    // What acquire() makes of a lock file found beside the project.
    void existingLock_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("age_seconds");
        QTest::addColumn<ProjectLock::State>("state");
        const QString here = QSysInfo::machineHostName();
        const qint64 gone = dead_pid();
        // Machine and pid together prove the lock stale: the name is this host's, so the pid can
        // be looked up here, and nothing runs under it.
        QTest::newRow("dead process here")
            << lock_json("ana", here, gone) << 0 << ProjectLock::State::Acquired;
        QTest::newRow("dead process, machine name in other case")
            << lock_json("ana", here.toUpper(), gone) << 0 << ProjectLock::State::Acquired;
        // The same dead pid as above, but under another host name it proves nothing, so the lock
        // must be respected.
        QTest::newRow("another machine")
            << lock_json("ana", "elsewhere-" + here, gone) << 0 << ProjectLock::State::HeldByOther;
        if (parent_pid() > 0) {
            QTest::newRow("running process here")
                << lock_json("ana", here, parent_pid()) << 0 << ProjectLock::State::HeldByOther;
            // The pid does run, but the tag does not describe the process that has it now, so the
            // lock belongs to an earlier owner of that id.
            QTest::newRow("running process that reused a dead one's id") << lock_json(
                "ana", here, parent_pid(), "another-boot/12") << 0 << ProjectLock::State::Acquired;
        }
#ifdef Q_OS_LINUX
        // Killed, but not yet collected by its parent: a zombie still answers to its id.
        if (const pid_t zombie = ::fork(); zombie == 0) {
            ::_exit(0);
        } else if (zombie > 0) {
            zombies.push_back(zombie);
            // fork() returns before the child has ended, so this polls until it has. In the stat
            // line the state letter follows the command name in parentheses; matching the bracket
            // too keeps a Z inside the name from counting.
            QTRY_VERIFY(QFile::exists(QStringLiteral("/proc/%1").arg(zombie))
                && read_all(QStringLiteral("/proc/%1/stat").arg(zombie)).contains(") Z "));
            // A check that only asks whether the id exists would call this process running and
            // never take the lock over.
            QTest::newRow("ended, not yet collected")
                << lock_json("ana", here, zombie) << 0 << ProjectLock::State::Acquired;
        }
#endif
        QTest::newRow("unreadable, being written")
            << QByteArray("{\"us") << 0 << ProjectLock::State::HeldByOther;
        QTest::newRow("empty, being written") << QByteArray() << 0 << ProjectLock::State::HeldByOther;
        // The bytes are those of the "being written" row; only the age differs. Content that
        // cannot be parsed counts as a live lock at 0 seconds and as a leftover at 60.
        QTest::newRow("unreadable, left over") << QByteArray("{\"us") << 60 << ProjectLock::State::Acquired;
        QTest::newRow("empty, left over") << QByteArray() << 60 << ProjectLock::State::Acquired;
    }
    void existingLock()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, age_seconds);
        QFETCH(ProjectLock::State, state);
        QVERIFY(write_all(lock_file(), content));
        hide(lock_file()); // a leftover of this program is hidden
        // The age is set last, since writing the content would set the modification time to now
        // again.
        if (age_seconds) {
            QFile f(lock_file());
            // Opened without Truncate, so the content under test survives while the file time is
            // changed.
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(
                QDateTime::currentDateTime().addSecs(-age_seconds), QFileDevice::FileModificationTime));
        }
        ProjectLock lock;
        QCOMPARE(lock.acquire(project), state);
        if (state == ProjectLock::State::Acquired) {
            // Taking over must leave the new lock hidden as well, just like one created from
            // nothing.
            QVERIFY(QFileInfo(lock_file()).isHidden());
            QCOMPARE(qint64(QJsonDocument::fromJson(read_all(lock_file())).object().value("pid").toDouble()),
                this_lock_holder().pid);
        } else {
            // The cut-off and the empty content both parse to a null document. For those the
            // holder must have no user and be marked as opening; the other respected rows all name
            // "ana".
            const bool readable = !QJsonDocument::fromJson(content).isNull();
            QCOMPARE(lock.holder().user, readable ? QStringLiteral("ana") : QString());
            QCOMPARE(lock.holder().opening, !readable);
            // This object never got the lock, so its release must not touch the file.
            lock.release();
            QCOMPARE(read_all(lock_file()), content); // respected and left alone
        }
    }

    // A real second instance: its lock holds while it runs and is taken over once it is killed.
    void lockOfAKilledInstanceIsTakenOver()
    {
        QProcess holder;
        holder.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--hold"), project });
        // The helper prints only after it has acquired, so once output arrives the lock file
        // exists and the checks below do not race with it.
        QVERIFY(holder.waitForReadyRead(5000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));

        ProjectLock lock;
        QCOMPARE(lock.acquire(project), ProjectLock::State::HeldByOther);
        QCOMPARE(lock.holder().pid, holder.processId());
        QCOMPARE(lock.holder().machine, QSysInfo::machineHostName());
        QCOMPARE(lock.holder().user, this_lock_holder().user);

        // A kill runs no destructors, so the lock file stays behind with the pid of a process that
        // is gone.
        holder.kill();
        // Waiting also collects the child. The acquire below then repeats on the same object that
        // was refused before, which must work without a release in between.
        QVERIFY(holder.waitForFinished(5000));
        QCOMPARE(lock.acquire(project), ProjectLock::State::Acquired);
    }

    // Two instances that find the same stale lock at the same moment: one takes it over, the other
    // finds the winner's lock. Many rounds, as which of them gets how far first varies.
    void staleLockTakenOverByOneOfTwo()
    {
        const QByteArray stale = lock_json("ana", QSysInfo::machineHostName(), dead_pid());
        const QString barrier = dir->filePath(QStringLiteral("on"));
        QProcess racers[2];
        for (QProcess &r : racers) {
            r.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--race"), project, barrier });
            QVERIFY(r.waitForStarted(5000));
        }
        auto answer = [](QProcess &r) {
            // Output may arrive in pieces, so this waits until a whole line is there. Five seconds
            // of silence gives "no answer", which fails the caller's comparison instead of hanging
            // the test.
            while (!r.canReadLine())
                if (!r.waitForReadyRead(5000))
                    return QByteArray("no answer");
            return r.readLine().trimmed();
        };
        QElapsedTimer time;
        time.start();
        int rounds = 0;
        // Ends after 200 rounds or about 3 seconds, whichever comes first. The check after the
        // loop asks for at least 20, so a very slow run fails rather than passing on too few
        // attempts.
        for (; rounds < 200 && time.elapsed() < 3000; ++rounds) {
            QVERIFY(write_all(lock_file(), stale));
            for (QProcess &r : racers)
                r.write("go\n");
            // The barrier: both have found the stale lock before either takes it over.
            QCOMPARE(answer(racers[0]), QByteArray("stale"));
            // With both "stale" lines read, both helpers are inside their takeover hook, watching
            // for the barrier.
            QCOMPARE(answer(racers[1]), QByteArray("stale"));
            QVERIFY(write_all(barrier, {}));
            const QByteArray first = answer(racers[0]), second = answer(racers[1]);
            // Exactly one may win, and the other must see a held lock. "acquired" twice fails the
            // first part; "acquired" with "unavailable" passes the first part but fails the
            // second.
            QVERIFY2((first == "acquired") != (second == "acquired") && (first == "held" || second == "held"),
                qPrintable(QStringLiteral("round %1: %2 and %3")
                               .arg(rounds)
                               .arg(QString::fromLatin1(first), QString::fromLatin1(second))));
            const qint64 winner = racers[first == "acquired" ? 0 : 1].processId();
            // The file must name the winner: a loser that overwrote it and then backed off would
            // show up here.
            QCOMPARE(qint64(QJsonDocument::fromJson(read_all(lock_file())).object().value("pid").toDouble()),
                winner);
            // Must be gone before the next "go", or the hook would find it at once and the helpers
            // would no longer line up.
            QVERIFY(QFile::remove(barrier));
            for (QProcess &r : racers)
                r.write("release\n");
            // Both answers are awaited before the next stale lock is written, so no helper is
            // still working on the old file by then.
            QCOMPARE(answer(racers[0]), QByteArray("released"));
            QCOMPARE(answer(racers[1]), QByteArray("released"));
        }
        for (QProcess &r : racers) {
            // The end of input ends the helper's read loop, and it exits by itself.
            r.closeWriteChannel();
            QVERIFY(r.waitForFinished(5000));
        }
        QVERIFY2(rounds >= 20, qPrintable(QString::number(rounds)));
        // Hidden files have to be asked for: lock and claim names start with a dot, and a leftover
        // would go unnoticed without the flag.
        const QStringList left = QDir(dir->path()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(left, QStringList { QStringLiteral("plan.tmu") });
    }

    // A takeover of a stale lock that another instance has begun: waited for while that instance
    // runs, taken further when a crash ended it (the leftover then goes).
    void takeoverBegunElsewhere_data()
    {
        QTest::addColumn<QByteArray>("claim");
        QTest::addColumn<int>("age_seconds");
        QTest::addColumn<ProjectLock::State>("state");
        const QString here = QSysInfo::machineHostName();
        QTest::newRow("by a process that has ended")
            << lock_json("bo", here, dead_pid()) << 0 << ProjectLock::State::Acquired;
        QTest::newRow("unreadable, left over") << QByteArray("{") << 60 << ProjectLock::State::Acquired;
        // The pid of another machine cannot be checked from here, so the age of 60 seconds has to
        // settle that the claim was abandoned.
        QTest::newRow("on another machine, left over")
            << lock_json("bo", "elsewhere-" + here, 77) << 60 << ProjectLock::State::Acquired;
        if (parent_pid() > 0)
            QTest::newRow("by a running process")
                << lock_json("bo", here, parent_pid()) << 0 << ProjectLock::State::HeldByOther;
    }
    void takeoverBegunElsewhere()
    {
        QFETCH(QByteArray, claim);
        QFETCH(int, age_seconds);
        QFETCH(ProjectLock::State, state);
        // The lock itself is stale in each row, so acquire() gets as far as a takeover and the
        // claim alone decides the outcome.
        QVERIFY(write_all(lock_file(), lock_json("ana", QSysInfo::machineHostName(), dead_pid())));
        // A claim lies next to the lock under its name plus a suffix, here .plan.tmu.lock.claim1.
        const QString claim_file = lock_file() + QStringLiteral(".claim1");
        QVERIFY(write_all(claim_file, claim));
        if (age_seconds) {
            QFile f(claim_file);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(
                QDateTime::currentDateTime().addSecs(-age_seconds), QFileDevice::FileModificationTime));
        }
        ProjectLock lock;
        QCOMPARE(lock.acquire(project), state);
        if (state == ProjectLock::State::Acquired) {
            QCOMPARE(qint64(QJsonDocument::fromJson(read_all(lock_file())).object().value("pid").toDouble()),
                this_lock_holder().pid);
            QVERIFY2(!QFile::exists(claim_file), "the leftover goes once the lock is ours");
        } else {
            // The holder is reported as someone opening the project, not as "ana" from the stale
            // lock, whose process is known to be dead.
            QVERIFY(lock.holder().opening);
            QCOMPARE(read_all(claim_file), claim);
        }
    }

    // As another user: the bits of someone else's file decide, and a lock we may not read is respected.
    void anotherUser()
    {
#ifdef Q_OS_WIN
        QSKIP("runs a helper as another user on Unix only");
#else
        if (::geteuid() != 0)
            QSKIP("needs root to run a helper as another user");
        // The temporary folder is private to its owner. The other user must be able to enter it,
        // and to create and remove files in it for the lock tests below. Qt's permission values
        // are hexadecimal, one digit each for owner, current user, group and others.
        QVERIFY(QFile::setPermissions(dir->path(), QFileDevice::Permissions(0x7777)));
        QVERIFY(QFile::setPermissions(project,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                | QFileDevice::ReadOther));
        QCOMPARE(run_as_other_user({ QStringLiteral("--read-only"), project }), QByteArray("read-only"));
        QVERIFY(QFile::setPermissions(project, QFileDevice::Permissions(0x6666)));
        QCOMPARE(run_as_other_user({ QStringLiteral("--read-only"), project }), QByteArray("writable"));

        // A lock of a dead process, so old it would be taken over if it could be read.
        QVERIFY(write_all(lock_file(), lock_json("ana", QSysInfo::machineHostName(), dead_pid())));
        {
            QFile f(lock_file());
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(
                f.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
        }
        QVERIFY(QFile::setPermissions(lock_file(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        // The folder's bits would let the helper delete the file, so only its respect for a lock
        // it cannot read keeps the lock in place.
        QCOMPARE(run_as_other_user({ QStringLiteral("--acquire"), project }), QByteArray("held"));
        QVERIFY(QFile::exists(lock_file()));
        QVERIFY(QFile::setPermissions(lock_file(), QFileDevice::Permissions(0x6644)));
        // Read access is enough to see that the process is dead. The helper still may not write to
        // the file itself; replacing it needs only the right to write in the folder.
        QCOMPARE(run_as_other_user({ QStringLiteral("--acquire"), project }), QByteArray("acquired"));
#endif
    }

    void sameProcessSharesOneLock()
    {
        ProjectLock a, b, c;
        QCOMPARE(a.acquire(project), ProjectLock::State::Acquired);
        QCOMPARE(b.acquire(project), ProjectLock::State::Acquired);
#ifndef Q_OS_WIN
        // Left out on Windows, where QFile::link makes a shortcut file rather than a symbolic
        // link.
        const QString link = dir->filePath(QStringLiteral("link.tmu"));
        QVERIFY(QFile::link(project, link));
        QCOMPARE(ProjectLock::lock_path(link), lock_file()); // locked beside the real file
        QCOMPARE(c.acquire(link), ProjectLock::State::Acquired);
        c.release();
#endif
        // The holders within one process are counted together: the file outlives the first release
        // and goes with the last one.
        a.release();
        QVERIFY2(QFile::exists(lock_file()), "still held by the second");
        // The move hands the hold over without adding one. If b kept its share, its release below
        // would remove the file too early, or the last release would leave it behind.
        ProjectLock moved = std::move(b);
        b.release(); // moved from: holds nothing
        QVERIFY(QFile::exists(lock_file()));
        moved.release();
        QVERIFY(!QFile::exists(lock_file()));
    }

    void releaseLeavesSomeoneElsesLock()
    {
        ProjectLock lock;
        QCOMPARE(lock.acquire(project), ProjectLock::State::Acquired);
        // Ours was deleted by hand and another machine has opened the project since.
        const QByteArray theirs = lock_json("bo", "elsewhere", 77);
        QVERIFY(write_all(lock_file(), theirs));
        // The object still believes it holds the lock, so release() has to look at what the file
        // says before removing it.
        lock.release();
        QCOMPARE(read_all(lock_file()), theirs);
    }

    void noLockPossible_data()
    {
        QTest::addColumn<bool>("folder_missing");
        QTest::newRow("folder missing") << true;
        QTest::newRow("a folder in the lock's place") << false;
    }
    void noLockPossible()
    {
        QFETCH(bool, folder_missing);
        // Two ways to make creation impossible: the folder "gone" is never made, or a directory
        // already occupies the lock's path.
        if (folder_missing)
            project = dir->filePath(QStringLiteral("gone/plan.tmu"));
        else
            QVERIFY(QDir().mkdir(lock_file()));
        ProjectLock lock;
        // Kept apart from HeldByOther: nobody is known to have the project open, so this must not
        // lead to read-only access.
        QCOMPARE(lock.acquire(project), ProjectLock::State::Unavailable);
        QVERIFY(!lock.error().isEmpty());
        // The project then opens writable, and its saves report their own failures.
        QVERIFY(!open_project_access(project).read_only);
    }

    void permissionBits_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("owner");
        QTest::addColumn<int>("uid");
        QTest::addColumn<QList<quint32>>("groups");
        QTest::addColumn<bool>("denied");
        // The file belongs to group 100.
        const QList<quint32> member { 5, 100 }, outsider { 5 };
        QTest::newRow("owner may write") << 0644 << 1000 << 1000 << outsider << false;
        QTest::newRow("owner read-only") << 0444 << 1000 << 1000 << outsider << true;
        // The first class that fits decides alone. For 0466 the owner digit is 4, so the owner is
        // denied although group and others both have 6.
        QTest::newRow("owner bits decide for the owner") << 0466 << 1000 << 1000 << member << true;
        QTest::newRow("group may write") << 0464 << 1000 << 1001 << member << false;
        // Digit 4 for the group denies a member, even though others, with 6, could write.
        QTest::newRow("group bits decide for a member") << 0646 << 1000 << 1001 << member << true;
        QTest::newRow("others may not") << 0664 << 1000 << 1001 << outsider << true;
        QTest::newRow("others may") << 0446 << 1000 << 1001 << outsider << false;
        // For a file of someone else, root needs just one write bit anywhere: 0444 has none and is
        // denied, while 0644 below has the owner's and is allowed.
        QTest::newRow("root, no write bit") << 0444 << 1000 << 0 << QList<quint32> { 0 } << true;
        QTest::newRow("root, someone else's writable file")
            << 0644 << 1000 << 0 << QList<quint32> { 0 } << false;
        // As the owner, root is judged by the owner digit: 4 denies, although the group digit 6
        // contains a write bit.
        QTest::newRow("root's own file, owner bit off") << 0464 << 0 << 0 << QList<quint32> { 0 } << true;
    }
    void permissionBits()
    {
        QFETCH(int, mode);
        QFETCH(int, owner);
        QFETCH(int, uid);
        QFETCH(QList<quint32>, groups);
        QFETCH(bool, denied);
        QCOMPARE(
            permission_bits_deny_write(quint32(mode), quint32(owner), 100, quint32(uid), groups), denied);
    }

    void readOnlyFileOpensReadOnly()
    {
        // A file that does not exist does not count as protected.
        QVERIFY(!is_write_protected(dir->filePath(QStringLiteral("missing.tmu"))));
        QVERIFY(!is_write_protected(project));
        QVERIFY(QFile::setPermissions(project, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        QVERIFY(is_write_protected(project));

        const ProjectAccess access = open_project_access(project);
        QVERIFY(access.read_only);
        QCOMPARE(access.notice.title, QStringLiteral("Read-Only Project"));
        QVERIFY(access.notice.text.contains(QDir::toNativeSeparators(project)));
        QVERIFY(!access.refusal.isEmpty());
        QVERIFY2(!QFile::exists(lock_file()), "a project that is never written takes no lock");
    }

    void lockedProjectOpensReadOnly()
    {
        // A user name that looks like a placeholder must come through as it is.
        QVERIFY(write_all(lock_file(), lock_json("ana %2", "ws-12", 4242)));
        ProjectAccess access = open_project_access(project);
        QVERIFY(access.read_only);
        QCOMPARE(access.notice.title, QStringLiteral("Project In Use"));
        // Only the start is compared, up to where the date begins. Chained QString::arg calls
        // would replace a "%2" that came in with the user name, which this name would reveal.
        QVERIFY2(
            access.notice.text.startsWith(QStringLiteral("ana %2 on ws-12 has had this project open since ")),
            qPrintable(access.notice.text));
        QVERIFY(access.notice.text.contains(QDir::toNativeSeparators(project)));
        QVERIFY(access.notice.text.contains(QStringLiteral(".plan.tmu.lock")));
        QVERIFY(access.refusal.contains(QStringLiteral("ana %2 on ws-12")));

        // An empty holder must still give a whole sentence. The 46 characters compared end after
        // the first letter of the word that follows "project".
        QCOMPARE(project_in_use_message(project, {}).text.left(46),
            QStringLiteral("Someone on another computer has this project o"));

        // Made a moment ago and not yet written: someone is opening it, here or elsewhere.
        QVERIFY(write_all(lock_file(), {}));
        access = open_project_access(project);
        QVERIFY(access.read_only);
        QVERIFY2(
            access.notice.text.startsWith(
                QStringLiteral("Someone is opening this project at this moment (its lock file .plan.tmu.lock "
                               "is still being written):\n")
                + QDir::toNativeSeparators(project)),
            qPrintable(access.notice.text));
        QCOMPARE(access.refusal,
            QDir::toNativeSeparators(project)
                + QStringLiteral(" is in use: someone is opening it at this moment."));

        QVERIFY(QFile::remove(lock_file()));
        access = open_project_access(project);
        QVERIFY(!access.read_only);
        QVERIFY(access.notice.title.isEmpty());
        QVERIFY(access.lock.acquired());
        // Assigning an empty value drops the lock held by the old one, as closing a project does.
        access = {};
        QVERIFY2(!QFile::exists(lock_file()), "closing the project releases its lock");
    }
};

// The roles are settled before QTest::qExec sees the arguments, since it would take them for its
// own options. Each role checks argc first, so no missing argument is read.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Helper roles for the tests above, run as separate processes.
    if (argc > 1 && std::strcmp(argv[1], "--exit") == 0)
        return 0;
    if (argc > 2 && std::strcmp(argv[1], "--read-only") == 0) {
        std::cout << (is_write_protected(QString::fromLocal8Bit(argv[2])) ? "read-only" : "writable")
                  << std::endl;
        return 0;
    }
    if (argc > 2 && std::strcmp(argv[1], "--acquire") == 0) {
        ProjectLock lock;
        // The lock is released when main returns, so the file this helper made is gone again by
        // the time the caller has its answer.
        const ProjectLock::State state = lock.acquire(QString::fromLocal8Bit(argv[2]));
        std::cout << (state == ProjectLock::State::Acquired ? "acquired"
                : state == ProjectLock::State::HeldByOther  ? "held"
                                                            : "unavailable")
                  << std::endl;
        return 0;
    }
    if (argc > 3 && std::strcmp(argv[1], "--race") == 0) {
        // Takes the lock on each "go" and says how it went, lets it go on "release", until the input
        // ends. The first stale lock of a round is reported, and taken over once the file argv[3]
        // is there: the helpers watch for it without sleeping, so that both start at once.
        static bool lined_up = false;
        // Static, so that the hook below can reach it without capturing anything.
        static QString barrier;
        barrier = QString::fromLocal8Bit(argv[3]);
        detail::set_takeover_hook([] {
            // Only the first call in a round reports and waits. Should one acquire() reach the
            // hook again, it passes straight through, so the test reads a single "stale" line per
            // round.
            if (std::exchange(lined_up, true))
                return;
            std::cout << "stale" << std::endl;
            QElapsedTimer spun;
            spun.start();
            // Limited to 5 seconds, so a helper does not spin forever if the test stops before
            // creating the barrier.
            while (!QFileInfo::exists(barrier) && spun.elapsed() < 5000) { }
        });
        ProjectLock lock;
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line == "go") {
                // Reset before each acquire, or the hook would wait in the first round only.
                lined_up = false;
                const ProjectLock::State state = lock.acquire(QString::fromLocal8Bit(argv[2]));
                std::cout << (state == ProjectLock::State::Acquired ? "acquired"
                        : state == ProjectLock::State::HeldByOther  ? "held"
                                                                    : "unavailable")
                          << std::endl;
            } else {
                // The loser of a round gets here as well. Its release must change nothing, but it
                // still answers, so the test reads the same lines from both helpers.
                lock.release();
                std::cout << "released" << std::endl;
            }
        }
        return 0;
    }
    if (argc > 2 && std::strcmp(argv[1], "--hold") == 0) {
        ProjectLock lock;
        // Leaves without printing, which the test notices because no output ever arrives.
        if (lock.acquire(QString::fromLocal8Bit(argv[2])) != ProjectLock::State::Acquired)
            return 1;
        // endl flushes; without it the word could sit in the pipe's buffer while the event loop
        // runs, and the test would time out.
        std::cout << "held" << std::endl;
        return QCoreApplication::exec(); // until killed
    }
    TestProjectLock t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_project_lock.moc"
