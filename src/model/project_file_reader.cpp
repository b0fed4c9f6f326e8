// Reading a project: text the fast single pass takes is read by it, any other by the checked path,
// which words every fault (project_reader_impl.h names the pieces).
#include "project_file.h"
#include "project_file_bytes.h"
#include "project_reader_impl.h"

#include <new>
#include <string>

namespace tmu {

using namespace project_detail;

namespace {

    const QString kOutOfMemory = QStringLiteral("There is not enough memory to load this project file.");

    // NULs after the bytes: the reader stops at the first, a cut-off UTF-8 sequence reads a few
    // bytes beyond it, and the 16-byte scans read to the end of their aligned block.
    constexpr std::size_t kPadding = 64;

    // `buffer` holds `size` bytes and kPadding NULs after them.
    void read_buffer(char *buffer, std::size_t size, Proyecto &out, const ProjectReadOptions &options)
    {
        if (!options.fast_reader || !read_fast(buffer, size, out, options))
            read_in_place(buffer, size, out);
    }

} // namespace

// A private, padded copy of `bytes` handed to `read`: the checked path decodes texts where they stand.
template <class Read> static void read_copy(const QByteArray &bytes, Proyecto &out, Read read)
{
    try {
        std::string buffer;
        buffer.reserve(std::size_t(bytes.size()) + kPadding);
        buffer.assign(bytes.constData(), std::size_t(bytes.size()));
        buffer.append(kPadding, '\0');
        read(buffer.data(), std::size_t(bytes.size()), out);
    } catch (const std::bad_alloc &) {
        throw LoadError(kOutOfMemory);
    }
}

// Records are appended to `out` as they are read; on failure it holds what came before it.
void read_project_json(const QByteArray &bytes, Proyecto &out, const ProjectReadOptions &options)
{
    read_copy(bytes, out,
        [&](char *buffer, std::size_t size, Proyecto &into) { read_buffer(buffer, size, into, options); });
}

void read_project_file(const QString &path, Proyecto &out, const ProjectReadOptions &options)
{
    try {
        ProjectFileBytes file(path, kPadding, options);
        try {
            // A mapped file is read where it lies; only text the fast reader refuses is copied out.
            if (!file.mapped() || !options.fast_reader)
                read_buffer(file.writable(), file.size(), out, options);
            else if (!read_fast(file.data(), file.size(), out, options))
                read_in_place(file.writable(), file.size(), out);
        } catch (const LoadError &) {
            file.check_unchanged(); // what another program did to the file explains the damage
            throw;
        }
        file.check_unchanged();
    } catch (const std::bad_alloc &) {
        throw LoadError(kOutOfMemory);
    }
}

FileNotFoundError project_file_missing(const QString &path)
{
    return FileNotFoundError(QStringLiteral("No se encontro el archivo:\n") + path);
}

} // namespace tmu
