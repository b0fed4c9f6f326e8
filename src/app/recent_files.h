#pragma once

#include <QString>

#include <vector>

namespace tmu {

struct RecentFile {
    QString name; // file name without folder
    QString path; // folder holding the file
    QString path_full; // absolute path
    bool operator==(const RecentFile &) const = default;
};

// Creates the user folder if needed and returns the path of "recent_files.json".
// Throws WriteError when the folder cannot be created.
QString _recents_path();

// The cleaned list, most recent first, at most limit entries. Entries whose
// file is gone or that repeat an earlier path are dropped and the file is
// rewritten without them; a failure to rewrite it is thrown (WriteError).
std::vector<RecentFile> load_recent_files(int limit = 8);

// Writes items as the list. Throws WriteError.
void save_recent_files(const std::vector<RecentFile> &items);

// Puts path at the top of the list (at most 8 kept). Never throws.
void push_recent(const QString &path);

// Adds the project file of earlier versions when the list is empty.
void _seed_legacy_recent();

// "Documento<n><ext>" with the first n from 1 that is free in <app dir>/data.
QString _suggest_new_name(const QString &ext = QStringLiteral(".tmu"));

// The entry for a path (made absolute).
RecentFile recent_entry(const QString &path);

} // namespace tmu
