#include "heap_room.h"

#include "project_file.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdint>

#if defined(__GLIBC__) && __has_include(<malloc.h>)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tmu::cli {

// A large project's records are tens of megabytes in small pieces: faulting that memory in 4 KiB
// at a time costs about as much as reading the file.
void reserve_heap_for(const QString &path)
{
#if defined(__GLIBC__) && defined(M_TOP_PAD) && defined(MADV_HUGEPAGE)
    constexpr qint64 kHuge = qint64(2) << 20;
    const qint64 size = QFileInfo(path).size();
    if (size < 4 * kHuge || size > kMaxProjectFileSize)
        return;
    // About what the records take; mallopt takes an int.
    const qint64 room = std::min<qint64>((size * 3 + kHuge - 1) / kHuge * kHuge, qint64(1) << 30);
    // Kept once taken: the process ends after the command.
    if (mallopt(M_TRIM_THRESHOLD, int(room)) != 1 || mallopt(M_TOP_PAD, int(room)) != 1)
        return;
    auto *const before = static_cast<char *>(sbrk(0));
    // Below the size malloc maps on its own, above what the young heap has left: it grows it.
    void *volatile probe = malloc(120 * 1024); // volatile: the pair must not be left out
    free(probe);
    auto *const after = static_cast<char *>(sbrk(0));
    if (before == reinterpret_cast<char *>(-1) || after <= before)
        return;
    const auto start = (reinterpret_cast<std::uintptr_t>(before) + kHuge - 1) / kHuge * kHuge;
    const auto end = reinterpret_cast<std::uintptr_t>(after) / kHuge * kHuge;
    if (end > start)
        madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
#else
    Q_UNUSED(path);
#endif
}

} // namespace tmu::cli
