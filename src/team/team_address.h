#pragma once

#include "model/errors.h"

#include <QString>

// How a team project is named outside the program: ADDRESS#PROJECT on a command line, or a
// .tmulink file beside the engineer's other files. QtCore only, without libpq, so that a build
// without the server client still knows the forms and can say what it cannot do.

namespace tmu::team {

// A team project: the server's postgresql:// address, never with a password, and the project's
// name as it is on the server.
struct TeamReference {
    QString address;
    QString project;
    bool operator==(const TeamReference &) const = default;
};

// A team project reference or link file that cannot be read or written as given. Its text never
// repeats a password, nor an address before it was found free of one.
class ReferenceError : public LoadError {
public:
    using LoadError::LoadError;
};

// Link files beyond this are refused unread: a link is a few hundred bytes.
constexpr qint64 kMaxTeamLinkSize = qint64(64) << 10;

// True when a command's project argument names a team project: it starts with postgresql:// or
// postgres://, or it is a file ending in .tmulink.
bool is_team_reference(const QString &arg);

// The team project an argument names, told apart as is_team_reference does: ADDRESS#PROJECT or
// a .tmulink file. Throws ReferenceError.
TeamReference team_reference(const QString &arg);

// ADDRESS#PROJECT, the name percent-encoded (a literal character after # is taken as itself).
// Throws ReferenceError.
TeamReference parse_team_reference(const QString &text);
QString format_team_reference(const TeamReference &ref);

// The link file at path: a JSON object {"server": ADDRESS, "project": NAME} in UTF-8. Throws
// ReferenceError.
TeamReference read_team_link(const QString &path);
// Writes the link file atomically, as the program writes its other files. A path not ending in
// .tmulink, an address with a password, a name that cannot be a project's are refused before
// anything is written (ReferenceError); a failed write throws WriteError.
void write_team_link(const QString &path, const TeamReference &ref);

// Whether a postgresql:// address carries a password (in its user part or as a parameter), read
// as libpq reads it.
bool address_holds_password(const QString &address);

// Where a password goes instead of an address or a link file.
QString where_passwords_go_text();
// The refusal of a team project by a build without the server client.
QString no_team_projects_text(const TeamReference &ref);

} // namespace tmu::team
