#include "pg_cluster.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUrl>

#include <csignal>
#include <unistd.h>

namespace {
const QString kBin = QStringLiteral("/usr/lib/postgresql/15/bin");
const QString kSuperuser = QStringLiteral("tmu_test");
}

PgCluster::PgCluster()
    // Short: the socket's path must fit the system's limit of about a hundred bytes.
    : dir_(QStringLiteral("/tmp/tmu-pg-XXXXXX"))
{
    if (geteuid() == 0)
        user_ = QStringLiteral("nobody");
}

PgCluster::~PgCluster()
{
    stop();
}

bool PgCluster::available()
{
    return QFile::exists(kBin + QStringLiteral("/initdb"));
}

bool PgCluster::run(const QString &program, const QStringList &args, QString *why) const
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (user_.isEmpty()) {
        p.start(kBin + QLatin1Char('/') + program, args);
    } else {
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
    if (!QFile::exists(d + QStringLiteral("/data/PG_VERSION"))
        && !run(QStringLiteral("initdb"),
            { QStringLiteral("-D"), d + QStringLiteral("/data"), QStringLiteral("-U"), kSuperuser,
                QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                QStringLiteral("--no-sync") },
            why))
        return false;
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
}

void PgCluster::stop()
{
    if (!running_)
        return;
    running_ = false;
    run(QStringLiteral("pg_ctl"),
        { QStringLiteral("-D"), dir_.path() + QStringLiteral("/data"), QStringLiteral("-m"),
            QStringLiteral("immediate"), QStringLiteral("stop") },
        nullptr);
}

void PgCluster::kill_hard()
{
    if (!running_)
        return;
    running_ = false;
    QFile pid_file(dir_.path() + QStringLiteral("/data/postmaster.pid"));
    if (!pid_file.open(QIODevice::ReadOnly))
        return;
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
}

QString PgCluster::address(const QString &db) const
{
    return QStringLiteral("postgresql://%1@/%2?host=%3")
        .arg(kSuperuser, db, QString::fromLatin1(QUrl::toPercentEncoding(dir_.path())));
}

bool PgCluster::ask_password_of(const QString &role)
{
    // The first line that fits a connection decides: this one goes before the trusting ones.
    QFile hba(dir_.path() + QStringLiteral("/data/pg_hba.conf"));
    if (!hba.open(QIODevice::ReadWrite))
        return false;
    const QByteArray rest = hba.readAll();
    hba.seek(0);
    hba.write("local all " + role.toUtf8() + " scram-sha-256\n" + rest);
    hba.close();
    return run(QStringLiteral("pg_ctl"),
        { QStringLiteral("-D"), dir_.path() + QStringLiteral("/data"), QStringLiteral("reload") }, nullptr);
}

bool PgCluster::sql(const QString &statement, const QString &db) const
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(kBin + QStringLiteral("/psql"),
        { QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
            QStringLiteral("-d"), address(db), QStringLiteral("-c"), statement });
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
