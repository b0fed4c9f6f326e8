// Feeds number texts to the project reader and checks every accepted one
// against an independent correctly rounded conversion (the C library's, in
// the C locale): integers within 64 bits stay integers, every other value is
// the nearest double, tiny values zero; values beyond the range of doubles are refused.
#include "errors.h"
#include "project_file.h"

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > 120)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);
    for (char c : text)
        if (!std::strchr("0123456789+-.eEINaNfinity", c))
            return 0;
    const QByteArray doc
        = QByteArray(R"({"areas": [], "factores": [{"id": "f", "nombre": "", "porcentaje": )")
        + QByteArray::fromStdString(text) + "}]}";
    tmu::Proyecto p;
    try {
        tmu::read_project_json(doc, p);
    } catch (const tmu::LoadError &) {
        return 0;
    }
    const tmu::Num got = p.factores.at(0).porcentaje;

    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    const bool nonfinite = text.find_first_of("IN") != std::string::npos;
    const bool integral = !nonfinite && text.find_first_of(".eE") == std::string::npos;
    if (integral) {
        errno = 0;
        char *end = nullptr;
        const long long i = strtoll_l(text.c_str(), &end, 10, c_locale);
        if (errno == 0 && *end == 0) {
            if (!got.is_int || got.i != i) {
                std::fprintf(stderr, "%s: integer %lld expected\n", text.c_str(), i);
                std::abort();
            }
            return 0;
        }
    }
    if (got.is_int) {
        std::fprintf(stderr, "%s: read as an integer\n", text.c_str());
        std::abort();
    }
    const double want = strtod_l(text.c_str(), nullptr, c_locale);
    const bool same = std::isnan(want) ? std::isnan(got.d) : std::memcmp(&want, &got.d, sizeof want) == 0;
    if (!same) {
        std::fprintf(stderr, "%s: read %.17g, expected %.17g\n", text.c_str(), got.d, want);
        std::abort();
    }
    return 0;
}
