#include "replacing_file.h"

#include "atomic_write.h"
#include "errors.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <cerrno>
#include <stdexcept>

namespace tmu {

namespace {

    QString native(const QString &p)
    {
        return QDir::toNativeSeparators(p);
    }

    // The cause of a failed write in the user's words, where the system tells us which it was.
    // A full disk is also recognised by its free space, as some file systems report it otherwise.
    QString cause_text(const SystemError &err, const QString &dir, bool writing = true)
    {
        const QStorageInfo disk(dir);
        if (err.disk_full()
            || (writing && disk.isValid() && disk.bytesAvailable() >= 0 && disk.bytesAvailable() < 64 * 1024))
            return QStringLiteral("The disk is full.");
        // The folder is there, so a file that cannot be made in it means no access.
        if (err.no_access() || (!writing && err.not_found()))
            return QStringLiteral("You do not have permission to write in the folder \"%1\".")
                .arg(native(dir));
        return err.text;
    }

} // namespace

// Buffers the writer's output and hands it to the private file in large pieces; the first
// failure is kept for commit() and stops any further writing.
class ReplacingFile::Device : public QIODevice {
public:
    explicit Device(SideFile &file)
        : file_(file)
    {
        open(QIODevice::WriteOnly);
    }
    bool isSequential() const override { return true; }

    // Writes out what is buffered; the failure so far, if any.
    const SystemError &drain()
    {
        if (!error.failed() && !buffer_.isEmpty())
            error = file_.write(buffer_.constData(), buffer_.size());
        buffer_.clear();
        return error;
    }

    SystemError error;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        if (error.failed())
            return -1;
        buffer_.append(data, size);
        if (buffer_.size() >= k_chunk && drain().failed())
            return -1;
        return size;
    }

private:
    static constexpr qsizetype k_chunk = 1 << 20;
    SideFile &file_;
    QByteArray buffer_;
};

ReplacingFile::ReplacingFile(const QString &target)
    : target_(write_target(target))
{
    const QFileInfo info(target_);
    const QString dir = info.absolutePath();
    if (!QFileInfo(dir).isDir())
        throw WriteError(QStringLiteral("Could not save \"%1\": The folder \"%2\" does not exist.")
                             .arg(native(target_), native(dir)));
    SystemError err;
    file_ = SideFile::create(dir, QLatin1Char('.') + info.suffix(), err);
    if (!file_)
        throw WriteError(
            QStringLiteral("Could not save \"%1\": %2").arg(native(target_), cause_text(err, dir, false)));
    device_ = std::make_unique<Device>(*file_);
}

ReplacingFile::~ReplacingFile() = default;

QIODevice *ReplacingFile::device()
{
    return device_.get();
}

QString ReplacingFile::dir() const
{
    return QFileInfo(target_).absolutePath();
}

void ReplacingFile::fail(const QString &why)
{
    device_.reset();
    file_.reset();
    throw WriteError(QStringLiteral("Could not save \"%1\": %2").arg(native(target_), why));
}

void ReplacingFile::commit()
{
    if (!file_)
        throw std::logic_error("ReplacingFile committed twice");
    SystemError err = device_->drain();
    if (!err.failed())
        err = file_->finish(target_);
    if (err.failed())
        fail(cause_text(err, dir()));
    err = file_->replace(target_);
    if (err.in_place) {
        device_.reset();
        file_.reset();
        throw WriteError(not_flushed_text(target_, err));
    }
    if (err.failed())
        fail(QStringLiteral("%1 The file may be open in another program or read-only.").arg(err.text));
    device_.reset();
    file_.reset();
}

} // namespace tmu
