/*
 * Locates libpq's password file and puts one login's password into it. remember_password reads the
 * present contents, with_password_line works out the new text purely in memory, and the whole text
 * then goes to atomic_write_private_file. Lines are compared by their first four fields with
 * escapes undone, while the line written is built with escapes added.
 */
#include "password_file.h"

#include "model/atomic_write.h"
#include "model/errors.h"

#include <QDir>
#include <QFile>

#ifdef _WIN32
#include <shlobj.h>
#endif

namespace tmu::team {

QString password_file_path()
{
    const QString set = qEnvironmentVariable("PGPASSFILE");
    if (!set.isEmpty())
        return set;
#ifdef _WIN32
    // The folder libpq asks the system for, which %APPDATA% normally names.
    wchar_t folder[MAX_PATH];
    const QString appdata = SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, folder) == S_OK
        ? QString::fromWCharArray(folder)
        : qEnvironmentVariable("APPDATA");
    return QDir::fromNativeSeparators(appdata) + QStringLiteral("/postgresql/pgpass.conf");
#else
    return QDir::homePath() + QStringLiteral("/.pgpass");
#endif
}

namespace {
    // A colon separates fields and a backslash escapes, so both get a backslash in front: a:b\c
    // becomes a\:b\\c. Working byte by byte is fine in UTF-8, where neither byte occurs inside a
    // longer character.
    QByteArray escaped(const QString &value)
    {
        QByteArray out;
        for (const char ch : value.toUtf8()) {
            if (ch == ':' || ch == '\\')
                out += '\\';
            out += ch;
        }
        return out;
    }

    // The first four fields of a line as libpq reads them (escapes undone); fewer when it is not
    // an entry.
    QList<QByteArray> fields(QByteArray line)
    {
        if (line.endsWith('\r'))
            line.chop(1);
        QList<QByteArray> out;
        if (line.isEmpty() || line.startsWith('#'))
            return out;
        QByteArray field;
        // A field counts once its colon is reached, so h:5432:db:u yields three fields and is no
        // entry, while h:5432:db:u:pw yields four. The password itself is not read.
        for (qsizetype i = 0; i < line.size() && out.size() < 4; ++i) {
            if (line[i] == '\\' && i + 1 < line.size())
                field += line[++i];
            else if (line[i] == ':') {
                out << field;
                field.clear();
            } else
                field += line[i];
        }
        return out;
    }
}

QByteArray with_password_line(
    const QByteArray &file, const PgConnection::PasswordKey &key, const QString &password)
{
    const QByteArray line = escaped(key.host) + ':' + escaped(key.port) + ':' + escaped(key.database) + ':'
        + escaped(key.user) + ':' + escaped(password);
    const QList<QByteArray> want { key.host.toUtf8(), key.port.toUtf8(), key.database.toUtf8(),
        key.user.toUtf8() };
    QList<QByteArray> lines = file.split('\n');
    // split() leaves an empty piece after a final line break: it is no line of its own.
    const bool ended = file.isEmpty() || file.endsWith('\n');
    if (ended)
        lines.removeLast();
    // same is the line with exactly the wanted fields; first_match is the first line that fits
    // them literally or through *. libpq uses the first line that fits, which is why a new line
    // goes above first_match: below *:*:*:*:x it would not be reached.
    qsizetype same = -1, first_match = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QList<QByteArray> f = fields(lines[i]);
        if (f.size() < 4)
            continue;
        bool matches = true;
        for (int k = 0; k < 4; ++k)
            matches = matches && (f[k] == want[k] || f[k] == "*");
        if (matches && first_match < 0)
            first_match = i;
        if (f == want) {
            same = i;
            break;
        }
    }
    // The new text takes over the carriage return of the line it replaces or precedes.
    if (same >= 0)
        lines[same] = lines[same].endsWith('\r') ? line + '\r' : line;
    else if (first_match >= 0)
        lines.insert(first_match, lines[first_match].endsWith('\r') ? line + '\r' : line);
    else
        lines.append(line);
    QByteArray out = lines.join('\n');
    // The last line gets its line break (libpq reads a last line without one too).
    if (ended || (same < 0 && first_match < 0))
        out += '\n';
    return out;
}

void remember_password(const PgConnection &connection, const QString &password)
{
    const QString path = password_file_path();
    QByteArray old;
    QFile f(path);
    // A missing file counts as empty, but one that cannot be opened ends the call before anything
    // is written; otherwise the new text would replace its other entries.
    if (f.exists()) {
        if (!f.open(QIODevice::ReadOnly))
            throw WriteError(
                QStringLiteral("Could not read %1: %2").arg(QDir::toNativeSeparators(path), f.errorString()));
        old = f.readAll();
        f.close();
    }
    atomic_write_private_file(path, with_password_line(old, connection.password_key(), password));
}

} // namespace tmu::team
