#include "text.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <string>

namespace tmu {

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

static inline char16_t cp_order_unit(char16_t u)
{
    // Shift surrogates above the rest of the BMP so UTF-16 order becomes code point order.
    if (u >= 0xE000)
        return char16_t(u - 0x800);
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

QString py_float_repr(double v)
{
    if (std::isnan(v))
        return QStringLiteral("NaN");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    // sci: [-]d[.ddd]e[+-]XX
    bool neg = false;
    std::size_t pos = 0;
    if (sci[0] == '-') {
        neg = true;
        pos = 1;
    }
    const std::size_t epos = sci.find('e');
    std::string mant = sci.substr(pos, epos - pos);
    const int exp = std::stoi(sci.substr(epos + 1));
    std::string digits;
    for (char c : mant)
        if (c != '.')
            digits += c;
    std::string out = neg ? "-" : "";
    if (exp < -4 || exp >= 16) {
        out += digits.substr(0, 1);
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        char eb[16];
        std::snprintf(eb, sizeof eb, "e%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
        out += eb;
    } else if (exp < 0) {
        out += "0.";
        out += std::string(std::size_t(-exp - 1), '0');
        out += digits;
    } else {
        const std::size_t intlen = std::size_t(exp) + 1;
        if (digits.size() <= intlen) {
            out += digits + std::string(intlen - digits.size(), '0') + ".0";
        } else {
            out += digits.substr(0, intlen) + "." + digits.substr(intlen);
        }
    }
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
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
        v = std::strtod(std::string(b, e).c_str(), nullptr); // overflow gives inf, underflow 0, as float() does
    } else if (r.ec != std::errc() || r.ptr != e) {
        return false;
    }
    *out = v;
    return true;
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
    return parse_decimal(t.toUtf8(), out);
}

bool parse_user_number(const QString &text, double *out)
{
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    return parse_float_text(t, out);
}

} // namespace tmu
