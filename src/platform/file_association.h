#pragma once

// Registers the program as the current user's handler of its files: its projects
// (.tmu) and its team project links (.tmulink). No administrator rights: only
// per-user locations are written.
//
//   Windows: under HKEY_CURRENT_USER\Software\Classes, for each type, the keys
//     <ext>                               = <progid>  (only when no other program has it)
//     <ext>\OpenWithProgids               value <progid> (so "Open with" lists us anyway)
//     <progid>                            = <type_name>
//     <progid>\DefaultIcon                = <exe>,0
//     <progid>\shell\open\command         = "<exe>" "%1"
//   then the shell is told that associations changed.
//
//   Linux and other XDG desktops:
//     $XDG_DATA_HOME/mime/packages/<first mime type with '-' for '/'>.xml  (every type, glob *<ext>)
//     $XDG_DATA_HOME/applications/<desktop_id>  (Exec="<exe>" %f, MimeType=<each mime type>;)
//     $XDG_CONFIG_HOME/mimeapps.list            ([Default Applications] <mime type>=<desktop_id>)
//   then update-mime-database and update-desktop-database when installed. One
//   desktop entry for all types: the desktop lists the program once.
//
// The stored open commands (the registry's shell\open\command of every type,
// the desktop entry's Exec and MimeType lines) are the marker: when they
// already equal the current ones nothing at all is written, even if the user
// has since given a type to another program. They change, and everything is
// written again, when the executable moves or a type is added. On Windows each
// type's command is written after its other keys, and on Linux the desktop
// entry after the other files, so a registration that failed half-way is
// retried at the next start.

#include <QList>
#include <QString>

#include <functional>

namespace tmu {

// One type of file the program opens.
struct FileType {
    QString ext;
    QString progid;
    QString type_name;
    QString mime_type;
};

// The project file, then the team project link.
QList<FileType> default_file_types();

struct FileAssociation {
    // Not empty; the first one's MIME type names the XDG package file.
    QList<FileType> types = default_file_types();
    QString app_name = QStringLiteral("Norvanta TMU Software");
    QString desktop_id = QStringLiteral("norvanta-tmu.desktop");
    // Absolute path of the program to register; empty means the running one.
    QString executable;
    // A run from the build tree registers nothing (see is_build_tree_executable).
    bool development_run = false;
    // Tells the desktop that associations changed, after a write only; empty
    // means the platform's own notice (on Windows SHChangeNotify).
    std::function<void()> notify_changed;
};

enum class AssociationResult {
    Skipped, // development run, or no implementation for this platform
    Unchanged, // the stored open commands are already the current ones
    Written, // everything written (cache refreshes are best effort)
    Failed, // something could not be written; what was written stays
};

// Never throws and shows nothing; the result is for logging and tests.
AssociationResult register_file_association(const FileAssociation &assoc = {});

// True when `executable` sits inside a CMake build tree (a CMakeCache.txt in
// its folder or up to two folders above): how main tells a development run.
bool is_build_tree_executable(const QString &executable);

} // namespace tmu
