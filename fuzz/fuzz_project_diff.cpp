// Feeds the same bytes to the project reader, to its fully checked path alone,
// and to the earlier whole-document reader: all must accept or refuse, with the
// same text, and hold the same records (ids made up for TMUs without one aside).
// The parts list is read in several threads from a few bytes on, so small inputs reach it.
// The fast reader and the checked path share their number conversion, so they
// are compared on every input; inputs with an exponent are kept from the earlier
// reader, which mis-rounds them (fuzz_json_number covers those), and so are inputs with a
// surrogate escape, whose lone halves only the reader settles. Of the texts of a refusal the
// earlier reader gives the first line: where the fault stands is the reader's own.
#include "errors.h"
#include "legacy_project_reader.h"
#include "project_file.h"
#include "project_file_reader.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Replaces every generated (version 4) id by a fixed text.
QByteArray mask_ids(QByteArray s)
{
    auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    for (qsizetype i = 0; i + 36 <= s.size(); ++i) {
        bool ok = true;
        for (int j = 0; j < 36 && ok; ++j) {
            const char c = s[i + j];
            ok = (j == 8 || j == 13 || j == 18 || j == 23) ? c == '-' : hex(c);
        }
        if (ok && s[i + 14] == '4')
            s.replace(i, 36, "<generated id>");
    }
    return s;
}

bool has_surrogate_escape(const uint8_t *d, size_t n)
{
    for (size_t i = 0; i + 3 < n; ++i)
        if (d[i] == '\\' && d[i + 1] == 'u' && (d[i + 2] | 0x20) == 'd' && std::isxdigit(d[i + 3])
            && std::strchr("89abcdefABCDEF", d[i + 3]))
            return true;
    return false;
}

bool has_exponent(const uint8_t *d, size_t n)
{
    for (size_t i = 1; i < n; ++i)
        if ((d[i] == 'e' || d[i] == 'E') && (std::isdigit(d[i - 1]) || d[i - 1] == '.'))
            return true;
    return false;
}

struct Outcome {
    bool ok = true;
    QString text;
    tmu::Proyecto p;
};

template <class F> Outcome run(const QByteArray &bytes, F read)
{
    Outcome o;
    try {
        read(bytes, o.p);
    } catch (const tmu::LoadError &e) {
        o.ok = false;
        o.text = e.text();
    }
    return o;
}

void expect_same(
    const Outcome &x, const char *x_name, const Outcome &y, const char *y_name, bool first_line = false)
{
    auto shown = [&](const QString &t) { return first_line ? t.section(QLatin1Char('\n'), 0, 0) : t; };
    if (x.ok != y.ok || shown(x.text) != shown(y.text)) {
        std::fprintf(stderr, "outcome differs: %s %d '%s', %s %d '%s'\n", x_name, x.ok, qPrintable(x.text),
            y_name, y.ok, qPrintable(y.text));
        std::abort();
    }
    const QByteArray a = mask_ids(tmu::write_project_json(x.p));
    const QByteArray b = mask_ids(tmu::write_project_json(y.p));
    if (a != b) {
        std::fprintf(stderr, "records differ:\n--- %s\n%s\n--- %s\n%s\n", x_name, a.constData(), y_name,
            b.constData());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    tmu::_set_parallel_parts(1, 8, 3);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const Outcome now = run(bytes, tmu::read_project_json);
    const Outcome checked = run(bytes, tmu::_read_project_json_checked);
    expect_same(now, "reader", checked, "checked path");
    if (has_exponent(data, size) || has_surrogate_escape(data, size))
        return 0;
    expect_same(now, "reader", run(bytes, tmu::legacy::read_project_json_dom), "earlier reader", true);
    return 0;
}
