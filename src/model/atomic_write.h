#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QString>

#include <chrono>
#include <memory>

namespace tmu {

// Writes bytes to path through a unique temporary file (".tmp_XXXXXX.json")
// in the same folder: written, forced to the disk, closed, then moved over
// the target in one atomic step, and the folder flushed so that the new name
// survives a power cut. The replaced file keeps its permissions (and on
// Windows its attributes). A target the user may not write is never
// replaced. Throws WriteError saying what the system reported; on failure the
// target is untouched and no temporary file remains.
void atomic_write_file(const QString &path, const QByteArray &bytes);
// The same with the bytes in pieces, written one after another: a text made in parts is never
// joined into one buffer first.
void atomic_write_file(const QString &path, const QByteArrayList &pieces);
// The same for a file that holds secrets: it is readable and writable by its owner only from the
// moment it appears under its name, whatever permissions the file it replaces had.
void atomic_write_private_file(const QString &path, const QByteArray &bytes);

// The file that writing to path replaces: path itself, or the file its
// symbolic links lead to (which need not exist yet). Replacing the link
// instead would leave the file it points to, and the project lock taken
// beside that file, without the change.
QString write_target(const QString &path);

// True when the file at path must not be replaced by this user: on Windows
// its read-only attribute; elsewhere its permission bits for this process
// (permission_bits_deny_write), or the system refusing write access (access
// lists, read-only mounts). False when there is no file there. The one answer
// to "may this file be written" for saves and for opening a project.
bool is_write_protected(const QString &path);

// True when the permission bits `mode` of a file owned by `owner`:`group`
// deny writing to a process of `uid` in `groups`. The superuser passes any
// check, so for uid 0 only a file without any write bit, or root's own file
// without its owner's write bit, counts as read-only: the bits then say the
// user meant it to stay as it is.
bool permission_bits_deny_write(
    quint32 mode, quint32 owner, quint32 group, quint32 uid, const QList<quint32> &groups);

// What the system said when a file step failed.
struct SystemError {
    long code = 0; // errno, or on Windows the system's error code; 0 when nothing failed
    QString text; // the system's own words
    // The file was moved over its target; only the folder could not be flushed to the disk after.
    bool in_place = false;
    bool failed() const { return code != 0; }
    bool disk_full() const;
    bool no_access() const;
    bool not_found() const;
    bool name_taken() const; // every temporary name tried was in use
};

// The write-then-rename that atomic_write_file is made of, for writers that produce their output
// piece by piece or by path (a PDF, a workbook): a private file made exclusively beside its
// target, written, forced to the disk and closed, then moved over the target as
// atomic_write_file does. Destroyed before replace() succeeds, it removes the private file.
class SideFile {
public:
    // Makes dir/.tmp_XXXXXX<suffix>, readable and writable by its owner only, and keeps it open
    // for write(). Null when it cannot be made, with the reason in error.
    static std::unique_ptr<SideFile> create(const QString &dir, const QString &suffix, SystemError &error);
    ~SideFile();
    SideFile(const SideFile &) = delete;
    SideFile &operator=(const SideFile &) = delete;

    const QString &path() const { return path_; }

    SystemError write(const char *data, qint64 size);
    // Lets another writer open the file by its path (Windows allows none while it is open here).
    void close();
    // Gives the file the permissions of target (or the usual ones when there is none; owner_only:
    // its owner's alone, always), forces it to the disk and closes it.
    SystemError finish(const QString &target, bool owner_only = false);
    // Moves the finished file over target; the replaced file's attributes carry over on Windows.
    // A failure to flush the folder after the move comes back with in_place set.
    SystemError replace(const QString &target);

private:
    SideFile() = default;
    QString path_;
    qintptr handle_ = -1;
    bool placed_ = false;
};

// The words for a write that came back with in_place: the file is there, but may not survive a
// power cut.
QString not_flushed_text(const QString &target, const SystemError &err);

namespace detail {
    // Makes the folder flush after every later move fail with the system's error `code`, as a full or
    // failing disk would; 0 lets the system decide again. For tests.
    void fail_folder_flush(long code);
} // namespace detail

// Removes the temporary files that a killed save left in the folder of
// project_path: names of atomic_write_file's own pattern, last changed at
// least min_age ago (a save in progress is never that old). Returns how many
// were removed; failures are ignored.
int remove_stale_temp_files(
    const QString &project_path, std::chrono::seconds min_age = std::chrono::minutes(10));

} // namespace tmu
