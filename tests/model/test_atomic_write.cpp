// The one way files of ours reach the disk: temporary file, flush, atomic replace.
#include "atomic_write.h"
#include "data_store.h"
#include "errors.h"
#include "replacing_file.h"
#include "support/store_access.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <system_error>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <csignal>
#include <sys/resource.h>
#endif

using namespace tmu;

// A file that cannot be opened reads as empty here, so a comparison with non-empty bytes also
// shows that the file exists.
static QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Lists one folder without entering its subfolders, so a test passes the folder that holds its
// target. QDir::Hidden is needed because on Unix a name starting with a dot is hidden and would
// not be listed.
static QStringList leftovers(const QString &dir)
{
    return QDir(dir).entryList({ ".tmp_*" }, QDir::Files | QDir::Hidden | QDir::System);
}

// Returns void because QVERIFY leaves with a bare return: a failed check ends this helper, not the
// test that called it.
static void make_file(const QString &path, const QByteArray &bytes, int age_minutes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    // The bytes must leave QFile's buffer before the time is set; written later, on closing, they
    // would move the modification time to now again. An age of 60 puts the time 3,600 seconds
    // back.
    QVERIFY(f.flush());
    QVERIFY(f.setFileTime(
        QDateTime::currentDateTime().addSecs(-60 * age_minutes), QFileDevice::FileModificationTime));
}

// Works on real files in one temporary folder that the tests share, so each test takes file names
// or a subfolder of its own, and the searches for leftover temporary files look where that test
// wrote. A function ending in _data fills the rows for the test of the same name, which QtTest
// then runs once per row.
class TestAtomicWrite : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Joins the name to the folder's path and creates nothing: a subfolder needs mkpath first.
    QString path(const QString &name) const { return dir.filePath(name); }

private slots:
    void writes_and_replaces_without_leftovers()
    {
        // The space and the non-ASCII letter show that the name survives the conversion to the
        // system's own form of a path.
        const QString target = path("plan ü.tmu");
        atomic_write_file(target, "first");
        QCOMPARE(read_all(target), QByteArray("first"));
        // Replacing an existing file: Windows refuses while a handle to the new one is open.
        atomic_write_file(target, QByteArray(300000, 'x'));
        QCOMPARE(read_all(target).size(), 300000);
        // An empty text has to replace the 300,000 bytes too, not count as nothing to write.
        atomic_write_file(target, "");
        QCOMPARE(read_all(target), QByteArray());
        QVERIFY(leftovers(dir.path()).isEmpty());
    }

    void keeps_permissions_and_attributes()
    {
        const QString target = path("kept.tmu");
        atomic_write_file(target, "a");
#ifdef Q_OS_WIN
        // The cast holds because wchar_t is a 16-bit unit on Windows, the same as utf16() gives.
        QVERIFY(
            SetFileAttributesW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(target).utf16()),
                FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
        atomic_write_file(target, "b");
        const DWORD attrs
            = GetFileAttributesW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(target).utf16()));
        QVERIFY(attrs & FILE_ATTRIBUTE_HIDDEN);
#else
        // Mode 0640, which neither a private temporary file (0600) nor the usual default (0644)
        // would show by chance. Qt reports the owner's rights under the User flags as well when
        // the owner is the one asking, so the exact comparison needs both sets.
        const auto perms
            = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadUser | QFile::WriteUser;
        QVERIFY(QFile::setPermissions(target, perms));
        atomic_write_file(target, "b");
        QCOMPARE(QFile::permissions(target), perms);
#endif
        QCOMPARE(read_all(target), QByteArray("b"));
    }

    void failures_leave_target_and_no_temp_data()
    {
        // The kind picks the setup and also names the subfolder, which keeps the rows apart.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("says");
        QTest::newRow("read-only file") << "readonly"
                                        << "read-only";
        QTest::newRow("folder in the way") << "folder"
                                           << "folder";
    }
    void failures_leave_target_and_no_temp()
    {
        QFETCH(QString, kind);
        QFETCH(QString, says);
        const QString sub = path(kind);
        QVERIFY(QDir().mkpath(sub));
        const QString target = sub + "/doc.tmu";
        if (kind == "folder") {
            // A file cannot be renamed over a folder, and the inner one keeps this folder from
            // being empty.
            QVERIFY(QDir().mkpath(target + "/inner"));
        } else {
            atomic_write_file(target, "before");
            // On Unix a rename needs write access to the folder, not to the file it replaces, so
            // these permissions alone would not stop the replace: the write has to refuse by
            // itself.
            QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup));
            QVERIFY(is_write_protected(target));
        }
        try {
            atomic_write_file(target, "after");
            QFAIL("the write went through");
        } catch (const WriteError &e) {
            QVERIFY2(e.text().contains(says), qPrintable(e.text()));
            QVERIFY2(e.text().contains(QDir::toNativeSeparators(target)), qPrintable(e.text()));
        }
        if (kind != "folder")
            QCOMPARE(read_all(target), QByteArray("before"));
        QVERIFY(leftovers(sub).isEmpty());
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    }

    // A text in pieces lands as the pieces one after another, and a write that fails part way
    // fails as the same bytes in one buffer would.
    void pieces_written_in_order_data()
    {
        QTest::addColumn<bool>("in_pieces");
        QTest::newRow("one buffer") << false;
        QTest::newRow("pieces") << true;
    }
    void pieces_written_in_order()
    {
        QFETCH(bool, in_pieces);
        const QString target = path(in_pieces ? "pieces.tmu" : "whole.tmu");
        // 1,200 bytes in all. The empty pieces, one in the middle and one at the end, must add
        // nothing and end nothing early.
        const QByteArrayList pieces { QByteArray(700, 'a'), QByteArray(), QByteArray(500, 'b'),
            QByteArray() };
        auto write = [&] {
            in_pieces ? atomic_write_file(target, pieces) : atomic_write_file(target, pieces.join());
        };
        write();
        QCOMPARE(read_all(target), pieces.join());
#ifdef Q_OS_UNIX
        // A limit on the size of files stops the write part way through the second piece; the empty
        // one after it must not hide that.
        struct rlimit before { };
        QVERIFY(getrlimit(RLIMIT_FSIZE, &before) == 0);
        // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG, which
        // can be reported.
        const auto old_handler = signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = before;
        // 1,000 bytes cover the 700 of the first piece and 300 of the second. Lowering the soft
        // limit alone leaves the hard one as it was, so the old value can be set again without
        // privileges.
        small.rlim_cur = 1000;
        QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
        // Stays empty if nothing is thrown, and the comparison below then fails. A check inside
        // the try would return with the limit still in force.
        QString text;
        try {
            write();
        } catch (const WriteError &e) {
            text = e.text();
        }
        // Both are put back before the next check, since a failed one returns and the limit would
        // hold for the rest of the process. The limit goes first, while the signal is still
        // ignored.
        setrlimit(RLIMIT_FSIZE, &before);
        signal(SIGXFSZ, old_handler);
        QCOMPARE(text,
            QStringLiteral("Could not write %1: %2")
                .arg(QDir::toNativeSeparators(QFileInfo(target).absoluteFilePath()),
                    QString::fromStdString(std::generic_category().message(EFBIG))));
        QCOMPARE(read_all(target), pieces.join());
        QVERIFY(leftovers(dir.path()).isEmpty());
#endif
    }

    // A file another writer fills by its path (a workbook) still lands whole, with the target's
    // permissions or attributes; one given up removes its private file.
    void side_file_written_by_path()
    {
        const QString sub = path("by_path");
        QVERIFY(QDir().mkpath(sub));
        const QString target = sub + "/book.xlsx";
        atomic_write_file(target, "old");
#ifdef Q_OS_WIN
        const std::wstring wtarget = QDir::toNativeSeparators(target).toStdWString();
        QVERIFY(SetFileAttributesW(wtarget.c_str(), FILE_ATTRIBUTE_HIDDEN));
#else
        const auto perms
            = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup;
        QVERIFY(QFile::setPermissions(target, perms));
#endif
        SystemError err;
        {
            const std::unique_ptr<SideFile> dropped = SideFile::create(sub, ".xlsx", err);
            QVERIFY(dropped);
            QVERIFY(dropped->path().endsWith(".xlsx"));
            // While the object lives its file is there under a .tmp_ name; the end of this block
            // destroys the object, and the file has to go with it.
            QCOMPARE(leftovers(sub).size(), 1);
        }
        QVERIFY(leftovers(sub).isEmpty());

        const std::unique_ptr<SideFile> side = SideFile::create(sub, ".xlsx", err);
        QVERIFY(side);
        side->close();
        {
            // The block closes this QFile before the next step. Until then "new" may still sit in
            // its buffer and be missing from the file on disk.
            QFile other(side->path());
            QVERIFY(other.open(QIODevice::WriteOnly | QIODevice::Truncate));
            other.write("new");
        }
        // finish and replace return their errors instead of throwing, so each result is checked
        // before going on.
        err = side->finish(target);
        QVERIFY2(!err.failed(), qPrintable(err.text));
        err = side->replace(target);
        QVERIFY2(!err.failed(), qPrintable(err.text));
        QCOMPARE(read_all(target), QByteArray("new"));
#ifdef Q_OS_WIN
        QVERIFY(GetFileAttributesW(wtarget.c_str()) & FILE_ATTRIBUTE_HIDDEN);
#else
        QCOMPARE(QFile::permissions(target), perms);
#endif
        // The SideFile is still alive here, so it is the replace that took the private file away,
        // not the destructor.
        QVERIFY(leftovers(sub).isEmpty());
    }

    // The file is in place, but a failed flush of its folder could still lose the new name in a
    // power cut: the write is not reported as done.
    void folder_flush_failure_is_reported_data()
    {
        QTest::addColumn<bool>("replacing_file");
        QTest::newRow("whole text") << false;
        QTest::newRow("written as it is made") << true;
    }
    void folder_flush_failure_is_reported()
    {
#ifdef Q_OS_WIN
        QSKIP("the move itself writes through on Windows: no folder is flushed after it");
#else
        QFETCH(bool, replacing_file);
        const QString sub = path("flush");
        QVERIFY(QDir().mkpath(sub));
        const QString target = sub + "/doc.tmu";
        atomic_write_file(target, "old");
        // The failure stays set until it is called with 0. The guard does that even when a check
        // returns early; otherwise later writes in this process would fail too.
        detail::fail_folder_flush(EIO);
        const auto restore = qScopeGuard([] { detail::fail_folder_flush(0); });
        QString text;
        try {
            if (replacing_file) {
                ReplacingFile out(target);
                out.device()->write("new");
                out.commit();
            } else {
                atomic_write_file(target, "new");
            }
        } catch (const WriteError &e) {
            text = e.text();
        }
        QCOMPARE(text,
            QDir::toNativeSeparators(target)
                + QStringLiteral(" was written, but its folder could not be flushed to the disk: %1. A power "
                                 "cut could still lose the change.")
                      .arg(QString::fromStdString(std::generic_category().message(EIO))));
        // Unlike the other failures tested here, this WriteError comes with the new contents
        // already in place. A caller cannot take the exception to mean that the old file is still
        // there.
        QCOMPARE(read_all(target), QByteArray("new"));
        QVERIFY(leftovers(sub).isEmpty());
#endif
    }

    void writable_file_is_not_protected()
    {
        atomic_write_file(path("free.tmu"), "x");
        QVERIFY(!is_write_protected(path("free.tmu")));
        // A file that does not exist counts as not protected.
        QVERIFY(!is_write_protected(path("absent.tmu")));
    }

    void stale_temp_files_go_at_the_next_save()
    {
        const QString sub = path("stale");
        QVERIFY(QDir().mkpath(sub));
        // Of the four files this one alone has to go: it has our form of name, with six characters
        // after .tmp_, and is an hour old. The next is too recent, the third has seven characters,
        // and the last does not begin with .tmp_.
        make_file(sub + "/.tmp_Ab12Cd.json", "killed save", 60);
        make_file(sub + "/.tmp_Zz99Yy.json", "save in progress", 0);
        make_file(sub + "/.tmp_notours.json", "someone else's", 60);
        make_file(sub + "/x.tmp_Ab12Cd.json", "a user's file", 60);

        DataStore::_write_empty_project_file(sub + "/doc.tmu");
        DataStore s(sub + "/doc.tmu", true);
        test::autosave(s);
        QStringList left = QDir(sub).entryList(QDir::Files | QDir::Hidden);
        left.sort();
        QCOMPARE(
            left, QStringList({ ".tmp_Zz99Yy.json", ".tmp_notours.json", "doc.tmu", "x.tmp_Ab12Cd.json" }));
        // With no minimum age the recent file goes as well, and the result counts it. The other
        // two stay at any age because of their names.
        QCOMPARE(remove_stale_temp_files(sub + "/doc.tmu", std::chrono::seconds(0)), 1);
    }
};

QTEST_GUILESS_MAIN(TestAtomicWrite)
#include "test_atomic_write.moc"
