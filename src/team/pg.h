#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

// The few pieces of libpq the program uses, owned: a connection closes and a result is freed
// when it goes out of scope, also when an exception passes.
struct pg_conn;
struct pg_result;

namespace tmu::team {

// A refusal from the server or the address, in words for the engineer; never carries a password.
class TeamError : public std::runtime_error {
public:
    explicit TeamError(const QString &text);
    QString text() const { return text_; }

private:
    QString text_;
};

// The address as it may be shown or logged: the password, in the user part or as a parameter,
// taken out.
QString shown_address(const QString &address);

// The connection is gone (the server stopped, the network dropped): the statement's outcome may
// be unknown, and the connection must be opened again.
class ConnectionLost : public TeamError {
public:
    using TeamError::TeamError;
};

// The server asks for a password and none was found (neither given nor in libpq's password file).
class PasswordNeeded : public TeamError {
public:
    using TeamError::TeamError;
};

class PgResult {
public:
    explicit PgResult(pg_result *r);
    int rows() const;
    bool is_null(int row, int col) const;
    QString text(int row, int col) const;
    QByteArray bytes(int row, int col) const;
    int length(int row, int col) const;

private:
    struct Free {
        void operator()(pg_result *r) const;
    };
    std::unique_ptr<pg_result, Free> r_;
};

class PgConnection {
public:
    // Connects to a postgresql:// address. Every value is passed to libpq as a keyword and its
    // value, never glued into a connection string; an address without a timeout gets one.
    // A password given here (typed by the engineer) goes to libpq beside the address, for this
    // connection only.
    static PgConnection open(const QString &address, const QString &password = {});

    // One statement; every value is a bound parameter, sent as text. Throws TeamError on failure.
    PgResult exec(const char *sql, const QStringList &params = {}) const;
    // Several statements without parameters (migrations), in one round trip.
    void exec_script(const char *sql) const;

    // Whether the connection still stands.
    bool ok() const;
    // How far the connection is protected: Plain (no TLS), Encrypted (TLS, the server's
    // certificate not checked), CaVerified (signed by a trusted root, the host name not checked),
    // Verified (signed by a trusted root and made out to the host the address names).
    enum class Tls { Plain, Encrypted, CaVerified, Verified };
    Tls tls_state() const;
    // The connection goes through a Unix-domain socket on this computer: no network carries it.
    bool over_local_socket() const;
    // Where the connection went, as libpq looks it up in its password file: the host (a socket
    // folder other than libpq's default by its path, else "localhost"), the port, the database and
    // the login.
    struct PasswordKey {
        QString host, port, database, user;
    };
    PasswordKey password_key() const;
    // The socket to wait on for notifications.
    int socket() const;
    // Waits up to ms milliseconds for the server to send something; true when it did.
    bool wait_readable(int ms) const;
    // Reads what the server sent and returns the payloads of the notifications on channel that
    // arrived; throws ConnectionLost when the connection is gone.
    QStringList take_notifications(const char *channel) const;

private:
    struct Finish {
        void operator()(pg_conn *c) const;
    };
    explicit PgConnection(pg_conn *c);
    std::unique_ptr<pg_conn, Finish> c_;
};

// Runs f between BEGIN and COMMIT: all of its statements or none. A failure rolls back and goes
// on; a lost connection goes on as it is (the server has rolled back already).
template <class F> auto in_transaction(const PgConnection &c, F &&f)
{
    c.exec_script("BEGIN");
    try {
        auto result = f();
        c.exec_script("COMMIT");
        return result;
    } catch (const ConnectionLost &) {
        throw;
    } catch (...) {
        try {
            c.exec_script("ROLLBACK");
        } catch (const TeamError &) {
        }
        throw;
    }
}

} // namespace tmu::team
