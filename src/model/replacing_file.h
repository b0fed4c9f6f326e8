#pragma once

#include <QIODevice>
#include <QString>

#include <memory>

namespace tmu {

class SideFile;

// A file written in a private file beside its target and renamed over it by commit(), for
// outputs too large to build in memory first. Until commit() succeeds the target is untouched;
// a failure, or destruction without commit(), removes the private file. Throws WriteError with a
// text that names the file and the cause (missing folder, no access, disk full).
class ReplacingFile {
public:
    explicit ReplacingFile(const QString &target);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;

    // Where to write until commit().
    QIODevice *device();
    const QString &target() const { return target_; }

    // Flushes to the disk and renames over the target.
    void commit();

private:
    class Device;
    [[noreturn]] void fail(const QString &why);
    QString dir() const;

    QString target_;
    std::unique_ptr<SideFile> file_;
    std::unique_ptr<Device> device_;
};

} // namespace tmu
