/*
 * Checks the text of log records, file rotation, writing from several threads, and what is logged
 * when a process dies. Most tests use a Logger of their own on a temporary folder. Set-up that
 * holds for a whole process is tested in a child instead: run_self() starts this same executable
 * with a mode and a folder, and main() passes such a call to run_child() before Qt Test begins.
 * The parent then judges the child by its exit status, its standard error output and the tmus.log
 * it left.
 */
#include "diag/app_logging.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <stdexcept>
#include <vector>

using namespace tmu;

namespace {

// Opened without text mode, so that CR LF reaches the comparisons unchanged on Windows too. A file
// that cannot be opened reads as empty, so a missing log fails the content checks.
QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Fixed part of a record around its thread name and message: date, blanks, level field, CR LF.
constexpr int k_frame = 19 + 2 + 8 + 2 + 2 + 2;

// Size in bytes of a record written by the main thread: "first record" takes 35 + 10 + 12 = 57.
// The message is counted in UTF-8, as it is stored. It must hold no line breaks, because those
// grow to CR LF.
int record_size(const QString &message)
{
    return k_frame + int(QStringLiteral("MainThread").size()) + int(message.toUtf8().size());
}

// Set by main() before a test runs; run_self() starts the child from this path.
QString self_path;

// The child modes stand for a program start, so that process-wide set-up runs in a fresh process.
int run_child(const QString &mode, const QString &dir)
{
    if (mode == QLatin1String("--start")) {
        Logger &a = setup_logging(dir, QStringLiteral("9.9"));
        // A second set-up must hand back the first logger and ignore its own folder and version.
        // The record sent through b therefore has to land in dir, and the exit code 3 reports two
        // different loggers.
        Logger &b = setup_logging(dir + QStringLiteral("/elsewhere"), QStringLiteral("0.0"));
        b.info(QStringLiteral("started"));
        return &a == &b ? 0 : 3;
    }
    // Logging comes before the hooks, so that a failure they catch has a file to go to.
    setup_logging(dir, QStringLiteral("9.9"));
    install_global_hooks();
    if (mode == QLatin1String("--throw-main"))
        throw std::runtime_error("boom on main");
    if (mode == QLatin1String("--throw-thread")) {
        QThread *t = QThread::create([] { throw std::logic_error("boom in listener"); });
        // Named before the start, because that is when Qt gives the name to the running thread;
        // the parent looks for it in the record.
        t->setObjectName(QStringLiteral("HandoffListener"));
        t->start();
        // Keeps the main thread from ending the process before the exception is thrown. The exit
        // code 0 below would mean that the failure did not end the process, which the parent
        // rejects.
        t->wait();
        return 0;
    }
    if (mode == QLatin1String("--fault")) {
        // An address the compiler cannot see, so that the write is really made.
        static volatile quintptr nowhere = 16;
        *reinterpret_cast<volatile int *>(nowhere) = 1;
        // Reached only if the write did not fault; the parent then sees a normal exit and fails
        // its test.
        return 0;
    }
    // An unknown mode gets a code of its own, apart from success and from the 3 used above.
    return 2;
}

// Look at status before exit_code: after a crash Qt gives the exit code no meaning.
struct ChildResult {
    int exit_code = -1;
    QProcess::ExitStatus status = QProcess::NormalExit;
    QByteArray err;
};

// Blocks until the child ends, for 30 seconds at the longest, so the log file can be read once
// this returns.
ChildResult run_self(const QString &mode, const QString &dir)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    p.setProcessEnvironment(env);
    p.start(self_path, { mode, dir });
    if (!p.waitForFinished(30000))
        p.kill();
    return { p.exitCode(), p.exitStatus(), p.readAllStandardError() };
}

} // namespace

class DiagTest : public QObject {
    Q_OBJECT
private slots:
    void record_format_data();
    void record_format();
    void rotation_boundary_data();
    void rotation_boundary();
    void rotation_keeps_three_old_files();
    void concurrent_records_stay_whole();
    void unwritable_folder_falls_back();
    void two_starts_append_two_headers();
    void start_without_writable_folder();
    void uncaught_failures_are_logged_data();
    void uncaught_failures_are_logged();
    void fault_is_logged_with_its_place();
};

void DiagTest::record_format_data()
{
    // The level travels as an int because Qt Test columns need a type known to the meta-type
    // system; record_format() casts it back.
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("thread");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("expected");

    // The level is padded to 8 characters and followed by two blanks, so "INFO" has six blanks
    // behind it and "ERROR" five.
    QTest::newRow("info") << int(LogLevel::Info) << "MainThread"
                          << "hello" << QByteArray("2025-03-07 14:05:09  INFO      MainThread  hello\r\n");
    QTest::newRow("error") << int(LogLevel::Error) << "HandoffListener"
                           << "x" << QByteArray("2025-03-07 14:05:09  ERROR     HandoffListener  x\r\n");
    // CRITICAL is 8 characters long, so nothing but the two separating blanks follows it.
    QTest::newRow("critical fills the field")
        << int(LogLevel::Critical) << "MainThread"
        << "x" << QByteArray("2025-03-07 14:05:09  CRITICAL  MainThread  x\r\n");
    // A lone LF becomes CR LF, while a CR LF already there is not doubled. The message ends with a
    // line break of its own, so the record closes with two.
    QTest::newRow("continuation lines unprefixed, CR LF throughout")
        << int(LogLevel::Error) << "MainThread"
        << "Uncaught exception:\nKind: text\r\nmore\n"
        << QByteArray("2025-03-07 14:05:09  ERROR     MainThread  Uncaught exception:\r\nKind: "
                      "text\r\nmore\r\n\r\n");
    // The expected bytes are split after \x9f because a hex escape takes in every hex digit that
    // follows, and the "e" of "Straße" is one.
    QTest::newRow("utf-8") << int(LogLevel::Warning) << "MainThread" << QString::fromUtf8("Straße ▸")
                           << QByteArray("2025-03-07 14:05:09  WARNING   MainThread  Stra\xc3\x9f"
                                         "e \xe2\x96\xb8\r\n");
}

void DiagTest::record_format()
{
    QFETCH(int, level);
    QFETCH(QString, thread);
    QFETCH(QString, message);
    QFETCH(QByteArray, expected);
    // The time is passed in rather than read from the clock, which allows a comparison of the
    // complete record.
    const QDateTime when(QDate(2025, 3, 7), QTime(14, 5, 9));
    QCOMPARE(format_record(when, LogLevel(level), thread, message), expected);
}

void DiagTest::rotation_boundary_data()
{
    // The two records take 57 + 55 = 112 bytes. With a slack of 0 the limit is 112 and the second
    // record would reach it, so the file rotates first; with 1 the limit is 113 and both fit.
    QTest::addColumn<int>("slack"); // max_bytes minus the two records' sizes
    QTest::addColumn<bool>("rotates");
    QTest::newRow("reaching the limit rotates") << 0 << true;
    QTest::newRow("passing it rotates") << -5 << true;
    QTest::newRow("one byte below stays") << 1 << false;
}

void DiagTest::rotation_boundary()
{
    QFETCH(int, slack);
    QFETCH(bool, rotates);
    QTemporaryDir dir;
    const QString first = QStringLiteral("first record");
    const QString second = QStringLiteral("second one");
    Logger log(QStringLiteral("t"));
    // The sizes count on the thread name "MainThread", so both records must be written from the
    // main thread.
    QVERIFY(log.open_file(dir.path(), record_size(first) + record_size(second) + slack));
    log.info(first);
    log.info(second);

    const QByteArray current = read_all(dir.filePath("tmus.log"));
    const QByteArray old = read_all(dir.filePath("tmus.log.1"));
    if (rotates) {
        // The new file must begin with a record's date, here the first two digits of the year, and
        // not with a remainder of the previous record.
        QVERIFY(current.startsWith(QByteArray("20")));
        QVERIFY(current.endsWith("  second one\r\n"));
        // Rotation takes place before the write: the first record moves away whole and the second
        // is alone in the new file.
        QCOMPARE(current.size(), record_size(second));
        QVERIFY(old.endsWith("  first record\r\n"));
        QCOMPARE(old.size(), record_size(first));
    } else {
        QVERIFY(!QFile::exists(dir.filePath("tmus.log.1")));
        QCOMPARE(current.size(), record_size(first) + record_size(second));
    }
}

void DiagTest::rotation_keeps_three_old_files()
{
    QTemporaryDir dir;
    Logger log(QStringLiteral("t"));
    // Every record is larger than the limit, so each write after the first rotates.
    QVERIFY(log.open_file(dir.path(), 10));
    for (int i = 1; i <= 6; ++i)
        log.info(QStringLiteral("record %1").arg(i));

    // The current file and three old ones. Six records cause five rotations, so record 6 is
    // current, 5 to 3 are in .1 to .3, and records 1 and 2 have dropped off the end.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 4);
    QVERIFY(read_all(dir.filePath("tmus.log")).endsWith("record 6\r\n"));
    QVERIFY(read_all(dir.filePath("tmus.log.1")).endsWith("record 5\r\n"));
    QVERIFY(read_all(dir.filePath("tmus.log.2")).endsWith("record 4\r\n"));
    QVERIFY(read_all(dir.filePath("tmus.log.3")).endsWith("record 3\r\n"));
}

void DiagTest::concurrent_records_stay_whole()
{
    QTemporaryDir dir;
    Logger log(QStringLiteral("t"));
    // Opened with the default limit, which has to hold the whole run because only tmus.log is
    // read: 1800 records of up to 251 bytes, about 450 kB.
    QVERIFY(log.open_file(dir.path()));
    constexpr int threads = 6, records = 300;
    const QString payload(200, QLatin1Char('x'));
    std::vector<QThread *> workers;
    for (int t = 0; t < threads; ++t) {
        // log and payload are captured by reference and outlive the threads, which are waited for
        // below; t is copied because the loop goes on changing it.
        QThread *w = QThread::create([&log, &payload, t] {
            for (int i = 0; i < records; ++i)
                log.info(QStringLiteral("w%1 r%2 ").arg(t).arg(i) + payload);
        });
        // The thread number is also in the message, so a record can be checked against the thread
        // that wrote it. The pattern below takes a single digit, which limits the test to ten
        // workers.
        w->setObjectName(QStringLiteral("Worker-%1").arg(t));
        workers.push_back(w);
    }
    // Started in a loop of their own, after all have been created, so that their writes overlap as
    // much as possible.
    for (QThread *w : workers)
        w->start();
    for (QThread *w : workers) {
        // A QThread must have finished before it is deleted.
        w->wait();
        delete w;
    }

    const QList<QByteArray> lines = read_all(dir.filePath("tmus.log")).split('\n');
    QCOMPARE(lines.size(), threads * records + 1); // the last split is the empty tail
    // Splitting at LF leaves the CR on each line, hence the \r before the end. The anchors and the
    // exact count of 200 make a torn or mixed record fail.
    static const QRegularExpression whole(QStringLiteral(
        "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  INFO      Worker-(\\d)  w(\\d) r\\d+ x{200}\r$"));
    for (int i = 0; i < threads * records; ++i) {
        const auto m = whole.match(QString::fromUtf8(lines[i]));
        QVERIFY2(m.hasMatch(), lines[i].constData());
        QCOMPARE(m.captured(1), m.captured(2)); // the record carries its writer's thread name
    }
}

void DiagTest::unwritable_folder_falls_back()
{
    QTemporaryDir dir;
    QFile blocker(dir.filePath("not_a_folder"));
    // Opening for writing creates the file; its content does not matter, only that a regular file
    // stands where a folder is wanted.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Logger log(QStringLiteral("t"));
    // A folder inside a regular file cannot be made, also for root.
    QVERIFY(!log.open_file(dir.filePath("not_a_folder/logs")));
    // Failure is reported by the return value, and the logger stays usable without a file.
    QVERIFY(!log.has_file());
    log.error(QStringLiteral("still fine")); // goes to stderr, must not throw
}

void DiagTest::two_starts_append_two_headers()
{
    QTemporaryDir dir;
    const QString logs = dir.filePath("app/logs"); // missing parents are created
    for (int run = 0; run < 2; ++run) {
        const ChildResult r = run_self(QStringLiteral("--start"), logs);
        QCOMPARE(r.status, QProcess::NormalExit);
        QCOMPARE(r.exit_code, 0);
    }
    // The folder named in the child's second set-up must not even have been created.
    QVERIFY(!QFile::exists(dir.filePath("app/logs/elsewhere")));
    const QStringList lines
        = QString::fromUtf8(read_all(logs + QStringLiteral("/tmus.log"))).split(QStringLiteral("\r\n"));
    // Each start writes three records, a rule, the start line and "started". Two starts give 6
    // lines, and the split adds an empty one behind the last line break.
    QCOMPARE(lines.size(), 7);
    // The version has to be the 9.9 of the first set-up, not the 0.0 of the second. The process id
    // differs from run to run, so it is matched by pattern.
    static const QRegularExpression start(
        QStringLiteral("^\\S+ \\S+  INFO      MainThread  Norvanta TMU Software 9\\.9 starting \\(pid=\\d+, "
                       "\\w+=[\\d.]+, platform=.+\\)$"));
    for (int run = 0; run < 2; ++run) {
        QVERIFY(lines[run * 3].endsWith(
            QStringLiteral("  INFO      MainThread  ") + QString(70, QLatin1Char('='))));
        QVERIFY2(start.match(lines[run * 3 + 1]).hasMatch(), qPrintable(lines[run * 3 + 1]));
        QVERIFY(lines[run * 3 + 2].endsWith(QStringLiteral("  started")));
    }
    QCOMPARE(lines[6], QString());
}

void DiagTest::start_without_writable_folder()
{
    QTemporaryDir dir;
    QFile blocker(dir.filePath("file"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const ChildResult r = run_self(QStringLiteral("--start"), dir.filePath("file/logs"));
    QCOMPARE(r.status, QProcess::NormalExit);
    // Without a file both set-up calls must still return the same logger, or the child would exit
    // with 3.
    QCOMPARE(r.exit_code, 0);
    // With no file the records go to the standard error stream instead.
    QVERIFY2(r.err.contains("Norvanta TMU Software 9.9 starting"), r.err.constData());
    QVERIFY(r.err.contains("  started\r\n"));
}

void DiagTest::uncaught_failures_are_logged_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("description");
    QTest::newRow("main thread") << "--throw-main"
                                 << "MainThread  Uncaught exception:"
                                 << "std::runtime_error: boom on main";
    // The thread name is expected twice, once in the record's thread field and once in the
    // heading.
    QTest::newRow("other thread") << "--throw-thread"
                                  << "HandoffListener  Uncaught exception in thread 'HandoffListener':"
                                  << "std::logic_error: boom in listener";
}

void DiagTest::uncaught_failures_are_logged()
{
    QFETCH(QString, mode);
    QFETCH(QString, heading);
    QFETCH(QString, description);
    QTemporaryDir dir;
    const ChildResult r = run_self(mode, dir.path());
    // The hook only records: the process still ends as an uncaught failure ends it.
#ifdef Q_OS_WIN
    // abort() ends a Windows process with exit status 3, not by a signal.
    QCOMPARE(r.exit_code, 3);
#else
    QCOMPARE(r.status, QProcess::CrashExit);
#endif
    const QString log = QString::fromUtf8(read_all(dir.filePath("tmus.log")));
    // Searching with the level field in front makes sure that the failure was logged as an error.
    const int at = log.indexOf(QStringLiteral("  ERROR     ") + heading + QStringLiteral("\r\n"));
    QVERIFY2(at >= 0, qPrintable(log));
    // Section 0 is the rest of the heading line, so section 1 is the line right below it: the
    // exception's type and its text.
    QVERIFY(log.mid(at).section(QStringLiteral("\r\n"), 1, 1) == description);
    QVERIFY2(log.endsWith(QStringLiteral("\r\n\r\n")), "the description ends with its own line break");
}

void DiagTest::fault_is_logged_with_its_place()
{
#ifdef __SANITIZE_ADDRESS__
    QSKIP("The address sanitizer takes faults itself");
#endif
    QTemporaryDir dir;
    const ChildResult r = run_self(QStringLiteral("--fault"), dir.path());
#ifdef Q_OS_WIN
    // The same exit status that abort() gives on Windows.
    QCOMPARE(r.exit_code, 3);
#else
    QCOMPARE(r.status, QProcess::CrashExit);
#endif
    const QString log = QString::fromUtf8(read_all(dir.filePath("tmus.log")));
    const QString heading
        = QStringLiteral("  CRITICAL  MainThread  Fatal signal 11 (segmentation fault)\r\n");
    const int at = log.indexOf(heading);
    QVERIFY2(at >= 0, qPrintable(log));
#ifdef Q_OS_WIN
    // The C runtime gives the signal handler no place; the record still names the module and the
    // chain of callers, so a crash in a library can be told from one of ours.
    const QStringList lines = log.mid(at + heading.size()).split(QStringLiteral("\r\n"));
    // Four lines are read below: the exception with its place, the heading of the call chain, and
    // the callers #0 and #1.
    QVERIFY2(lines.size() >= 4, qPrintable(log));
    QVERIFY2(
        QRegularExpression(QStringLiteral("^Windows exception 0xC0000005 at test_diag\\.exe\\+0x[0-9a-f]+$"))
            .match(lines.at(0))
            .hasMatch(),
        qPrintable(lines.at(0)));
    QCOMPARE(lines.at(1), QStringLiteral("Call chain (innermost first):"));
    // Split at blanks, the first line has its place in field 4, after "Windows", "exception", the
    // code and "at". The innermost caller must be that same place.
    QCOMPARE(lines.at(2), QStringLiteral("  #0 ") + lines.at(0).section(QLatin1Char(' '), 4));
    QVERIFY2(lines.at(3).startsWith(QStringLiteral("  #1 test_diag.exe+0x")), qPrintable(lines.at(3)));
#endif
}

int main(int argc, char **argv)
{
    self_path = QString::fromLocal8Bit(argv[0]);
    // A child call has exactly two arguments, a mode that begins with two dashes and a folder. It
    // is handled before the application object exists, so the child modes run without one.
    if (argc == 3 && QByteArray(argv[1]).startsWith("--") && QByteArray(argv[1]) != "--start-test")
        return run_child(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    QCoreApplication app(argc, argv);
    // argv[0] may be a relative path or a bare name. The application object supplies the full
    // path, so this has to follow its creation.
    self_path = QCoreApplication::applicationFilePath();
    DiagTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_diag.moc"
