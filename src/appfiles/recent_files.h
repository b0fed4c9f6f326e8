#pragma once

#include <QString>

#include <vector>

namespace tmu {

class DataStore;

struct RecentFile {
    QString name; // file name without folder
    QString path; // folder holding the file
    QString path_full; // absolute path
    bool operator==(const RecentFile &) const = default;
};

namespace detail {
    // Creates the user folder if needed and returns the path of "recent_files.json".
    // Throws WriteError when the folder cannot be created.
    QString recents_path();
} // namespace detail

// The cleaned list, most recent first, at most limit entries. Entries whose
// file is gone or that repeat an earlier path are dropped and the file is
// rewritten without them; a failure to rewrite it is thrown (WriteError).
std::vector<RecentFile> load_recent_files(int limit = 8);

// Writes items as the list. Throws WriteError.
void save_recent_files(const std::vector<RecentFile> &items);

// Puts path at the top of the list (at most 8 kept). Never throws.
void push_recent(const QString &path);

namespace detail {
    // Adds the project file of earlier versions when the list is empty.
    void seed_legacy_recent();

    // "Documento<n><ext>" with the first n from 1 that is free in folder (<app dir>/data when none is
    // given).
    QString suggest_new_name(const QString &ext = QStringLiteral(".tmu"), const QString &folder = QString());

    // The user's documents folder (the home folder where the system names none).
    QString documents_dir();

    // The folder a file dialog opens in: the folder of project_file (the open project's own file; ""
    // when it has none yet), else the folder of the most recent project, else the "data" folder of
    // earlier versions where one exists, else the documents folder. Never the program's own folder
    // by default: a fresh install keeps nothing of the user's there.
    QString dialog_folder(const QString &project_file = QString());
    // The same for the open project: its own file, when it has one (a new one has none).
    QString dialog_folder(const DataStore &store);
} // namespace detail

// The entry for a path (made absolute), or for a team project's reference as it is.
RecentFile recent_entry(const QString &path);

// A team project's reference (a postgresql:// address, # and the project's name percent-encoded)
// names no file: its entry keeps it as written, names the project and shows the address, and is
// never dropped as a missing file. The address never holds a password.
bool is_team_entry(const QString &path_full);

} // namespace tmu
