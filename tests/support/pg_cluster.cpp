/*
 * Gives tests a PostgreSQL server in one of two forms, chosen by whether port_ is empty: a private
 * one built in dir_ with initdb and pg_ctl, or one already listening that is only connected to.
 * start() sets running_ once the server answers; stop() and kill_hard() clear it and do nothing
 * when it is unset. Both leave the data folder in place, so a later start() resumes with the same
 * databases. Server programs go through run(), which switches account when needed, while SQL goes
 * through sql() over an address() connection.
 */
#include "pg_cluster.h"

#include "team/pg.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUrl>

#ifndef _WIN32
#include <csignal>
#include <unistd.h>
#endif

namespace {
const QString kBin = QStringLiteral("/usr/lib/postgresql/15/bin");
// Passed to initdb and repeated in address(), so the role that owns the cluster is the one that
// connects.
const QString kSuperuser = QStringLiteral("tmu_test");

// Percent-encoding lets a path stand inside an address's query: "/a b" becomes "%2Fa%20b". The
// result is plain ASCII, so fromLatin1 loses nothing.
QString encoded_env(const char *name)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(qEnvironmentVariable(name)));
}
}

PgCluster::PgCluster()
    // Short: the socket's path must fit the system's limit of about a hundred bytes.
    : dir_(QStringLiteral("/tmp/tmu-pg-XXXXXX"))
    , port_(qEnvironmentVariable("TMU_TEST_PG_PORT"))
{
#ifndef _WIN32
    // user_ stays empty for an ordinary account; run() and start() take that as "no switch
    // needed".
    if (geteuid() == 0)
        user_ = QStringLiteral("nobody");
#endif
}

PgCluster::~PgCluster()
{
    // The body runs before the members are destroyed, so the server is down before dir_ removes
    // its folder.
    stop();
}

bool PgCluster::available()
{
    if (qEnvironmentVariableIsSet("TMU_TEST_PG_PORT"))
        return true;
#ifdef _WIN32
    return false;
#else
    return QFile::exists(kBin + QStringLiteral("/initdb"));
#endif
}

QString PgCluster::missing()
{
#ifdef _WIN32
    return QStringLiteral("no database cluster named by TMU_TEST_PG_PORT; scripts/windows/test starts one");
#else
    return QStringLiteral("the PostgreSQL server programs are missing; scripts/setup installs them");
#endif
}

QString PgCluster::ca_file() const
{
    return external() ? encoded_env("TMU_TEST_PG_CA") : QString();
}

QString PgCluster::other_ca_file() const
{
    return external() ? encoded_env("TMU_TEST_PG_OTHER_CA") : QString();
}

// Succeeds only on a normal exit with code 0 within 60 seconds. Merged channels put the program's
// error output into *why, which may be null.
bool PgCluster::run(const QString &program, const QStringList &args, QString *why) const
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (user_.isEmpty()) {
        p.start(kBin + QLatin1Char('/') + program, args);
    } else {
        // The "--" ends runuser's own options, so flags such as -D reach the server program.
        p.start(QStringLiteral("runuser"),
            QStringList {
                QStringLiteral("-u"), user_, QStringLiteral("--"), kBin + QLatin1Char('/') + program }
                + args);
    }
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (why)
            *why = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAll());
        return false;
    }
    return true;
}

bool PgCluster::start(QString *why)
{
    if (running_)
        return true;
    if (external()) {
        // Started outside: only whether it answers.
        try {
            tmu::team::PgConnection::open(address()).exec("SELECT 1");
        } catch (const tmu::team::TeamError &e) {
            *why = e.text();
            return false;
        }
        running_ = true;
        return true;
    }
#ifdef _WIN32
    *why = missing();
    return false;
#else
    if (!dir_.isValid()) {
        *why = QStringLiteral("no temporary folder");
        return false;
    }
    const QString d = dir_.path();
    if (!user_.isEmpty()) {
        // The server's account owns the folder; the socket inside stays reachable for root.
        QProcess chown;
        chown.start(QStringLiteral("chown"), { user_, d });
        if (!chown.waitForFinished(10000) || chown.exitCode() != 0) {
            *why = QStringLiteral("could not give %1 to %2").arg(d, user_);
            return false;
        }
    }
    // PG_VERSION marks a folder that initdb has already filled. After stop() or kill_hard() this
    // step is skipped, because initdb refuses a folder that is not empty.
    if (!QFile::exists(d + QStringLiteral("/data/PG_VERSION"))
        && !run(QStringLiteral("initdb"),
            { QStringLiteral("-D"), d + QStringLiteral("/data"), QStringLiteral("-U"), kSuperuser,
                QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                QStringLiteral("--no-sync") },
            why))
        return false;
    // -w waits until the server accepts connections, so tests can connect as soon as this returns.
    // The empty listen_addresses turns TCP off and -k puts the socket in the folder that address()
    // names as host.
    if (!run(QStringLiteral("pg_ctl"),
            { QStringLiteral("-D"), d + QStringLiteral("/data"), QStringLiteral("-l"),
                d + QStringLiteral("/log"), QStringLiteral("-w"), QStringLiteral("-o"),
                QStringLiteral("-c listen_addresses='' %1-k ")
                        .arg(durable_ ? QString() : QStringLiteral("-c fsync=off "))
                    + d,
                QStringLiteral("start") },
            why))
        return false;
    running_ = true;
    return true;
#endif
}

void PgCluster::stop()
{
    if (!running_)
        return;
    running_ = false;
    if (external())
        return;
    // Immediate mode skips the shutdown checkpoint, so the next start() goes through crash
    // recovery.
    run(QStringLiteral("pg_ctl"),
        { QStringLiteral("-D"), dir_.path() + QStringLiteral("/data"), QStringLiteral("-m"),
            QStringLiteral("immediate"), QStringLiteral("stop") },
        nullptr);
}

// Signal 0 only tests whether the process exists, and pgrep exits with 0 while it finds children.
// The wait is bounded: 200 rounds with 20 ms pauses, about 4 seconds plus the time pgrep takes.
void PgCluster::kill_hard()
{
    if (!running_)
        return;
    running_ = false;
#ifndef _WIN32
    if (external())
        return;
    QFile pid_file(dir_.path() + QStringLiteral("/data/postmaster.pid"));
    if (!pid_file.open(QIODevice::ReadOnly))
        return;
    // The first line holds the postmaster's process id. Text that is no number gives 0, which must
    // not reach kill(): zero and negative values address process groups.
    const pid_t pid = pid_t(pid_file.readLine().trimmed().toLong());
    if (pid <= 0)
        return;
    // The backends first, so none goes on writing after the postmaster is gone.
    QProcess::execute(
        QStringLiteral("pkill"), { QStringLiteral("-KILL"), QStringLiteral("-P"), QString::number(pid) });
    ::kill(pid, SIGKILL);
    // Gone, and its shared memory with it, before a start may take the folder again.
    for (int i = 0; i < 200
         && (::kill(pid, 0) == 0
             || QProcess::execute(QStringLiteral("pgrep"), { QStringLiteral("-P"), QString::number(pid) })
                 == 0);
         ++i)
        ::usleep(20000);
#endif
}

QString PgCluster::address(const QString &db, const QString &query) const
{
    if (external())
        return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3?%4")
            .arg(kSuperuser, port_, db,
                query.isEmpty() ? QStringLiteral("sslmode=verify-full&sslrootcert=") + ca_file() : query);
    return QStringLiteral("postgresql://%1@/%2?host=%3%4")
        .arg(kSuperuser, db, QString::fromLatin1(QUrl::toPercentEncoding(dir_.path())),
            query.isEmpty() ? QString() : QLatin1Char('&') + query);
}

bool PgCluster::login_role(const QString &name, const QString &group, const QString &password) const
{
    // Names and passwords are the tests' own: plain words, no quotes.
    QString statement = QStringLiteral("DO $$BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = '%1') "
                                       "THEN CREATE ROLE %1 LOGIN; END IF; END$$; GRANT %2 TO %1;")
                            .arg(name, group);
    // Runs for an existing role too, so the latest password given wins.
    if (!password.isEmpty())
        statement += QStringLiteral("ALTER ROLE %1 PASSWORD '%2';").arg(name, password);
    return sql(statement);
}

bool PgCluster::ask_password_of(const QString &role)
{
    // The cluster started outside asks members of tmu_scram for their password over TLS.
    if (external())
        return sql(
            QStringLiteral("DO $$BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'tmu_scram') "
                           "THEN CREATE ROLE tmu_scram NOLOGIN; END IF; END$$; GRANT tmu_scram TO %1")
                .arg(role));
    // The first line that fits a connection decides: this one goes before the trusting ones.
    QFile hba(dir_.path() + QStringLiteral("/data/pg_hba.conf"));
    if (!hba.open(QIODevice::ReadWrite))
        return false;
    // The old rules are read first and written back behind the new line. The file only grows, so
    // no stale tail is left to truncate.
    const QByteArray rest = hba.readAll();
    hba.seek(0);
    hba.write("local all " + role.toUtf8() + " scram-sha-256\n" + rest);
    hba.close();
    // A running server applies the changed rules only after a reload, and only to new connections.
    return run(QStringLiteral("pg_ctl"),
        { QStringLiteral("-D"), dir_.path() + QStringLiteral("/data"), QStringLiteral("reload") }, nullptr);
}

// A TeamError becomes a logged warning and false, so callers must check the result.
bool PgCluster::sql(const QString &statement, const QString &db) const
{
    // Through libpq, as the program connects: the Windows build has no psql to run.
    try {
        tmu::team::PgConnection::open(address(db)).exec_script(statement.toUtf8().constData());
        return true;
    } catch (const tmu::team::TeamError &e) {
        qWarning("%s", qPrintable(e.text()));
        return false;
    }
}
