#pragma once

#include "team/pg.h"

#include <QByteArray>
#include <QString>

// libpq's password file, where a password the engineer asks to be remembered goes: nowhere else.

namespace tmu::team {

// The file libpq reads: PGPASSFILE when set, else ~/.pgpass, on Windows
// %APPDATA%\postgresql\pgpass.conf.
QString password_file_path();

// The file's text with the line for key giving password: a line for the same host, port,
// database and login is replaced where it stands; a new one goes before the first line with
// wildcards that would match first, or at the end. Every other line stays byte for byte.
QByteArray with_password_line(
    const QByteArray &file, const PgConnection::PasswordKey &key, const QString &password);

// Writes the password of the connection's login into the password file (the folder made when
// missing), atomically and readable by its owner only, as libpq requires. Throws WriteError.
void remember_password(const PgConnection &connection, const QString &password);

} // namespace tmu::team
