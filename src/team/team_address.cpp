/*
 * Turns the two outside forms of a team project's name, ADDRESS#PROJECT text and a JSON link file,
 * into a TeamReference and back. team_reference picks the form; parse_team_reference and
 * read_team_link then split it and put the halves through check_address and check_project, which
 * write_team_link uses too before it writes. The address has to pass its check before a message
 * may quote it, so the order of checks in each reader matters. Nothing here connects to a server
 * or keeps state; a bad input ends in a ReferenceError whose text is ready to show.
 */
#include "team_address.h"

#include "model/atomic_write.h"
#include "model/json_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QUrl>

#include <optional>

namespace tmu::team {

namespace {

    const QLatin1String kSchemes[] = { QLatin1String("postgresql://"), QLatin1String("postgres://") };
    const QLatin1String kLinkSuffix(".tmulink");

    bool has_scheme(const QString &text)
    {
        for (const QLatin1String &s : kSchemes)
            if (text.startsWith(s))
                return true;
        return false;
    }

    // Subjects are passed in lower case so that they also fit inside a sentence; this makes one
    // fit its start. The empty test is needed because s[0] must not be touched on an empty string.
    QString capitalised(QString s)
    {
        if (!s.isEmpty())
            s[0] = s[0].toUpper();
        return s;
    }

    // Read as libpq reads its URIs: user information is what comes before an @ that comes before
    // the first /, its password what follows its first colon; query parameters are KEY=VALUE
    // joined by &, their keys percent-encoded. An empty password is none. A ? inside the user
    // information counts as a query as well: refusing too much is harmless here.
    bool holds_password_text(const QString &address)
    {
        const qsizetype start = address.indexOf(QLatin1String("://")) + 3;
        qsizetype p = start;
        while (p < address.size() && address[p] != QLatin1Char('@') && address[p] != QLatin1Char('/'))
            ++p;
        if (p < address.size() && address[p] == QLatin1Char('@')) {
            const QStringView user_info = QStringView(address).sliced(start, p - start);
            const qsizetype colon = user_info.indexOf(QLatin1Char(':'));
            // Something must follow the colon. In ana:x the colon is at 3 and 4 < 5, a password;
            // in ana: 4 < 4 fails, so an empty password passes.
            if (colon >= 0 && colon + 1 < user_info.size())
                return true;
        }
        const qsizetype query = address.indexOf(QLatin1Char('?'));
        if (query < 0)
            return false;
        for (const QStringView item : QStringView(address).sliced(query + 1).split(QLatin1Char('&'))) {
            const qsizetype eq = item.indexOf(QLatin1Char('='));
            // An item without = or with nothing after it gives no password, so "password=" is
            // passed over just as an empty one in the user part is.
            if (eq < 0 || eq + 1 == item.size())
                continue;
            // The key is decoded before it is compared, otherwise pass%77ord=x would slip by
            // although %77 is a w and libpq would read it as password.
            if (QUrl::fromPercentEncoding(item.first(eq).toUtf8()) == QLatin1String("password"))
                return true;
        }
        return false;
    }

    // subject names the address in the refusal ("the server address"); the address itself is
    // never repeated, since it is not known yet to be free of a password.
    void check_address(const QString &address, const QString &subject, const QString &after = {})
    {
        // The scheme comes first because the password search counts from "://". The later checks
        // rely on it, and none of the three messages quotes the address. after is added to the end
        // of each message, for a caller that has more to say.
        if (!has_scheme(address))
            throw ReferenceError(
                capitalised(QStringLiteral("%1 is not a postgresql:// address.").arg(subject)) + after);
        if (holds_password_text(address))
            throw ReferenceError(capitalised(QStringLiteral("%1 holds a password, which the program never "
                                                            "keeps. %2")
                                                 .arg(subject, where_passwords_go_text()))
                + after);
        // parse_team_reference cuts its text at the first #, so this concerns addresses from link
        // files and from callers that write one. Let through, such an address would be cut in the
        // wrong place once it was formatted as ADDRESS#PROJECT and read again.
        if (address.contains(QLatin1Char('#')))
            throw ReferenceError(capitalised(subject)
                + QStringLiteral(" holds a #, which ends an address; a # inside a value is written %23.")
                + after);
    }

    // Gives 0 to 15 for a digit in either case and -1 for anything else, which percent_decoded
    // uses as its mark of a bad sequence.
    int hex_digit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // The name after # with its %XX sequences as UTF-8 bytes; none when it is not encoded right.
    std::optional<QString> percent_decoded(QStringView text)
    {
        // Works on UTF-8 bytes, so a character typed as itself and the same character
        // percent-encoded end as the same bytes: é and %C3%A9 both give C3 A9.
        const QByteArray in = text.toUtf8();
        QByteArray bytes;
        bytes.reserve(in.size());
        for (qsizetype i = 0; i < in.size(); ++i) {
            if (in[i] != '%') {
                bytes += in[i];
                continue;
            }
            // Both digits must lie inside the text. A failure of the first carries over to lo, so
            // testing lo alone covers a cut-off "%4" as well as "%G1" and "%1G".
            const int hi = i + 2 < in.size() ? hex_digit(in[i + 1]) : -1;
            const int lo = hi >= 0 ? hex_digit(in[i + 2]) : -1;
            if (lo < 0)
                return std::nullopt;
            // For %2B this is 2 * 16 + 11 = 43, a plus sign. The step of 2 skips the digits and
            // the loop's own step skips the %.
            bytes += char(hi * 16 + lo);
            i += 2;
        }
        // Stateless makes a sequence cut off at the end an error. Otherwise the decoder would hold
        // the lone byte of "%C3" back for a next call that does not come, and hasError would not
        // report it.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString name = utf8(bytes);
        if (utf8.hasError())
            return std::nullopt;
        return name;
    }

    // A name the server can be asked for as it is: libpq takes its values up to a NUL.
    void check_project(const QString &project, const QString &empty, const QString &nul)
    {
        // The caller supplies both messages because only it knows where the name came from. An
        // empty name is refused before the search for a NUL.
        if (project.isEmpty())
            throw ReferenceError(empty);
        if (project.contains(QChar(0)))
            throw ReferenceError(nul);
    }

    QString nul_text(const QString &where)
    {
        return QStringLiteral("The project name in ") + where
            + QStringLiteral(" holds a NUL character (%00), which no project name may hold.");
    }

} // namespace

bool is_team_reference(const QString &arg)
{
    return has_scheme(arg) || arg.endsWith(kLinkSuffix, Qt::CaseInsensitive);
}

TeamReference team_reference(const QString &arg)
{
    if (has_scheme(arg))
        return parse_team_reference(arg);
    if (arg.endsWith(kLinkSuffix, Qt::CaseInsensitive))
        return read_team_link(arg);
    throw ReferenceError(
        QStringLiteral("%1 is neither a team project reference (ADDRESS#PROJECT) nor a .tmulink file.")
            .arg(QDir::toNativeSeparators(arg)));
}

TeamReference parse_team_reference(const QString &text)
{
    const qsizetype hash = text.indexOf(QLatin1Char('#'));
    TeamReference ref;
    ref.address = hash < 0 ? text : text.first(hash);
    check_address(ref.address, QStringLiteral("the team project reference"));
    // From here on the text holds no password and may be shown.
    if (hash < 0)
        throw ReferenceError(QStringLiteral("The team project reference ") + text
            + QStringLiteral(" names no project: write the server's address, then # and the project's name, "
                             "percent-encoded (a space is %20, a # is %23, a % is %25)."));
    // With # as the last character this decodes an empty text, which succeeds; check_project then
    // refuses the empty name with its own message.
    const std::optional<QString> name = percent_decoded(QStringView(text).sliced(hash + 1));
    if (!name)
        throw ReferenceError(QStringLiteral("The project name in the team project reference ") + text
            + QStringLiteral(
                " is not percent-encoded correctly: a % is followed by two hexadecimal digits (a % "
                "itself is %25), and the bytes make UTF-8 text."));
    ref.project = *name;
    check_project(ref.project,
        QStringLiteral("The team project reference %1 names no project after #.").arg(text),
        nul_text(QStringLiteral("the team project reference %1").arg(text)));
    return ref;
}

// The reverse of parse_team_reference: "A #1" is written A%20%231, so the # that divides stays the
// first one. The encoded name is ASCII, so fromLatin1 loses nothing. The address goes in as it
// stands, unchecked.
QString format_team_reference(const TeamReference &ref)
{
    return ref.address + QLatin1Char('#') + QString::fromLatin1(QUrl::toPercentEncoding(ref.project));
}

// Goes from the outside in: the kind of file, its size, the JSON, then its members. The server is
// checked before the project, so a file wrong in both is refused for its server.
TeamReference read_team_link(const QString &path)
{
    const QString shown = QDir::toNativeSeparators(path);
    const QString not_regular
        = QStringLiteral("%1 is not a link file: it is a device, a pipe or a socket, not a regular file.")
              .arg(shown);
    const auto too_large = [&](qint64 size) {
        return ReferenceError(
            QStringLiteral("%1 is too large to be a link file (%2 bytes; the limit is %3 KiB).")
                .arg(shown, QString::number(size), QString::number(kMaxTeamLinkSize >> 10)));
    };
    const QFileInfo fi(path);
    if (!fi.exists())
        throw ReferenceError(QStringLiteral("The link file %1 was not found.").arg(shown));
    if (fi.isDir())
        throw ReferenceError(QStringLiteral("%1 is a folder, not a link file.").arg(shown));
    // Looked at before opening: opening a pipe would wait for a writer.
    if (!fi.isFile())
        throw ReferenceError(not_regular);
    if (fi.size() > kMaxTeamLinkSize)
        throw too_large(fi.size());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ReferenceError(
            QStringLiteral("The link file %1 could not be read: %2").arg(shown, file.errorString()));
    // The path may name something else by the time it is opened, so the opened file is asked again
    // whether it is a stream.
    if (file.isSequential())
        throw ReferenceError(not_regular);
    // One byte more than the limit is asked for: 65537 bytes read means the file is too large even
    // if it was within the limit when its size was taken. Memory use stays bounded either way.
    QByteArray bytes = file.read(kMaxTeamLinkSize + 1);
    if (file.error() != QFileDevice::NoError)
        throw ReferenceError(
            QStringLiteral("The link file %1 could not be read: %2").arg(shown, file.errorString()));
    if (bytes.size() > kMaxTeamLinkSize)
        throw too_large(bytes.size());
    // An editor may have put a byte order mark in front.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);

    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw ReferenceError(QStringLiteral("%1 is not a link file: it is not JSON text (%2 at byte %3).")
                                 .arg(shown, error.errorString(), QString::number(error.offset)));
    if (!doc.isObject())
        throw ReferenceError(QStringLiteral(
            "%1 is not a link file: it does not hold a JSON object with \"server\" and \"project\".")
                                 .arg(shown));
    const QJsonObject o = doc.object();
    const QString subject = QStringLiteral("the server in the link file %1").arg(shown);
    // A password beside the address is as much a password as one inside it.
    if (o.contains(QLatin1String("password")))
        throw ReferenceError(
            QStringLiteral("The link file %1 holds a password, which the program never keeps. %2")
                .arg(shown, where_passwords_go_text()));
    // A missing member comes back as an undefined value, for which isString is false, so absent
    // and not text are refused alike.
    const QJsonValue server = o.value(QLatin1String("server")), project = o.value(QLatin1String("project"));
    if (!server.isString())
        throw ReferenceError(QStringLiteral("The link file %1 names no server: it needs \"server\", a "
                                            "postgresql:// address, as text.")
                                 .arg(shown));
    // toString gives an empty text for a project that is not text. That does no harm here, since
    // isString is asked below before the name is used, and the address gets its check first.
    TeamReference ref { server.toString(), project.toString() };
    check_address(ref.address, subject);
    const QString no_project = QStringLiteral("The link file %1 names no project: it needs \"project\", the "
                                              "team project's name, as text.")
                                   .arg(shown);
    if (!project.isString())
        throw ReferenceError(no_project);
    check_project(ref.project, no_project, nul_text(QStringLiteral("the link file %1").arg(shown)));
    return ref;
}

// Checks in the order suffix, address, project, and touches the disk only after all three have
// passed. That is what lets each refusal end with "Nothing was written."
void write_team_link(const QString &path, const TeamReference &ref)
{
    const QString nothing = QStringLiteral(" Nothing was written.");
    if (!path.endsWith(kLinkSuffix, Qt::CaseInsensitive))
        throw ReferenceError(
            QStringLiteral("A link file's name ends in .tmulink, so that it opens as one: %1.")
                .arg(QDir::toNativeSeparators(path))
            + nothing);
    check_address(ref.address, QStringLiteral("the server address"), nothing);
    check_project(ref.project, QStringLiteral("The project name is empty.") + nothing,
        QStringLiteral("The project name holds a NUL character, which no project name may hold.") + nothing);
    // The member names are the ones read_team_link looks up; the two must change together. The
    // project is written as it is, not percent-encoded, because JSON does its own escaping.
    JsonWriter w;
    w.begin_object();
    w.member("server", ref.address);
    w.member("project", ref.project);
    w.end_object();
    atomic_write_file(path, w.bytes());
}

bool address_holds_password(const QString &address)
{
    return holds_password_text(address);
}

QString where_passwords_go_text()
{
    return QStringLiteral("Passwords go in libpq's password file (~/.pgpass on Linux, "
                          "%APPDATA%\\postgresql\\pgpass.conf on Windows), or are typed when the program "
                          "asks for one.");
}

// The address is shown in full, so ref has to come from a reader that has already refused
// passwords.
QString no_team_projects_text(const TeamReference &ref)
{
    return QStringLiteral(
        "This build of the program has no team projects: it cannot open team project \"%1\" "
        "on %2.")
        .arg(ref.project, ref.address);
}

} // namespace tmu::team
