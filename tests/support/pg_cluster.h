#pragma once

#include <QString>
#include <QTemporaryDir>

// A throwaway database cluster for the team tests: initdb into a temporary folder, listening only
// on a Unix socket in that folder, stopped when the object goes (also when a test failed).
// As root it runs as an unprivileged user, since the server refuses to run as root.
class PgCluster {
public:
    PgCluster();
    ~PgCluster();
    PgCluster(const PgCluster &) = delete;
    PgCluster &operator=(const PgCluster &) = delete;

    // Whether this machine has the server programs; tests skip or fail (under CI) without them.
    static bool available();
    // Whether the server syncs its writes to disk as a production server does (benchmarks); off
    // unless set before start(), since the tests need no durability and run faster without it.
    void set_durable(bool durable) { durable_ = durable; }
    // Starts the cluster; on failure returns false and says why in *why.
    bool start(QString *why);
    void stop();
    // Kills the server and its processes at once, as a crash would; start() brings it back.
    void kill_hard();
    // A postgresql:// address of database DB on the cluster, as its superuser.
    QString address(const QString &db = QStringLiteral("postgres")) const;
    // Runs psql's -c text as the superuser; for setting up states the program itself never makes.
    bool sql(const QString &statement, const QString &db = QStringLiteral("postgres")) const;
    // From now on the server asks login `role` for its password (scram-sha-256) while every other
    // login stays trusted; for the password prompts of the team screens.
    bool ask_password_of(const QString &role);

private:
    bool run(const QString &program, const QStringList &args, QString *why) const;
    QTemporaryDir dir_;
    QString user_; // the account the server runs as, when the tests run as root
    bool running_ = false;
    bool durable_ = false;
};

// In a QTest slot: a started cluster, or skip (fail under CI) when the machine has no server.
#define PG_CLUSTER_REQUIRE(cluster)                                                                          \
    do {                                                                                                     \
        if (!PgCluster::available()) {                                                                       \
            if (qEnvironmentVariableIsSet("CI"))                                                             \
                QFAIL("the PostgreSQL server programs are missing; scripts/setup installs them");            \
            QSKIP("team tests skipped: no PostgreSQL server programs on this machine");                      \
        }                                                                                                    \
        QString why_;                                                                                        \
        QVERIFY2((cluster).start(&why_), qPrintable(why_));                                                  \
    } while (false)
