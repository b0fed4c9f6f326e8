#pragma once

#include <QString>
#include <QTemporaryDir>

// A throwaway database cluster for the team tests: initdb into a temporary folder, listening only
// on a Unix socket in that folder, stopped when the object goes (also when a test failed).
// As root it runs as an unprivileged user, since the server refuses to run as root.
//
// Where the tests cannot start a server themselves (the Windows build under Wine), the cluster is
// one started outside, on 127.0.0.1 with TLS (scripts/windows/test does that), named by
// TMU_TEST_PG_PORT, TMU_TEST_PG_CA (the root certificate that signed the server's) and
// TMU_TEST_PG_OTHER_CA (a root certificate that did not); its superuser is trusted over TLS.
// Such a cluster cannot be stopped or killed from the test.
class PgCluster {
public:
    PgCluster();
    ~PgCluster();
    PgCluster(const PgCluster &) = delete;
    PgCluster &operator=(const PgCluster &) = delete;

    // Whether this machine has the server programs (or a cluster started outside); tests skip or
    // fail (under CI) without them, saying why with missing().
    static bool available();
    static QString missing();
    // Whether the server syncs its writes to disk as a production server does (benchmarks); off
    // unless set before start(), since the tests need no durability and run faster without it.
    void set_durable(bool durable) { durable_ = durable; }
    // Starts the cluster; on failure returns false and says why in *why.
    bool start(QString *why);
    void stop();
    // Kills the server and its processes at once, as a crash would; start() brings it back.
    void kill_hard();
    // A postgresql:// address of database DB on the cluster, as its superuser; over TCP it asks for
    // verify-full against the cluster's root certificate, or takes the given query instead.
    QString address(const QString &db = QStringLiteral("postgres"), const QString &query = {}) const;
    // Whether this is a cluster started outside over TLS, and its root certificates (percent-encoded,
    // ready for an address); empty for the Unix socket cluster.
    bool external() const { return !port_.isEmpty(); }
    QString ca_file() const;
    QString other_ca_file() const;
    // Runs SQL text as the superuser; for setting up states the program itself never makes.
    bool sql(const QString &statement, const QString &db = QStringLiteral("postgres")) const;
    // From now on the server asks login `role` for its password (scram-sha-256) while every other
    // login stays trusted; for the password prompts of the team screens.
    bool ask_password_of(const QString &role);
    // A login role in group (and with password, when given), made once: roles are the
    // cluster's, shared by every database and, on a cluster started outside, by every test program.
    bool login_role(const QString &name, const QString &group, const QString &password = {}) const;

private:
    bool run(const QString &program, const QStringList &args, QString *why) const;
    QTemporaryDir dir_;
    QString user_; // the account the server runs as, when the tests run as root
    QString port_; // of the cluster started outside
    bool running_ = false;
    bool durable_ = false;
};

// In a QTest slot: skip where the server runs outside the test and cannot be stopped from it.
#define PG_CLUSTER_REQUIRE_OWN(cluster)                                                                      \
    do {                                                                                                     \
        if ((cluster).external())                                                                            \
            QSKIP("the server runs outside this test, which cannot stop or restart it");                     \
    } while (false)

// In a QTest slot: a started cluster, or skip (fail under CI) when the machine has no server.
#define PG_CLUSTER_REQUIRE(cluster)                                                                          \
    do {                                                                                                     \
        if (!PgCluster::available()) {                                                                       \
            if (qEnvironmentVariableIsSet("CI"))                                                             \
                QFAIL(qPrintable(PgCluster::missing()));                                                     \
            QSKIP(qPrintable(QStringLiteral("team tests skipped: ") + PgCluster::missing()));                \
        }                                                                                                    \
        QString why_;                                                                                        \
        QVERIFY2((cluster).start(&why_), qPrintable(why_));                                                  \
    } while (false)
