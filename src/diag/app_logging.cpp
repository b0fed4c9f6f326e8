/*
 * Writes the program's records to a log file that rotates by size, or to standard error while no
 * file is open, and turns uncaught exceptions, fatal signals and Qt messages into such records. A
 * record passes the level check, takes the logger's lock, is formatted and may rotate the file
 * before it is written. A flag per thread turns away records raised during that work.
 * setup_logging should run before install_global_hooks: until then the logger takes warnings and
 * above, sends them to standard error and gets no Qt messages.
 */
#include "app_logging.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#define TMU_HAVE_CXXABI 1
#endif
#if __has_include(<execinfo.h>)
#include <execinfo.h>
#define TMU_HAVE_EXECINFO 1
#endif
#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define NOGDI
#include <windows.h>
#endif

#if __has_include(<unistd.h>)
#include <unistd.h>
#endif

namespace tmu {

namespace {

    // The thread that set up logging stands for the interface thread until an application exists.
    std::atomic<QThread *> g_main_thread { nullptr };

    // Set while this thread writes a record, so that a warning raised by the file operations
    // themselves cannot wait on the logger's own lock.
    thread_local bool t_in_logger = false;

    // Clears the flag however the write ends, also by an exception; a flag left set would silence
    // this thread for good.
    struct InLogger {
        InLogger() { t_in_logger = true; }
        ~InLogger() { t_in_logger = false; }
    };

    // Gives the readable form of a type name, or the name unchanged where it cannot be decoded or
    // the ABI header is absent. The decoded text comes from malloc, hence free and not delete.
    QString demangle(const char *name)
    {
#ifdef TMU_HAVE_CXXABI
        int status = 0;
        char *plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
        if (status == 0 && plain) {
            QString out = QString::fromUtf8(plain);
            std::free(plain);
            return out;
        }
#endif
        return QString::fromUtf8(name);
    }

    // Lists at most 64 frames and leaves out the innermost skip ones, numbering the rest from 0:
    // with skip 2, frames[2] is printed as #0. Gives an empty string where no backtrace can be
    // had.
    QString call_chain_here(int skip)
    {
#ifdef TMU_HAVE_EXECINFO
        void *frames[64];
        const int n = backtrace(frames, 64);
        char **symbols = backtrace_symbols(frames, n);
        if (!symbols)
            return {};
        QString out;
        for (int i = skip; i < n; ++i)
            out += QStringLiteral("  #%1 %2\n").arg(i - skip).arg(QString::fromLocal8Bit(symbols[i]));
        // backtrace_symbols returns the array and its strings as one block, so this single free
        // releases them all.
        std::free(symbols);
        return out;
#else
        Q_UNUSED(skip);
        return {};
#endif
    }

    // Clang is tested first because it defines __GNUC__ too and would otherwise be reported as
    // gcc.
    QString runtime_field()
    {
#if defined(__clang__)
        return QStringLiteral("clang=%1.%2.%3")
            .arg(__clang_major__)
            .arg(__clang_minor__)
            .arg(__clang_patchlevel__);
#elif defined(__GNUC__)
        return QStringLiteral("gcc=%1.%2.%3").arg(__GNUC__).arg(__GNUC_MINOR__).arg(__GNUC_PATCHLEVEL__);
#elif defined(_MSC_VER)
        return QStringLiteral("msvc=%1").arg(_MSC_FULL_VER);
#else
        return QStringLiteral("c++=%1").arg(__cplusplus);
#endif
    }

    QString platform_field()
    {
        // simplified() reduces each run of white space to one space, which keeps the start record
        // on one line.
        return QStringLiteral("%1 (%2 %3, %4)")
            .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion(),
                QSysInfo::currentCpuArchitecture())
            .simplified();
    }

    qint64 process_id()
    {
        // A static call, so it works before an application object exists; setup_logging allows for
        // that case.
        return QCoreApplication::applicationPid();
    }

} // namespace

QString level_name(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug:
        return QStringLiteral("DEBUG");
    case LogLevel::Info:
        return QStringLiteral("INFO");
    case LogLevel::Warning:
        return QStringLiteral("WARNING");
    case LogLevel::Error:
        return QStringLiteral("ERROR");
    case LogLevel::Critical:
        return QStringLiteral("CRITICAL");
    }
    // Reached only by a number cast to LogLevel that matches no enumerator: 7, if unused, gives
    // LEVEL7. With no default in the switch, compilers can warn when a new level is not handled.
    return QStringLiteral("LEVEL%1").arg(int(level));
}

// Builds one record as time, level, thread and message with two spaces between them. The level is
// padded to 8 characters, the length of CRITICAL, so the thread names start in the same column.
QByteArray format_record(const QDateTime &when, LogLevel level, const QString &thread, const QString &message)
{
    QString text = when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral("  ")
        + level_name(level).leftJustified(8) + QStringLiteral("  ") + thread + QStringLiteral("  ") + message;
    // The three steps must keep this order. Pairs and lone CRs first become LF, then every LF
    // becomes CR LF. Expanding straight away would turn an existing CR LF into CR CR LF.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    text += QStringLiteral("\r\n");
    return text.toUtf8();
}

// Names the thread for a record: MainThread, else the QThread's object name, else the system id.
// The main thread is the one the application object lives in, or the one noted by setup_logging
// while there is no application.
QString current_thread_name()
{
    QThread *current = QThread::currentThread();
    QThread *main = nullptr;
    if (auto *app = QCoreApplication::instance())
        main = app->thread();
    else
        main = g_main_thread.load();
    if (current == main)
        return QStringLiteral("MainThread");
    if (current && !current->objectName().isEmpty())
        return current->objectName();
    // A std::thread::id has no conversion to a number or a string; a stream is the portable way to
    // print it.
    std::ostringstream id;
    id << std::this_thread::get_id();
    return QStringLiteral("Thread-%1").arg(QString::fromStdString(id.str()));
}

// An exception_ptr cannot be inspected directly, so the exception is thrown again and caught here.
// No exception, or one not derived from std::exception, gives an empty string.
QString exception_message(std::exception_ptr error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        // Our own failures carry their user text in what() as UTF-8.
        return QString::fromUtf8(e.what());
    } catch (...) {
        return {};
    }
}

// Gives "type: message" and, if there is one, the call chain below it, ending in a line break in
// each case. A std::runtime_error saying "disk full" starts as "std::runtime_error: disk full"; a
// null error gives "unknown failure".
QString describe_exception(std::exception_ptr error, const QString &call_chain)
{
    QString kind = QStringLiteral("unknown failure");
    QString message;
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            // Through the reference typeid sees the type that was really thrown, not
            // std::exception.
            kind = demangle(typeid(e).name());
            message = QString::fromUtf8(e.what());
        } catch (...) {
#ifdef TMU_HAVE_CXXABI
            // Asks the runtime for the type of the exception being handled, which must happen
            // inside the handler. A thrown int is thus still reported as "int", though it has no
            // message.
            if (const std::type_info *t = abi::__cxa_current_exception_type())
                kind = demangle(t->name());
#endif
        }
    }
    QString out = message.isEmpty() ? kind : kind + QStringLiteral(": ") + message;
    out += QLatin1Char('\n');
    if (!call_chain.isEmpty()) {
        out += QStringLiteral("Call chain (innermost first):\n") + call_chain;
        if (!out.endsWith(QLatin1Char('\n')))
            out += QLatin1Char('\n');
    }
    return out;
}

// ---- Logger -----------------------------------------------------------------------------------

Logger::Logger(const QString &name)
    : name_(name)
{
}

Logger::~Logger() = default;

// Closes the current file before trying the new one, so after a false return the logger writes to
// standard error. Append mode keeps the records of earlier runs. The limits are stored even when
// no file can be opened.
bool Logger::open_file(const QString &logs_dir, qint64 max_bytes, int backup_count)
{
    std::lock_guard lock(mutex_);
    file_.reset();
    path_.clear();
    max_bytes_ = max_bytes;
    backup_count_ = backup_count;
    if (logs_dir.isEmpty() || !QDir().mkpath(logs_dir))
        return false;
    auto file = std::make_unique<QFile>(QDir(logs_dir).filePath(QStringLiteral("tmus.log")));
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    path_ = file->fileName();
    file_ = std::move(file);
    return true;
}

// Also false after a rotation that could not open the file again, so ask each time rather than
// remember the answer.
bool Logger::has_file() const
{
    std::lock_guard lock(mutex_);
    return file_ != nullptr;
}

QString Logger::file_path() const
{
    std::lock_guard lock(mutex_);
    return path_;
}

// Both tests come before the lock, so a record that is too low, or raised by the logger's own work
// on this thread, never waits.
void Logger::log(LogLevel level, const QString &message)
{
    if (int(level) < int(level_.load()) || t_in_logger)
        return;
    std::lock_guard lock(mutex_);
    write_locked(level, message);
}

// Returns false both for a record turned away and for a lock that is taken. A signal handler needs
// this form: the interrupted thread may itself hold the lock and would then wait for ever.
bool Logger::try_log(LogLevel level, const QString &message)
{
    if (int(level) < int(level_.load()) || t_in_logger)
        return false;
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    write_locked(level, message);
    return true;
}

// The records carry their own CR LF: a text-mode stream on Windows would make it CR CR LF.
static void write_stderr(const QByteArray &bytes)
{
#ifdef Q_OS_WIN
    // The static initializer changes the stream mode once, at the first write.
    static const bool binary = (_setmode(_fileno(stderr), _O_BINARY), true);
    (void)binary;
#endif
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

// The caller must hold mutex_. The guard stands first, so warnings from the size query, the
// rotation and the write are all kept out of the logger.
void Logger::write_locked(LogLevel level, const QString &message)
{
    InLogger guard;
    const QByteArray record
        = format_record(QDateTime::currentDateTime(), level, current_thread_name(), message);
    if (!file_) {
        write_stderr(record);
        return;
    }
    // Size on disk, so that other writers of the same file are counted too.
    const qint64 size = QFileInfo(path_).size();
    // Rotates when the record would bring the file to the limit. With a limit of 1000 and 900
    // bytes on disk, a record of 99 bytes is written and one of 100 rotates first. An empty file
    // is never rotated, so a record larger than the limit is still written to it.
    if (size > 0 && size + record.size() >= max_bytes_)
        rotate_locked();
    // Tested again because rotate_locked drops the file when it cannot open it afresh; from then
    // on records go to standard error.
    if (file_) {
        file_->write(record);
        // Hands the bytes to the system at once, so the next size query counts them and a crash
        // right after does not lose them.
        file_->flush();
    }
}

// Needs mutex_ held and a file open. The file is closed first because Windows does not let an open
// one be renamed here.
void Logger::rotate_locked()
{
    file_->close();
    if (backup_count_ > 0) {
        // QFile::rename does not replace an existing file, so the oldest backup goes first and the
        // others move up from the highest number down. With 3 backups: .3 is removed, .2 becomes
        // .3, .1 becomes .2, and the log becomes .1.
        QFile::remove(path_ + QStringLiteral(".%1").arg(backup_count_));
        for (int i = backup_count_ - 1; i >= 1; --i) {
            const QString from = path_ + QStringLiteral(".%1").arg(i);
            if (QFile::exists(from))
                QFile::rename(from, path_ + QStringLiteral(".%1").arg(i + 1));
        }
        QFile::rename(path_, path_ + QStringLiteral(".1"));
    }
    // Without backups (or when the rename failed) start the file afresh.
    const QIODevice::OpenMode mode = QFile::exists(path_) && backup_count_ > 0
        ? QIODevice::WriteOnly | QIODevice::Append
        : QIODevice::WriteOnly | QIODevice::Truncate;
    // After a successful rename the path is free and a new file is created. If the rename failed,
    // the file is still there and append mode keeps its records; with no backups it is emptied.
    if (!file_->open(mode))
        file_.reset();
}

// ---- the program's logger ---------------------------------------------------------------------

namespace {

    // Guards g_set_up. It is separate from the logger's own mutex, so setup_logging can hold it
    // while it writes the first records.
    std::mutex g_setup_mutex;
    bool g_set_up = false;

    // Created at first use, which the language makes safe between threads, so hooks and early
    // callers need no setup before them.
    Logger &program_logger()
    {
        static Logger *logger = [] {
            auto *l = new Logger(QStringLiteral("tmus")); // lives until exit; hooks may log very late
            l->set_level(LogLevel::Warning);
            return l;
        }();
        return *logger;
    }

} // namespace

Logger &get_logger()
{
    return program_logger();
}

// Only the first call takes effect; later ones return the same logger and ignore their arguments.
Logger &setup_logging(const QString &logs_dir, const QString &version)
{
    std::lock_guard lock(g_setup_mutex);
    Logger &logger = program_logger();
    if (g_set_up)
        return logger;
    // Set before the file is opened, so a folder that cannot be used is not tried again and the
    // run logs to standard error.
    g_set_up = true;
    if (!QCoreApplication::instance())
        g_main_thread = QThread::currentThread();
    // Has to come before the start records, which the initial Warning level would drop.
    logger.set_level(LogLevel::Info);
    logger.open_file(logs_dir);
    logger.info(QString(70, QLatin1Char('=')));
    logger.info(QStringLiteral("Norvanta TMU Software %1 starting (pid=%2, %3, platform=%4)")
                    .arg(version)
                    .arg(process_id())
                    .arg(runtime_field(), platform_field()));
    return logger;
}

// ---- global hooks -----------------------------------------------------------------------------

namespace {

    std::terminate_handler g_previous_terminate = nullptr;
    QtMessageHandler g_previous_qt_handler = nullptr;
    // Set by on_terminate and read by on_fatal_signal, so the abort that ends an uncaught
    // exception is not logged as a second failure.
    std::atomic<bool> g_terminating { false };
    std::atomic<bool> g_hooks_installed { false };

    // Logs the failure and then passes on to the handler that was there before. A terminate
    // handler must not return, so abort follows if there was none or if it comes back.
    void on_terminate()
    {
        g_terminating = true;
        if (std::exception_ptr error = std::current_exception()) {
            // The stack is not unwound yet: the chain still shows where the failure came from.
            const QString description = describe_exception(error, call_chain_here(2));
            const QString thread = current_thread_name();
            if (thread == QLatin1String("MainThread"))
                get_logger().error(QStringLiteral("Uncaught exception:\n") + description);
            else
                get_logger().error(
                    QStringLiteral("Uncaught exception in thread '%1':\n").arg(thread) + description);
        } else {
            // No exception is active when, for example, a std::thread is destroyed while still
            // joinable; the call chain is then the only clue.
            get_logger().error(QStringLiteral("Terminated without an active exception:\n")
                + describe_exception(nullptr, call_chain_here(2)));
        }
        if (g_previous_terminate)
            g_previous_terminate();
        std::abort();
    }

    constexpr int k_fatal_signals[] = { SIGSEGV, SIGFPE, SIGILL, SIGABRT,
#ifdef SIGBUS
        SIGBUS
#endif
    };

    // Our own names: strsignal() is not in every C runtime (Windows has none).
    const char *signal_name(int sig)
    {
        switch (sig) {
        case SIGSEGV:
            return "segmentation fault";
        case SIGFPE:
            return "arithmetic exception";
        case SIGILL:
            return "illegal instruction";
        case SIGABRT:
            return "aborted";
#ifdef SIGBUS
        case SIGBUS:
            return "bus error";
#endif
        default:
            return "signal";
        }
    }

#if defined(Q_OS_WIN) && defined(__x86_64__)
    // The C runtime hands a fault to the signal handler without its exception record, so a
    // first-look handler notes where it happened: the faulting module and offset and the call
    // chain, read by unwinding the fault's own context. A fixed buffer: the heap may be broken.
    char g_fault_place[2048];
    // The thread whose fault the buffer describes. It is compared before the text is used, so one
    // thread's signal is not logged with another's place.
    std::atomic<DWORD> g_fault_thread { 0 };
    // Claims the buffer: true while a handler fills it.
    std::atomic<bool> g_fault_writing { false };

    // A vectored handler also sees exceptions that are no crash, such as the one behind each C++
    // throw; only these codes are noted.
    bool is_fault(DWORD code)
    {
        switch (code) {
        case EXCEPTION_ACCESS_VIOLATION:
        case EXCEPTION_IN_PAGE_ERROR:
        case EXCEPTION_ILLEGAL_INSTRUCTION:
        case EXCEPTION_PRIV_INSTRUCTION:
        case EXCEPTION_DATATYPE_MISALIGNMENT:
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
            return true;
        default:
            return false;
        }
    }

    // "Qt6Core.dll+0x152d95", or the bare address outside every module.
    int format_place(char *out, size_t size, DWORD64 pc)
    {
        // The handle is the module's load address, so subtracting it gives an offset that stays
        // the same wherever the module is loaded. The reference count is left alone, so there is
        // nothing to release.
        HMODULE module = nullptr;
        wchar_t path[MAX_PATH];
        if (GetModuleHandleExW(
                GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                reinterpret_cast<LPCWSTR>(pc), &module)
            && module) {
            const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
            // A result of MAX_PATH means the path was cut short; the bare address is given
            // instead.
            if (n > 0 && n < MAX_PATH) {
                const wchar_t *name = path;
                for (const wchar_t *c = path; *c; ++c)
                    if (*c == L'\\' || *c == L'/')
                        name = c + 1;
                char narrow[MAX_PATH];
                size_t i = 0;
                // Copies by hand, with ? for each non-ASCII unit, so no conversion routine or heap
                // is needed during a fault.
                for (; name[i] && i + 1 < sizeof narrow; ++i)
                    narrow[i] = name[i] < 0x80 ? char(name[i]) : '?';
                narrow[i] = '\0';
                return std::snprintf(out, size, "%s+0x%llx", narrow,
                    static_cast<unsigned long long>(pc - reinterpret_cast<DWORD64>(module)));
            }
        }
        return std::snprintf(out, size, "0x%llx", static_cast<unsigned long long>(pc));
    }

    // Only observes: each path returns EXCEPTION_CONTINUE_SEARCH, so the fault goes on to its
    // usual handling and later reaches on_fatal_signal.
    LONG CALLBACK note_fault_place(EXCEPTION_POINTERS *info)
    {
        if (!info || !info->ExceptionRecord || !info->ContextRecord
            || !is_fault(info->ExceptionRecord->ExceptionCode))
            return EXCEPTION_CONTINUE_SEARCH;
        if (g_fault_writing.exchange(true))
            return EXCEPTION_CONTINUE_SEARCH; // another thread is faulting at the same moment
        char *out = g_fault_place;
        size_t left = sizeof g_fault_place;
        // snprintf returns the length it wanted, which can exceed the room. With 10 bytes left and
        // a result of 25, the step is 9 and 1 byte stays for the terminator, so left never reaches
        // 0.
        auto advance = [&](int n) {
            const size_t used = n < 0 ? 0 : std::min(size_t(n), left - 1);
            out += used;
            left -= used;
        };
        // Unwinding overwrites the context, so it works on a copy; the system still needs the
        // original.
        CONTEXT context = *info->ContextRecord;
        advance(std::snprintf(out, left, "Windows exception 0x%08lX at ",
            static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode)));
        advance(format_place(out, left, context.Rip));
        advance(std::snprintf(out, left, "\nCall chain (innermost first):"));
        for (int frame = 0; frame < 32 && context.Rip && left > 64; ++frame) {
            advance(std::snprintf(out, left, "\n  #%d ", frame));
            advance(format_place(out, left, context.Rip));
            DWORD64 image_base = 0;
            PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(context.Rip, &image_base, nullptr);
            if (!function) {
                // A leaf function: the return address is at the top of the stack.
                if (!context.Rsp)
                    break;
                // Does what a return instruction would: takes the caller's address from the stack
                // and moves past its 8 bytes.
                context.Rip = *reinterpret_cast<const DWORD64 *>(context.Rsp);
                context.Rsp += 8;
                continue;
            }
            void *handler_data = nullptr;
            DWORD64 establisher = 0;
            // Steps the copied context to the caller, whose Rip the next round prints; no
            // exception handlers are run.
            RtlVirtualUnwind(UNW_FLAG_NHANDLER, image_base, context.Rip, function, &context, &handler_data,
                &establisher, nullptr);
        }
        // Stored before the claim is released, so a reader that finds the buffer free also finds
        // the thread it belongs to.
        g_fault_thread = GetCurrentThreadId();
        g_fault_writing = false;
        return EXCEPTION_CONTINUE_SEARCH;
    }

    // What the first-look handler noted for a fault on this thread, or "".
    QString fault_place(int sig)
    {
        // SIGABRT is raised by software and has no faulting address to show.
        if ((sig != SIGSEGV && sig != SIGILL && sig != SIGFPE) || g_fault_writing.load()
            || g_fault_thread.load() != GetCurrentThreadId())
            return {};
        return QLatin1Char('\n') + QString::fromLatin1(g_fault_place);
    }

    void install_fault_place_handler()
    {
        AddVectoredExceptionHandler(0, note_fault_place);
    }
#else
    QString fault_place(int)
    {
        return {};
    }

    void install_fault_place_handler() { }
#endif

    extern "C" void on_fatal_signal(int sig)
    {
        // Restored first, so a second signal of this kind during logging, and the raise below, end
        // the process instead of coming back here.
        std::signal(sig, SIG_DFL);
        // Best effort: the process is going down and the state may be broken; an abort after a logged
        // uncaught exception is already on record. try_log never waits on a lock held by the crash.
        if (!(sig == SIGABRT && g_terminating.load()))
            get_logger().try_log(LogLevel::Critical,
                QStringLiteral("Fatal signal %1 (%2)").arg(sig).arg(QLatin1String(signal_name(sig)))
                    + fault_place(sig));
        // Raised again so that the process ends by the original signal and its parent sees the
        // true cause.
        std::raise(sig);
    }

    // Logs a Qt message and passes it on. Qt's critical is logged as ERROR, one step lower than
    // its name, which leaves CRITICAL for fatal messages.
    void on_qt_message(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        LogLevel level = LogLevel::Debug;
        switch (type) {
        case QtDebugMsg:
            level = LogLevel::Debug;
            break;
        case QtInfoMsg:
            level = LogLevel::Info;
            break;
        case QtWarningMsg:
            level = LogLevel::Warning;
            break;
        case QtCriticalMsg:
            level = LogLevel::Error;
            break;
        case QtFatalMsg:
            level = LogLevel::Critical;
            break;
        }
        // Without a log file the logger would print to standard error, where the message usually
        // goes below anyway, and it would appear twice.
        if (!t_in_logger && get_logger().has_file())
            get_logger().log(level, message);
        if (g_previous_qt_handler) {
            g_previous_qt_handler(type, context, message);
        } else {
            const QByteArray text = qFormatLogMessage(type, context, message).toLocal8Bit() + '\n';
            write_stderr(text);
        }
    }

} // namespace

void install_global_hooks()
{
    // A second installation would save these hooks as their own predecessors, and each would then
    // call itself without end.
    if (g_hooks_installed.exchange(true))
        return;
    g_previous_terminate = std::set_terminate(on_terminate);
    install_fault_place_handler();
    for (int sig : k_fatal_signals)
        std::signal(sig, on_fatal_signal);
    // SIGINT keeps its default handling: an interrupt is not a failure.
    g_previous_qt_handler = qInstallMessageHandler(on_qt_message);
}

} // namespace tmu
