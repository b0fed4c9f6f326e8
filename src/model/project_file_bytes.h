#pragma once

// A project file's bytes for the reader: copied into memory, or (where allowed, for large files)
// mapped. Another program may cut the file short or write it again while it is read (a copy over
// it, a sync client): neither way may then end the process or pass off a mix of old and new bytes
// as the project. A mapped page that the file no longer has reads as zeros from then on, and
// either way the read ends in check_unchanged()'s refusal.

#include <QString>

#include <cstddef>
#include <memory>

namespace tmu {

class ProjectFileBytes {
public:
    // Opens the project file at path and reads or maps its bytes. Folders, devices, pipes and files
    // beyond kMaxProjectFileSize are refused before anything is read. Throws LoadError, and
    // std::bad_alloc when there is no room for the bytes.
    ProjectFileBytes(const QString &path, std::size_t padding);
    ~ProjectFileBytes();
    ProjectFileBytes(const ProjectFileBytes &) = delete;
    ProjectFileBytes &operator=(const ProjectFileBytes &) = delete;

    // The bytes, followed by at least `padding` NULs. Read-only when mapped.
    const char *data() const;
    std::size_t size() const;
    bool mapped() const;
    // The bytes in private memory that the reader may change, followed by `padding` NULs: a
    // mapped file is copied out first.
    char *writable();

    // Throws LoadError when the file is not as it was opened: shorter, longer, or written since.
    // Called once its bytes have been read, and on a failure to read them, which such a change
    // explains better than the damage it left.
    void check_unchanged() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// Called once a project file is open and its size taken (and mapped, where it is), before its
// bytes are read, so that a test can change the file at that moment; null for none.
void _set_project_file_read_hook(void (*hook)(const QString &path));

} // namespace tmu
