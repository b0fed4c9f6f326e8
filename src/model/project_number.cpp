// JSON number texts as the project's numbers.
#include "project_file.h"
#include "project_reader_impl.h"
#include "text.h"

#include <charconv>
#include <limits>

namespace tmu {

using namespace project_detail;

Num json_number_from_text(const char *s, std::size_t n)
{
    const char *e = s + n;
    const bool neg = n > 0 && *s == '-';
    const char *b = s + (neg ? 1 : 0);
    if (b < e && *b == 'N')
        return Num(std::numeric_limits<double>::quiet_NaN());
    if (b < e && *b == 'I')
        return Num(neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
    Num quick;
    if (short_number(s, n, quick))
        return quick;
    bool integral = true;
    for (const char *p = b; p < e; ++p)
        if (*p == '.' || *p == 'e' || *p == 'E') {
            integral = false;
            break;
        }
    if (integral) {
        qint64 i = 0;
        // Parsing starts at s, so the sign counts towards the range: 9223372036854775807 fits,
        // while 9223372036854775808 falls through to the double below.
        const auto r = std::from_chars(s, e, i);
        if (r.ec == std::errc() && r.ptr == e)
            return Num::integer(i);
        // Beyond 64 bits: a double, as other JSON readers give.
    }
    double d = 0.0;
    const auto r = std::from_chars(s, e, d);
    // from_chars leaves d untouched when the value is out of range, so without this 1e999 would
    // come out as 0.
    if (r.ec == std::errc::result_out_of_range)
        d = out_of_range_double(s, e);
    return Num(d);
}

} // namespace tmu
