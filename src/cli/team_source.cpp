// Team projects where a command reads a project: ADDRESS#PROJECT or a .tmulink file. Built in
// every build: with the server client it pulls the project, with the team layer but without the
// client it still knows the forms and refuses them in words, and without the team layer every
// argument is a path.
#include "commands.h"
#include "project_io.h"

#include "model/errors.h"
#include "model/project_file.h"
#if TMU_CLI_TEAM_ADDRESS
#include "team_source.h"
#endif
#include "open_for_writing.h"
#if TMU_CLI_TEAM
#include "team/team_project.h"
#include "team/team_server.h"
#endif

#include <QFileInfo>

namespace tmu::cli {

#if TMU_CLI_TEAM

Proyecto pull_team_records(const team::TeamReference &ref, std::optional<qint64> at)
{
    QByteArray document;
    try {
        const team::PgConnection c = team::PgConnection::open(ref.address);
        document = at ? team::pull_project_at(c, ref.project, *at) : team::pull_project(c, ref.project);
    } catch (const team::TeamError &e) {
        throw LoadError(e.text());
    }
    const auto unreadable = [&](const QString &why) {
        return QStringLiteral("The team project \"%1\" on the server is not a readable project: %2")
            .arg(ref.project, why);
    };
    // What a file may not be, the server's rows may not make either.
    if (document.size() > kMaxProjectFileSize)
        throw LoadError(unreadable(QStringLiteral("it is larger than a project file may be (1 GiB).")));
    Proyecto project;
    try {
        read_project_json(document, project);
    } catch (const LoadError &e) {
        throw LoadError(unreadable(e.text()));
    } catch (const std::bad_alloc &) {
        throw LoadError(unreadable(QStringLiteral("there is not enough memory to read it.")));
    }
    return project;
}

std::unique_ptr<Document> open_team_for_writing(const QString &where)
{
    const team::TeamReference ref = team::team_reference(where);
    auto doc = std::make_unique<Document>(std::make_shared<DataStore>(QString()));
    try {
        team::TeamProject::open_in(*doc, ref.address, ref.project);
    } catch (const team::TeamError &e) {
        throw LoadError(e.text());
    }
    if (doc->is_read_only())
        throw WriteError(QStringLiteral("The team project \"%1\" is read-only: %2. Nothing was changed.")
                             .arg(ref.project, doc->read_only_reason()));
    return doc;
}

#elif TMU_CLI_TEAM_ADDRESS

Proyecto pull_team_records(const team::TeamReference &ref, std::optional<qint64>)
{
    throw LoadError(team::no_team_projects_text(ref));
}

std::unique_ptr<Document> open_team_for_writing(const QString &where)
{
    throw LoadError(team::no_team_projects_text(team::team_reference(where)));
}

namespace {
    // The server commands need the client; without it they say so rather than not being there.
    int cmd_server_missing(const QStringList &)
    {
        return fail(QStringLiteral("This build of the program has no team projects: tmu-cli server is not in "
                                   "it."));
    }
    const Registrar server_reg(
        "server", "server ...", "not in this build: it has no team projects", cmd_server_missing);
} // namespace

#endif

#if TMU_CLI_TEAM_ADDRESS

bool names_team_project(const QString &where)
{
    return team::is_team_reference(where);
}

Proyecto pull_team_records(const QString &where)
{
    return pull_team_records(team::team_reference(where));
}

QString project_name(const QString &where)
{
    return names_team_project(where) ? team::team_reference(where).project : QFileInfo(where).fileName();
}

#else

bool names_team_project(const QString &)
{
    return false;
}

Proyecto pull_team_records(const QString &where)
{
    throw LoadError(QStringLiteral("%1 names a team project, which this build does not have.").arg(where));
}

std::unique_ptr<Document> open_team_for_writing(const QString &where)
{
    throw LoadError(QStringLiteral("%1 names a team project, which this build does not have.").arg(where));
}

QString project_name(const QString &where)
{
    return QFileInfo(where).fileName();
}

#endif

} // namespace tmu::cli
