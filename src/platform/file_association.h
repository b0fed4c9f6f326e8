#pragma once

// Registers the program as the current user's handler of its project files.
// No administrator rights: only per-user locations are written.
//
//   Windows: under HKEY_CURRENT_USER\Software\Classes the keys
//     <ext>                               = <progid>  (only when no other program has it)
//     <ext>\OpenWithProgids               value <progid> (so "Open with" lists us anyway)
//     <progid>                            = <type_name>
//     <progid>\DefaultIcon                = <exe>,0
//     <progid>\shell\open\command         = "<exe>" "%1"
//   then the shell is told that associations changed.
//
//   Linux and other XDG desktops:
//     $XDG_DATA_HOME/mime/packages/<mime type with '-' for '/'>.xml  (glob *<ext>)
//     $XDG_DATA_HOME/applications/<desktop_id>  (Exec="<exe>" %f, MimeType=<mime type>;)
//     $XDG_CONFIG_HOME/mimeapps.list            ([Default Applications] <mime type>=<desktop_id>)
//   then update-mime-database and update-desktop-database when installed.
//
// The stored open command (the registry's shell\open\command, the desktop
// entry's Exec line) is the marker: when it already equals the current one
// nothing at all is written, even if the user has since given the type to
// another program. It changes, and everything is written again, when the
// executable moves. On Linux the desktop entry is written after the other
// files, so a registration that failed half-way is retried at the next start.

#include <QString>

#include <functional>

namespace tmu {

struct FileAssociation {
    QString ext = QStringLiteral(".tmu");
    QString progid = QStringLiteral("NorvantaTMU.Document");
    QString type_name = QStringLiteral("Norvanta TMU Project");
    QString app_name = QStringLiteral("Norvanta TMU Software");
    QString mime_type = QStringLiteral("application/x-norvanta-tmu");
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
    Unchanged, // the stored open command is already the current one
    Written, // everything written (cache refreshes are best effort)
    Failed, // something could not be written; what was written stays
};

// Never throws and shows nothing; the result is for logging and tests.
AssociationResult register_file_association(const FileAssociation &assoc = {});

// True when `executable` sits inside a CMake build tree (a CMakeCache.txt in
// its folder or up to two folders above): how main tells a development run.
bool is_build_tree_executable(const QString &executable);

} // namespace tmu
