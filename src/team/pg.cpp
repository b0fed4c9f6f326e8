/*
 * Wraps libpq connections and results in owning objects and turns its failures into exceptions.
 * PgConnection::open checks the address, fills in defaults and connects; exec and exec_script then
 * run statements, with checked sorting good results from refusals and lost connections. Messages
 * about an address use shown_address instead of the raw text. For notifications, a caller can wait
 * with wait_readable and collect them with take_notifications, while password_key describes the
 * login for the password file.
 */
#include "pg.h"

#include "team_address.h"

#include <QUrl>
#include <QUrlQuery>

#include <QFileInfo>

#include <libpq-fe.h>
#if __has_include(<pg_config_manual.h>)
#include <pg_config_manual.h> // the socket folder libpq uses when an address names no host
#endif
#ifndef DEFAULT_PGSOCKET_DIR
#define DEFAULT_PGSOCKET_DIR ""
#endif

#include <algorithm>

#ifdef _WIN32
#include <winsock2.h>

#include <QCoreApplication>
#include <QDir>
#else
#include <poll.h>
#endif

namespace tmu::team {

TeamError::TeamError(const QString &text)
    : std::runtime_error(text.toStdString())
    , text_(text)
{
}

// Takes the password out of both places a URL can carry one, the user part and the query. An
// address that does not parse is replaced by a fixed text, since there are no parts to strip it
// from.
QString shown_address(const QString &address)
{
    QUrl url(address);
    if (!url.isValid())
        return QStringLiteral("(an address that could not be read)");
    url.setPassword(QString());
    QUrlQuery query(url);
    query.removeAllQueryItems(QStringLiteral("password"));
    url.setQuery(query);
    return url.toString();
}

// libpq allocated the result, so it has to go back through PQclear rather than delete.
void PgResult::Free::operator()(pg_result *r) const
{
    PQclear(r);
}
PgResult::PgResult(pg_result *r)
    : r_(r)
{
}
int PgResult::rows() const
{
    return PQntuples(r_.get());
}
// The bytes are copied and so outlive the result. An SQL NULL and an empty value both come out
// empty; is_null tells them apart.
QByteArray PgResult::bytes(int row, int col) const
{
    return QByteArray(PQgetvalue(r_.get(), row, col), PQgetlength(r_.get(), row, col));
}
int PgResult::length(int row, int col) const
{
    return PQgetlength(r_.get(), row, col);
}
bool PgResult::is_null(int row, int col) const
{
    return PQgetisnull(r_.get(), row, col) != 0;
}
QString PgResult::text(int row, int col) const
{
    return QString::fromUtf8(PQgetvalue(r_.get(), row, col), PQgetlength(r_.get(), row, col));
}

// Needed after a failed attempt too: libpq hands back a connection object that still has to be
// finished.
void PgConnection::Finish::operator()(pg_conn *c) const
{
    PQfinish(c);
}
PgConnection::PgConnection(pg_conn *c)
    : c_(c)
{
}

namespace {
    // libpq's own words, first line, without the trailing line break.
    QString server_words(const char *message)
    {
        // Only whitespace at the ends is removed, so line breaks inside the message stay. A null
        // or blank message gives the fixed text.
        QString s = QString::fromUtf8(message).trimmed();
        return s.isEmpty() ? QStringLiteral("no reason given") : s;
    }
}

// Address checks come first and throw before any connection is attempted: scheme, embedded
// password, syntax, sslmode, then the root certificate file. The scheme is tested here because
// PQconninfoParse would also accept the "host=... port=..." form. An empty password means none was
// given.
PgConnection PgConnection::open(const QString &address, const QString &password)
{
    const QString shown = shown_address(address);
    if (!address.startsWith(QLatin1String("postgresql://"))
        && !address.startsWith(QLatin1String("postgres://")))
        throw TeamError(QStringLiteral("The server address %1 is not a postgresql:// address.").arg(shown));
    // A password in an address lands in shell histories, process lists and recent files: the
    // engineer's password comes from libpq's password file or is typed when asked.
    if (address_holds_password(address))
        throw TeamError(
            QStringLiteral("The server address %1 holds a password, which the program never takes "
                           "from an address. %2")
                .arg(shown, where_passwords_go_text()));
    // On failure the parser returns null and may set parse_error, which the caller must free; when
    // it stays null, memory ran out.
    char *parse_error = nullptr;
    const QByteArray utf8 = address.toUtf8();
    PQconninfoOption *options = PQconninfoParse(utf8.constData(), &parse_error);
    if (!options) {
        const QString why = parse_error ? server_words(parse_error) : QStringLiteral("out of memory");
        PQfreemem(parse_error);
        throw TeamError(QStringLiteral("The server address %1 could not be read: %2").arg(shown, why));
    }
    // The names and values are copied because the option array is freed right after the loop. The
    // parser fills in only what the address states, so settings from environment variables do not
    // show up here.
    std::vector<QByteArray> keys, values;
    bool has_timeout = false;
    QByteArray sslmode, rootcert;
    for (PQconninfoOption *o = options; o->keyword; ++o) {
        if (!o->val)
            continue;
        keys.emplace_back(o->keyword);
        values.emplace_back(o->val);
        has_timeout = has_timeout || qstrcmp(o->keyword, "connect_timeout") == 0;
        if (qstrcmp(o->keyword, "sslmode") == 0)
            sslmode = o->val;
        if (qstrcmp(o->keyword, "sslrootcert") == 0)
            rootcert = o->val;
    }
    PQconninfoFree(options);
    // libpq tells these only once connecting, in its own shorthand.
    static const QList<QByteArray> k_modes { "disable", "allow", "prefer", "require", "verify-ca",
        "verify-full" };
    if (!sslmode.isEmpty() && !k_modes.contains(sslmode))
        throw TeamError(QStringLiteral("The server address %1 asks for sslmode \"%2\", which is not one of "
                                       "disable, allow, prefer, require, verify-ca, verify-full.")
                            .arg(shown, QString::fromUtf8(sslmode)));
    // "system" selects the system's own certificate store instead of a file, so no file is looked
    // for then.
    if ((sslmode == "verify-ca" || sslmode == "verify-full") && !rootcert.isEmpty() && rootcert != "system"
        && !QFileInfo(QString::fromLocal8Bit(rootcert)).isFile())
        throw TeamError(QStringLiteral("The root certificate file %1 that the server address %2 names "
                                       "(sslrootcert) does not exist, so the server cannot be verified; "
                                       "nothing was sent to it.")
                            .arg(QString::fromLocal8Bit(rootcert), shown));
    // A server that does not answer is said within seconds, not after the system's minutes.
    if (!has_timeout) {
        keys.emplace_back("connect_timeout");
        values.emplace_back("5");
    }
    // A connection whose network went away is noticed within half a minute, not hours.
    const auto given = [&](const char *key) {
        return std::any_of(keys.begin(), keys.end(), [&](const QByteArray &k) { return k == key; });
    };
    // After 10 idle seconds come 3 probes 5 seconds apart: 10 + 3 * 5 = 25 seconds until a dead
    // connection is noticed. Each setting is added only if the address does not give it.
    for (const auto &[key, value] : { std::pair { "keepalives_idle", "10" },
             std::pair { "keepalives_interval", "5" }, std::pair { "keepalives_count", "3" } })
        if (!given(key)) {
            keys.emplace_back(key);
            values.emplace_back(value);
        }
    // libpq keeps the last value of a repeated keyword, so this overrides an encoding in the
    // address. The text conversions for statements and results rely on UTF-8.
    keys.emplace_back("client_encoding");
    values.emplace_back("UTF8");
    // Leaving the keyword out lets libpq look in its password file.
    if (!password.isEmpty()) {
        keys.emplace_back("password");
        values.emplace_back(password.toUtf8());
    }
    // These arrays only borrow pointers, so keys and values must stay alive and unchanged until
    // PQconnectdbParams returns. libpq finds the end of the arrays by the null entry.
    std::vector<const char *> k, v;
    for (size_t i = 0; i < keys.size(); ++i) {
        k.push_back(keys[i].constData());
        v.push_back(values[i].constData());
    }
    k.push_back(nullptr);
    v.push_back(nullptr);
#ifdef _WIN32
    // libpq's system-wide settings folder is the path its build was configured with, which Windows
    // resolves on the current drive, where any user may create it: look beside the program instead.
    if (!qEnvironmentVariableIsSet("PGSYSCONFDIR") && QCoreApplication::instance())
        qputenv(
            "PGSYSCONFDIR", QDir::toNativeSeparators(QCoreApplication::applicationDirPath()).toLocal8Bit());
#endif
    // The object takes ownership at once, so the throws below also release the connection. The
    // final 0 keeps libpq from expanding a database name that looks like a connection string.
    PgConnection c(PQconnectdbParams(k.data(), v.data(), 0));
    if (!c.c_)
        throw TeamError(QStringLiteral("Could not reach the server at %1: out of memory.").arg(shown));
    // This is true when the server wanted a password and libpq had none to give, so the caller can
    // ask for one and open again. A password that was given but rejected ends in the general
    // failure below.
    if (PQstatus(c.c_.get()) != CONNECTION_OK && PQconnectionNeedsPassword(c.c_.get()))
        throw PasswordNeeded(
            QStringLiteral("The server at %1 asks for the password of this login.").arg(shown));
    if (PQstatus(c.c_.get()) != CONNECTION_OK) {
        // libpq offers no error code for a failed connection, so the kind of failure is read from
        // the wording.
        const QString why = server_words(PQerrorMessage(c.c_.get()));
        // The server answered, but it is not shown to be the one the address names.
        if (why.contains(QLatin1String("certificate")))
            throw TeamError(
                QStringLiteral("The server at %1 could not be verified, so nothing was sent to it: %2")
                    .arg(shown, why));
        throw TeamError(QStringLiteral("Could not reach the server at %1: %2").arg(shown, why));
    }
    // The server's notices ("already exists, skipping") would reach standard error as they are.
    PQsetNoticeProcessor(
        c.c_.get(), [](void *, const char *) {}, nullptr);
    return c;
}

namespace {
    // The result, or the server's words when the statement failed.
    pg_result *checked(pg_conn *c, pg_result *r)
    {
        // A null result means libpq could not even build one and counts as a fatal error. Statuses
        // other than the two accepted below, such as that of an empty query, end in an exception
        // as well.
        const ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
            return r;
        // The primary message only: the detail and context may quote the values sent.
        const char *primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        // The text is copied before PQclear, because primary points into the result being freed.
        const QString why = server_words(primary ? primary : PQerrorMessage(c));
        PQclear(r);
        if (PQstatus(c) == CONNECTION_BAD)
            throw ConnectionLost(QStringLiteral("The connection to the server was lost: %1").arg(why));
        throw TeamError(QStringLiteral("The server refused: %1").arg(why));
    }
}

// Parameters travel apart from the SQL as text, with their types left to the server, so they need
// no quoting. A null QString arrives as an empty string, not as SQL NULL. libpq allows a single
// statement per call here; exec_script takes several.
PgResult PgConnection::exec(const char *sql, const QStringList &params) const
{
    std::vector<QByteArray> utf8;
    utf8.reserve(params.size());
    std::vector<const char *> values;
    for (const QString &p : params) {
        utf8.push_back(p.toUtf8());
        values.push_back(utf8.back().constData());
    }
    return PgResult(checked(c_.get(),
        PQexecParams(c_.get(), sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0)));
}

// Statements separated by semicolons run in one transaction unless the script controls
// transactions itself. The result is held only so that it is freed.
void PgConnection::exec_script(const char *sql) const
{
    PgResult r(checked(c_.get(), PQexec(c_.get(), sql)));
}

// Reports the state libpq last saw and sends nothing, so a connection that has just dropped can
// still count as good until the next read or write.
bool PgConnection::ok() const
{
    return c_ && PQstatus(c_.get()) == CONNECTION_OK;
}

// Derives the level from the sslmode in effect, defaults included. That suffices because libpq
// refuses to connect when the check a verify mode asks for fails: verify-full covers the
// certificate chain and the host name, verify-ca the chain alone.
PgConnection::Tls PgConnection::tls_state() const
{
    if (!c_ || !PQsslInUse(c_.get()))
        return Tls::Plain;
    QByteArray mode;
    if (PQconninfoOption *options = PQconninfo(c_.get())) {
        for (PQconninfoOption *o = options; o->keyword; ++o)
            if (qstrcmp(o->keyword, "sslmode") == 0 && o->val)
                mode = o->val;
        PQconninfoFree(options);
    }
    if (mode == "verify-full")
        return Tls::Verified;
    if (mode == "verify-ca")
        return Tls::CaVerified;
    return Tls::Encrypted;
}

namespace {
    // As libpq tells a socket folder from a host name.
    bool is_socket_path(const QString &host)
    {
        if (host.startsWith(u'/') || host.startsWith(u'@'))
            return true;
#ifdef _WIN32
        return host.size() > 2 && host[0].isLetter() && host[1] == u':'
            && (host[2] == u'\\' || host[2] == u'/');
#else
        return false;
#endif
    }
}

bool PgConnection::over_local_socket() const
{
    return c_ && is_socket_path(QString::fromLocal8Bit(PQhost(c_.get())));
}

// Gives the four values a password file line is matched by, taken from the live connection, so
// defaults libpq filled in are included. Without a connection all four are empty.
PgConnection::PasswordKey PgConnection::password_key() const
{
    PasswordKey key;
    if (!c_)
        return key;
    key.host = QString::fromLocal8Bit(PQhost(c_.get()));
    // libpq looks up its default socket folder, and no host at all, as localhost.
    if (key.host.isEmpty() || key.host == QLatin1String(DEFAULT_PGSOCKET_DIR))
        key.host = QStringLiteral("localhost");
    key.port = QString::fromUtf8(PQport(c_.get()));
    // 5432 is PostgreSQL's standard port, and a password file line has to match the port as well.
    if (key.port.isEmpty())
        key.port = QStringLiteral("5432");
    key.database = QString::fromUtf8(PQdb(c_.get()));
    key.user = QString::fromUtf8(PQuser(c_.get()));
    return key;
}

// The descriptor still belongs to libpq: callers may wait on it but must not close it.
int PgConnection::socket() const
{
    return PQsocket(c_.get());
}

// Waits at most ms milliseconds; 0 returns at once and a negative value waits without limit. An
// error or hang-up on the socket also gives true, so that the following take_notifications can
// find the loss and throw. False covers a timeout, a failed wait and a missing socket.
bool PgConnection::wait_readable(int ms) const
{
    const int s = PQsocket(c_.get());
    if (s < 0)
        return false;
#ifdef _WIN32
    WSAPOLLFD fd {};
    fd.fd = SOCKET(s);
    fd.events = POLLRDNORM;
    return WSAPoll(&fd, 1, ms) > 0;
#else
    pollfd fd { s, POLLIN, 0 };
    return ::poll(&fd, 1, ms) > 0;
#endif
}

// PQconsumeInput has to come first, since PQnotifies only hands out what has already been read
// from the socket. Neither call waits for data, so the list may be empty.
QStringList PgConnection::take_notifications(const char *channel) const
{
    if (PQconsumeInput(c_.get()) == 0 || PQstatus(c_.get()) == CONNECTION_BAD)
        throw ConnectionLost(QStringLiteral("The connection to the server was lost: %1")
                                 .arg(server_words(PQerrorMessage(c_.get()))));
    QStringList payloads;
    while (PGnotify *n = PQnotifies(c_.get())) {
        // Notifications of other channels are removed from the queue and dropped. The comparison
        // is exact, and the server folds unquoted channel names to lower case.
        if (qstrcmp(n->relname, channel) == 0)
            payloads << QString::fromUtf8(n->extra);
        PQfreemem(n);
    }
    return payloads;
}

} // namespace tmu::team
