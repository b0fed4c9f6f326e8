/*
 * Makes keys for comparing text, writes numbers as text and reads them back. Reading runs in
 * layers: parse_user_number turns commas into points, parse_float_text deals with infinities and
 * NaN, parse_decimal checks the form and converts, and out_of_range_double settles what from_chars
 * could not represent. The parsers set their output only when they return true. Apart from the
 * atomic path separator, nothing here is kept between calls.
 */
#include "text.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <QDir>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace tmu {

// Pure ASCII text is lower-cased; the rest gets full Unicode folding, which can lengthen it:
// "Straße" and "STRASSE" both give "strasse". Composed and decomposed accents stay different, as
// nothing is normalised.
QString fold_key(const QString &s)
{
    const QString t = s.trimmed();
    bool ascii = true;
    for (QChar c : t)
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii)
        return t.toLower(); // ASCII folding is plain lower-casing; skip ICU on the hot path
    icu::UnicodeString u(reinterpret_cast<const UChar *>(t.utf16()), int32_t(t.size()));
    u.foldCase(U_FOLD_CASE_DEFAULT);
    return QString(reinterpret_cast<const QChar *>(u.getBuffer()), u.length());
}

QString search_lower(const QString &s)
{
    return s.toLower();
}

namespace {
    // Zero means no separator was set, and shown_path then follows the platform. Relaxed access is
    // enough because no other data is published through it.
    std::atomic<char16_t> shown_separator { 0 };
}

QString shown_path(const QString &path)
{
    const char16_t sep = shown_separator.load(std::memory_order_relaxed);
    if (sep == 0)
        return QDir::toNativeSeparators(path);
    QString s = path;
    s.replace(QLatin1Char('/'), QChar(sep));
    return s;
}

void set_shown_path_separator(QChar separator)
{
    shown_separator.store(separator.unicode(), std::memory_order_relaxed);
}

static inline char16_t cp_order_unit(char16_t u)
{
    // Shift surrogates above the rest of the BMP so UTF-16 order becomes code point order.
    if (u >= 0xE000)
        return char16_t(u - 0x800);
    // U+1F600 begins with 0xD83D, which becomes 0xF83D and so sorts after U+FFFD, lowered above to
    // 0xF7FD.
    if (u >= 0xD800)
        return char16_t(u + 0x2000);
    return u;
}

bool codepoint_less(const QString &a, const QString &b)
{
    const qsizetype n = std::min(a.size(), b.size());
    const char16_t *pa = reinterpret_cast<const char16_t *>(a.utf16());
    const char16_t *pb = reinterpret_cast<const char16_t *>(b.utf16());
    for (qsizetype i = 0; i < n; ++i) {
        if (pa[i] != pb[i])
            return cp_order_unit(pa[i]) < cp_order_unit(pb[i]);
    }
    return a.size() < b.size();
}

// Returns the length without the terminating zero. The longest result has 24 characters, such as
// -2.2250738585072014e-308, so out needs at least 25 bytes.
int py_float_repr_buf(double v, char *out)
{
    char *o = out;
    if (std::isnan(v))
        return int(std::strlen(std::strcpy(out, "NaN")));
    if (std::isinf(v))
        return int(std::strlen(std::strcpy(out, v > 0 ? "Infinity" : "-Infinity")));
    // Using signbit rather than a comparison with zero keeps the minus of -0.0. Below 1e15 the
    // cast to qint64 is exact.
    if (v == std::trunc(v) && std::fabs(v) < 1e15) {
        // A whole number (most counts and times): its digits and ".0", as the general form gives.
        if (std::signbit(v))
            *o++ = '-';
        o = std::to_chars(o, o + 20, qint64(std::fabs(v))).ptr;
        std::memcpy(o, ".0", 3);
        return int(o + 2 - out);
    }
    char sci[40];
    // Without a precision, to_chars gives the fewest digits that read back as the same double; the
    // rest only lays those digits out anew.
    const auto res = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
    // sci: [-]d[.ddd]e[+-]XX
    const char *p = sci;
    if (*p == '-') {
        *o++ = '-';
        ++p;
    }
    char digits[24];
    int nd = 0;
    for (; *p != 'e'; ++p)
        if (*p != '.')
            digits[nd++] = *p;
    int exp = 0;
    std::from_chars(p[1] == '+' ? p + 2 : p + 1, res.ptr, exp);
    // Exponent form is for magnitudes under 0.0001 or from 1e16: 0.00001 gives "1e-05". Otherwise
    // 1234.5 has digits 12345 and exp 3, so four digits precede the point.
    if (exp < -4 || exp >= 16) {
        *o++ = digits[0];
        if (nd > 1) {
            *o++ = '.';
            std::memcpy(o, digits + 1, std::size_t(nd - 1));
            o += nd - 1;
        }
        o += std::snprintf(o, 8, "e%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
    } else if (exp < 0) {
        *o++ = '0';
        *o++ = '.';
        for (int i = 0; i < -exp - 1; ++i)
            *o++ = '0';
        std::memcpy(o, digits, std::size_t(nd));
        o += nd;
    } else {
        const int intlen = exp + 1;
        for (int i = 0; i < intlen; ++i)
            *o++ = i < nd ? digits[i] : '0';
        *o++ = '.';
        // No digits are left for after the point, as with 1e15, whose single digit was padded to
        // sixteen.
        if (nd <= intlen) {
            *o++ = '0';
        } else {
            std::memcpy(o, digits + intlen, std::size_t(nd - intlen));
            o += nd - intlen;
        }
    }
    *o = 0;
    return int(o - out);
}

QString py_float_repr(double v)
{
    char buf[40];
    const int n = py_float_repr_buf(v, buf);
    return QString::fromLatin1(buf, n);
}

QString text_from_utf8(const char *s, qsizetype n)
{
    // fromUtf8 drops one leading mark; the marks at the start are put back by hand.
    qsizetype marks = 0;
    while (n - 3 * marks >= 3 && std::memcmp(s + 3 * marks, "\xEF\xBB\xBF", 3) == 0)
        ++marks;
    if (marks == 0)
        return QString::fromUtf8(s, n);
    return QString(marks, QChar(0xFEFF)) + QString::fromUtf8(s + 3 * marks, n - 3 * marks);
}

QString grouped(qint64 n)
{
    // Negating n itself would overflow for the smallest qint64, so one is added before and after,
    // the second time unsigned.
    QString digits = QString::number(n < 0 ? -(n + 1) + 1ULL : quint64(n));
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char(','));
    return n < 0 ? QLatin1Char('-') + digits : digits;
}

QString fmt_fixed(double v, int decimals)
{
    if (std::isnan(v))
        return QStringLiteral("nan");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return QString::fromLatin1(buf);
}

// The buffer out must hold 420 bytes. With decimals held to 100, the largest double takes 411
// characters with its sign.
int fixed_decimals_buf(double v, int decimals, Ties ties, char *out)
{
    decimals = std::clamp(decimals, 0, 100);
    int n = std::snprintf(out, 420, "%.*f", decimals, v);
    if (ties == Ties::AwayFromZero && v != 0) {
        // A binary fraction of k places has exactly k decimal places, the last of them a 5: the
        // value lies halfway between two texts just when it has decimals + 1 of them.
        int exp = 0;
        const double m = std::frexp(std::fabs(v), &exp);
        std::uint64_t bits = std::uint64_t(std::ldexp(m, 53));
        int places = 53 - exp;
        // The value is now bits / 2^places. For 0.125, stripping zero bits leaves 1 / 2^3; at two
        // decimals that is a tie, so "0.125" is cut to "0.12" and raised to "0.13". 2.675 has far
        // more binary places and keeps the printed rounding.
        while (places > 0 && (bits & 1U) == 0) {
            bits >>= 1;
            --places;
        }
        if (places == decimals + 1) {
            // Exact at one place more; drop its 5 and carry the rest away from zero.
            n = std::snprintf(out, 420, "%.*f", decimals + 1, v) - 1;
            if (decimals == 0)
                --n; // the point goes too
            out[n] = '\0';
            int i = n - 1;
            // Carries from the last digit leftwards, past the point, through the 9s: 9.5 at no
            // decimals is cut to "9", becomes "0", and then gets a 1 in front.
            for (; i >= 0 && out[i] != '-'; --i) {
                if (out[i] == '.')
                    continue;
                if (out[i] != '9') {
                    ++out[i];
                    break;
                }
                out[i] = '0';
            }
            if (i < 0 || out[i] == '-') {
                const int at = i + 1; // every digit was a 9: one more in front
                std::memmove(out + at + 1, out + at, std::size_t(n - at + 1));
                out[at] = '1';
                ++n;
            }
        }
    }
    // "-0.00" is zero to anyone who reads it.
    if (out[0] == '-' && std::strspn(out + 1, "0.") == std::size_t(n - 1)) {
        std::memmove(out, out + 1, std::size_t(n));
        --n;
    }
    return n;
}

QString fmt_figure(double v, int decimals)
{
    // Zero, negative values and NaN fail the comparison and show as a dash.
    return v > 0 ? fmt_fixed(v, decimals) : QStringLiteral("—");
}

// Walks the whole text before converting, because from_chars would also take words such as "inf"
// and stop quietly at trailing characters.
static bool parse_decimal(const QByteArray &t, double *out)
{
    // Plain decimal with optional sign, point and exponent; nothing else.
    if (t.isEmpty())
        return false;
    const char *b = t.constData();
    const char *e = b + t.size();
    const char *p = b;
    if (*p == '+' || *p == '-')
        ++p;
    bool digits = false;
    while (p < e && std::isdigit(static_cast<unsigned char>(*p))) {
        ++p;
        digits = true;
    }
    if (p < e && *p == '.') {
        ++p;
        while (p < e && std::isdigit(static_cast<unsigned char>(*p))) {
            ++p;
            digits = true;
        }
    }
    if (!digits)
        return false;
    if (p < e && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < e && (*p == '+' || *p == '-'))
            ++p;
        bool ed = false;
        while (p < e && std::isdigit(static_cast<unsigned char>(*p))) {
            ++p;
            ed = true;
        }
        if (!ed)
            return false;
    }
    if (p != e)
        return false;
    const char *start = (*b == '+') ? b + 1 : b;
    double v = 0;
    auto r = std::from_chars(start, e, v);
    if (r.ec == std::errc::result_out_of_range) {
        v = out_of_range_double(b, e); // overflow gives inf, underflow 0, as float() does
    } else if (r.ec != std::errc() || r.ptr != e) {
        return false;
    }
    *out = v;
    return true;
}

// Meant for text whose form is checked and whose value from_chars found out of range, so the sign
// of the magnitude is enough: "1e400" gives infinity, while "0.001e-400" has magnitude -3 and
// exponent -400 and gives 0.
double out_of_range_double(const char *b, const char *e)
{
    // Only the order of magnitude matters here: where the first non-zero digit stands, plus the exponent.
    const char *p = b;
    bool neg = false;
    if (p < e && (*p == '+' || *p == '-'))
        neg = *p++ == '-';
    long long magnitude = 0;
    bool found = false;
    long long int_digits = 0;
    for (; p < e && std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        if (!found && *p != '0') {
            found = true;
            int_digits = 0;
        }
        if (found)
            ++int_digits;
    }
    if (found)
        magnitude = int_digits - 1;
    if (p < e && *p == '.') {
        long long pos = 0;
        for (++p; p < e && std::isdigit(static_cast<unsigned char>(*p)); ++p) {
            ++pos;
            if (!found && *p != '0') {
                found = true;
                magnitude = -pos;
            }
        }
    }
    long long exp = 0;
    if (p < e && (*p == 'e' || *p == 'E')) {
        ++p;
        bool eneg = false;
        if (p < e && (*p == '+' || *p == '-'))
            eneg = *p++ == '-';
        // Growth stops at nine digits, so a very long exponent cannot overflow.
        for (; p < e && std::isdigit(static_cast<unsigned char>(*p)); ++p)
            if (exp < 100000000)
                exp = exp * 10 + (*p - '0');
        if (eneg)
            exp = -exp;
    }
    const double v = found && magnitude + exp > 0 ? INFINITY : 0.0;
    return neg ? -v : v;
}

bool parse_float_text(const QString &text, double *out)
{
    const QString t = text.trimmed();
    const QString low = t.toLower();
    QString body = low;
    double sign = 1.0;
    if (body.startsWith(QLatin1Char('+')) || body.startsWith(QLatin1Char('-'))) {
        if (body.startsWith(QLatin1Char('-')))
            sign = -1.0;
        body = body.mid(1);
    }
    if (body == QLatin1String("inf") || body == QLatin1String("infinity")) {
        *out = sign * INFINITY;
        return true;
    }
    if (body == QLatin1String("nan")) {
        *out = NAN;
        return true;
    }
    // The text goes on with its sign, since parse_decimal reads that itself; passing body would
    // lose it.
    return parse_decimal(t.toUtf8(), out);
}

// A comma counts as a decimal point, not as grouping: "1,234" reads as 1.234, so text from
// grouped() does not come back, and "1,234.5" is refused for its two points.
bool parse_user_number(const QString &text, double *out)
{
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    return parse_float_text(t, out);
}

} // namespace tmu
