// Feeds arbitrary bytes to the project reader. Whatever it accepts must write
// back and read again to the same text.
#include "errors.h"
#include "project_file.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    tmu::Proyecto p;
    try {
        tmu::read_project_json(bytes, p);
    } catch (const tmu::LoadError &) {
        return 0;
    }
    const QByteArray once = tmu::write_project_json(p);
    tmu::Proyecto again;
    tmu::read_project_json(once, again); // must not throw
    if (tmu::write_project_json(again) != once)
        std::abort();
    return 0;
}
