#include "project_file_bytes.h"

#include "errors.h"
#include "project_file.h"
#include "text.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cstdint>
#include <cstring>

#ifndef Q_OS_WIN
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tmu {

namespace {

    std::atomic<void (*)(const QString &)> g_read_hook { nullptr };
    std::atomic<bool> g_map_files { false };

    void run_read_hook(const QString &path)
    {
        if (auto *hook = g_read_hook.load(std::memory_order_relaxed))
            hook(path);
    }

    // Memory for a file's bytes. A large file goes into huge pages where the system offers them:
    // faulting in its 4 KiB pages one by one costs more than parsing them.
    class Buffer {
    public:
        Buffer() = default;
        Buffer(const Buffer &) = delete;
        Buffer &operator=(const Buffer &) = delete;
        ~Buffer() { release(); }

        // Room for n bytes, not zero-filled: the bytes are read over it.
        void allocate(std::size_t n)
        {
            release();
#if !defined(Q_OS_WIN) && defined(MADV_HUGEPAGE)
            constexpr std::size_t kHuge = std::size_t(2) << 20;
            if (n >= 4 * kHuge) {
                // Over-allocated by one huge page so that the used part can start on a boundary.
                const std::size_t len = (n + kHuge - 1) / kHuge * kHuge + kHuge;
                void *m = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                if (m != MAP_FAILED) {
                    map_ = m;
                    map_len_ = len;
                    const auto a = reinterpret_cast<std::uintptr_t>(m);
                    data_ = reinterpret_cast<char *>((a + kHuge - 1) / kHuge * kHuge);
                    ::madvise(data_, len - std::size_t(data_ - static_cast<char *>(m)), MADV_HUGEPAGE);
                    return;
                }
            }
#endif
            heap_.reset(new char[n]);
            data_ = heap_.get();
        }
        char *get() const
        {
            return data_;
        }

    private:
        void release()
        {
#if !defined(Q_OS_WIN) && defined(MADV_HUGEPAGE)
            if (map_)
                ::munmap(map_, map_len_);
#endif
            map_ = nullptr;
            heap_.reset();
            data_ = nullptr;
        }
        std::unique_ptr<char[]> heap_;
        void *map_ = nullptr;
        std::size_t map_len_ = 0;
        char *data_ = nullptr;
    };

#ifndef Q_OS_WIN
    // Smaller files are read: mapping pays only where faulting in a fresh buffer costs more.
    constexpr std::size_t kMapAtLeast = std::size_t(1) << 20;

    std::size_t page_size()
    {
        static const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
        return page;
    }

    // The files mapped at the moment, for the bus error handler. A file cut short while mapped
    // faults on its first page past the new end; the handler puts zero pages in the place of the
    // rest, so the reader ends its pass, and marks the file cut. Plain atomics: the handler may
    // take no lock.
    struct MapSlot {
        std::atomic<bool> used { false };
        std::atomic<std::uintptr_t> begin { 0 };
        std::atomic<std::uintptr_t> end { 0 };
        std::atomic<bool> cut { false };
    };
    MapSlot g_slots[8];
    struct sigaction g_previous_bus_action { };

    extern "C" void on_bus_error(int sig, siginfo_t *info, void *context)
    {
        const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
        const int saved_errno = errno; // the interrupted code's
        for (MapSlot &s : g_slots) {
            const std::uintptr_t begin = s.begin.load();
            const std::uintptr_t end = s.end.load();
            if (begin == 0 || at < begin || at >= end)
                continue;
            const std::uintptr_t page = at / page_size() * page_size();
            void *zeros = ::mmap(reinterpret_cast<void *>(page), end - page, PROT_READ,
                MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
            if (zeros != MAP_FAILED) {
                s.cut.store(true);
                errno = saved_errno;
                return; // the access is made again, and reads zeros
            }
        }
        // Not one of ours: what was there before handles it.
        errno = saved_errno;
        const struct sigaction &prev = g_previous_bus_action;
        if ((prev.sa_flags & SA_SIGINFO) && prev.sa_sigaction) {
            prev.sa_sigaction(sig, info, context);
        } else if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN) {
            prev.sa_handler(sig);
        } else {
            // A fault happens again on return, and ends the process as it would have.
            struct sigaction dfl { };
            dfl.sa_handler = SIG_DFL;
            ::sigaction(SIGBUS, &dfl, nullptr);
            if (info->si_code <= 0) // sent, not a fault
                ::raise(sig);
        }
    }

    bool install_bus_handler()
    {
        static std::once_flag once;
        static bool installed = false;
        std::call_once(once, [] {
            struct sigaction act { };
            act.sa_sigaction = on_bus_error;
            act.sa_flags = SA_SIGINFO;
            sigemptyset(&act.sa_mask);
            installed = ::sigaction(SIGBUS, &act, &g_previous_bus_action) == 0;
        });
        return installed;
    }

    MapSlot *claim_slot(std::uintptr_t begin, std::uintptr_t end)
    {
        for (MapSlot &s : g_slots) {
            bool expected = false;
            if (s.used.compare_exchange_strong(expected, true)) {
                s.cut.store(false);
                s.begin.store(begin);
                s.end.store(end);
                return &s;
            }
        }
        return nullptr;
    }

    void free_slot(MapSlot *s)
    {
        s->end.store(0);
        s->begin.store(0);
        s->used.store(false);
    }

    bool same_state(const struct stat &a, const struct stat &b)
    {
        return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec
            && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
    }
#endif

} // namespace

void _set_project_file_read_hook(void (*hook)(const QString &path))
{
    g_read_hook.store(hook, std::memory_order_relaxed);
}

void _map_project_files(bool on)
{
    g_map_files.store(on, std::memory_order_relaxed);
}

struct ProjectFileBytes::Impl {
    QString shown;
    std::size_t padding = 0;
    std::size_t size = 0;
    Buffer buffer;
    // The copy holds the whole file as it was when it was opened.
    bool complete = true;
#ifndef Q_OS_WIN
    int fd = -1;
    struct stat opened { };
    // The mapping: the file's pages at `data`, then at least a page of zeros.
    char *map = nullptr;
    char *data = nullptr;
    std::size_t map_len = 0;
    MapSlot *slot = nullptr;
    bool copied = false;

    ~Impl()
    {
        if (slot)
            free_slot(slot);
        if (map)
            ::munmap(map, map_len);
        if (fd >= 0)
            ::close(fd);
    }

    // Maps the file where allowed; false when it is to be read instead.
    bool map_file()
    {
        if (!g_map_files.load(std::memory_order_relaxed) || size < kMapAtLeast || !install_bus_handler())
            return false;
        const std::size_t page = page_size();
        const std::size_t file_len = (size + page - 1) / page * page;
        // Reserved as zeros first: the bytes after the file's last one read as the NULs the
        // reader ends on, whatever the file holds past that point by the time it is read. The
        // file starts on a 2 MiB boundary, where the system can map its cached pages in large
        // blocks, as it places a mapping of its own choosing: half the time to fault them in.
        constexpr std::size_t kAlign = std::size_t(2) << 20;
        void *reserved
            = ::mmap(nullptr, file_len + page + kAlign, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (reserved == MAP_FAILED)
            return false;
        map = static_cast<char *>(reserved);
        map_len = file_len + page + kAlign;
        const auto begin = (reinterpret_cast<std::uintptr_t>(reserved) + kAlign - 1) / kAlign * kAlign;
        void *base = reinterpret_cast<void *>(begin);
        data = static_cast<char *>(base);
        slot = claim_slot(begin, begin + file_len);
        if (!slot
            || ::mmap(base, size, PROT_READ, MAP_PRIVATE | MAP_FIXED | MAP_POPULATE, fd, 0) == MAP_FAILED) {
            if (slot)
                free_slot(slot);
            slot = nullptr;
            ::munmap(map, map_len);
            map = nullptr;
            return false;
        }
        return true;
    }
#endif
};

ProjectFileBytes::ProjectFileBytes(const QString &path, std::size_t padding)
    : d_(std::make_unique<Impl>())
{
    Impl &d = *d_;
    d.shown = QDir::toNativeSeparators(path);
    d.padding = padding;
    const QString not_regular
        = QStringLiteral("%1 is not a project file: it is a device, a pipe or a socket, not a regular file.")
              .arg(d.shown);
    const QString is_folder = QStringLiteral("%1 is a folder, not a project file.").arg(d.shown);
    auto too_large = [&](qint64 size) {
        return LoadError(
            QStringLiteral("%1 is too large to be a project file (%2 bytes; the limit is 1 GiB).")
                .arg(d.shown, grouped(size)));
    };
#ifdef Q_OS_WIN
    const QFileInfo fi(path);
    if (fi.isDir())
        throw LoadError(is_folder);
    if (!fi.isFile())
        throw LoadError(not_regular);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw LoadError(file.errorString());
    if (file.isSequential())
        throw LoadError(not_regular);
    const qint64 length = file.size();
    if (length > kMaxProjectFileSize)
        throw too_large(length);
    const QDateTime modified = file.fileTime(QFileDevice::FileModificationTime);
    d.size = std::size_t(length);
    run_read_hook(path);
    d.buffer.allocate(d.size + padding);
    std::size_t got = 0;
    while (got < d.size) {
        const qint64 r = file.read(d.buffer.get() + got, qint64(d.size - got));
        if (r < 0)
            throw LoadError(file.errorString());
        if (r == 0)
            break;
        got += std::size_t(r);
    }
    // The bytes are a copy: what the file does from here on cannot reach them.
    d.complete = got == d.size && file.size() == length
        && file.fileTime(QFileDevice::FileModificationTime) == modified;
    file.close();
#else
    const QByteArray native = QFile::encodeName(path);
    auto file_error = [&](int err) { return LoadError(QString::fromLocal8Bit(std::strerror(err))); };
    auto check_kind = [&](const struct stat &st) {
        if (S_ISDIR(st.st_mode))
            throw LoadError(is_folder);
        if (!S_ISREG(st.st_mode))
            throw LoadError(not_regular);
        if (st.st_size > kMaxProjectFileSize)
            throw too_large(qint64(st.st_size));
    };
    struct stat st { };
    // Looked at before opening: opening a pipe would block until a writer comes.
    if (::stat(native.constData(), &st) != 0)
        throw file_error(errno);
    check_kind(st);
    d.fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (d.fd < 0)
        throw file_error(errno);
    // Again on what was opened: the path may have been replaced in between.
    if (::fstat(d.fd, &d.opened) != 0)
        throw file_error(errno);
    check_kind(d.opened);
    d.size = std::size_t(d.opened.st_size);
    if (d.map_file()) {
        run_read_hook(path);
        return;
    }
    run_read_hook(path);
    d.buffer.allocate(d.size + padding);
    std::size_t got = 0;
    while (got < d.size) {
        const ssize_t r = ::read(d.fd, d.buffer.get() + got, d.size - got);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            throw file_error(errno);
        }
        if (r == 0)
            break;
        got += std::size_t(r);
    }
    // The bytes are a copy: what the file does from here on cannot reach them.
    struct stat after { };
    d.complete = got == d.size && ::fstat(d.fd, &after) == 0 && same_state(d.opened, after);
    ::close(d.fd);
    d.fd = -1;
#endif
    // Cut short since its size was taken: the bytes that came are read, and then refused.
    d.size = got;
    std::memset(d.buffer.get() + d.size, 0, padding);
}

ProjectFileBytes::~ProjectFileBytes() = default;

const char *ProjectFileBytes::data() const
{
#ifndef Q_OS_WIN
    if (d_->map && !d_->copied)
        return d_->data;
#endif
    return d_->buffer.get();
}

std::size_t ProjectFileBytes::size() const
{
    return d_->size;
}

bool ProjectFileBytes::mapped() const
{
#ifndef Q_OS_WIN
    return d_->map != nullptr;
#else
    return false;
#endif
}

char *ProjectFileBytes::writable()
{
#ifndef Q_OS_WIN
    Impl &d = *d_;
    if (d.map && !d.copied) {
        d.buffer.allocate(d.size + d.padding);
        std::memcpy(d.buffer.get(), d.data, d.size);
        std::memset(d.buffer.get() + d.size, 0, d.padding);
        d.copied = true;
    }
#endif
    return d_->buffer.get();
}

void ProjectFileBytes::check_unchanged() const
{
    const Impl &d = *d_;
    bool same = d.complete;
#ifndef Q_OS_WIN
    if (d.map) {
        struct stat now { };
        same = !d.slot->cut.load() && ::fstat(d.fd, &now) == 0 && same_state(d.opened, now);
    }
#endif
    if (!same)
        throw LoadError(
            QStringLiteral("%1 changed while it was read: another program wrote to it at the same "
                           "time. Open it again once that program is done.")
                .arg(d.shown));
}

} // namespace tmu
