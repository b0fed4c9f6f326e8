#pragma once

#include <QString>

#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>

class QDateTime;
class QFile;

namespace tmu {

enum class LogLevel { Debug = 10, Info = 20, Warning = 30, Error = 40, Critical = 50 };

// "INFO", "WARNING", ...
QString level_name(LogLevel level);

// One record as it goes into the file: "2025-03-07 14:05:09  INFO      MainThread  text" with every
// line break (also inside the message) written as CR LF, ending with one.
QByteArray format_record(
    const QDateTime &when, LogLevel level, const QString &thread, const QString &message);

// Name of the calling thread: "MainThread" on the interface thread, the QThread's object name, or
// "Thread-<id>" for an unnamed one.
QString current_thread_name();

// Multi-line description of a failure: "<kind>: <message>", then the call chain when the platform
// can give one, ending with a line break.
QString describe_exception(std::exception_ptr error, const QString &call_chain = QString());

// The failure's own message text ("" for a failure that carries none).
QString exception_message(std::exception_ptr error);

// A named logger with an optional rotating file. Writes are serialised; each record goes out whole.
// Failures to write are swallowed: nothing in the program reacts to them.
class Logger {
public:
    static constexpr qint64 default_max_bytes = 1000000;
    static constexpr int default_backup_count = 3;

    explicit Logger(const QString &name);
    ~Logger();
    Logger(const Logger &) = delete;
    Logger &operator=(const Logger &) = delete;

    const QString &name() const { return name_; }

    // Opens "<logs_dir>/tmus.log" for appending, creating the folder with its parents.
    // Returns false (and keeps logging to the standard error stream) when that is not possible.
    bool open_file(const QString &logs_dir, qint64 max_bytes = default_max_bytes,
        int backup_count = default_backup_count);
    bool has_file() const;
    QString file_path() const;

    // Records below this level are dropped. INFO for the program's logger.
    void set_level(LogLevel level) { level_ = level; }
    LogLevel level() const { return level_.load(); }

    void log(LogLevel level, const QString &message);
    void debug(const QString &message) { log(LogLevel::Debug, message); }
    void info(const QString &message) { log(LogLevel::Info, message); }
    void warning(const QString &message) { log(LogLevel::Warning, message); }
    void error(const QString &message) { log(LogLevel::Error, message); }
    void critical(const QString &message) { log(LogLevel::Critical, message); }

    // For the fatal-signal path only: writes if the lock is free, never waits.
    bool try_log(LogLevel level, const QString &message);

private:
    void write_locked(LogLevel level, const QString &message);
    void rotate_locked();

    QString name_;
    std::atomic<LogLevel> level_ { LogLevel::Info };
    mutable std::mutex mutex_;
    std::unique_ptr<QFile> file_;
    QString path_;
    qint64 max_bytes_ = default_max_bytes;
    int backup_count_ = default_backup_count;
};

// Sets up the program's logger "tmus" once per process: "<logs_dir>/tmus.log", INFO and above,
// rotating into tmus.log.1 to .3, then writes the run separator and the start line. Later calls
// return the same logger and do nothing else. Never fails: without a writable folder the records
// go to the standard error stream.
Logger &setup_logging(const QString &logs_dir, const QString &version = QString());

// The logger set up by setup_logging, or before that the same logger without a file (warnings and
// errors to the standard error stream only).
Logger &get_logger();

// Logs failures that end a thread (uncaught exceptions via std::terminate), fatal signals and
// Qt's warnings, then lets the process end as it would have without them. Idempotent.
void install_global_hooks();

} // namespace tmu
