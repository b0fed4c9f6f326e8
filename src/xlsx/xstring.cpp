/*
 * Decodes _xHHHH_ escapes to UTF-16 code units and, the other way, guards literal text of the same
 * shape. Both directions ask one recognizer, so what gets guarded is just what would be decoded.
 * Texts without "_x" are returned at once.
 */
#include "xstring.h"

namespace tmu::xlsx_detail {

namespace {

    int hex_value(QChar c)
    {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            return u - u'0';
        if (u >= u'a' && u <= u'f')
            return u - u'a' + 10;
        if (u >= u'A' && u <= u'F')
            return u - u'A' + 10;
        return -1;
    }

    // The code unit of an escape starting at i, or -1 when there is none.
    int escape_at(const QString &s, qsizetype i)
    {
        // i + 6 is the closing "_", so it must be a valid index before anything is read; the "x"
        // counts in lower case only.
        if (i + 6 >= s.size() || s[i] != u'_' || s[i + 1] != u'x' || s[i + 6] != u'_')
            return -1;
        int code = 0;
        for (qsizetype k = i + 2; k < i + 6; ++k) {
            const int h = hex_value(s[k]);
            if (h < 0)
                return -1;
            code = code * 16 + h;
        }
        return code;
    }

} // namespace

QString unescape_xstring(const QString &s, bool *replaced)
{
    if (!s.contains(QLatin1String("_x")))
        return s;
    QString out;
    out.reserve(s.size());
    qsizetype i = 0;
    while (i < s.size()) {
        const int code = escape_at(s, i);
        if (code < 0) {
            out += s[i];
            ++i;
            continue;
        }
        // Step past all seven units first, so that a partner is sought directly behind:
        // _xD83D__xDE00_ gives one character, while an escape that is no low surrogate stays for
        // the next turn.
        i += 7;
        if (QChar::isHighSurrogate(char32_t(code))) {
            const int low = escape_at(s, i);
            if (low >= 0 && QChar::isLowSurrogate(char32_t(low))) {
                out += QChar(char16_t(code));
                out += QChar(char16_t(low));
                i += 7;
                continue;
            }
            out += QChar::ReplacementCharacter;
            if (replaced)
                *replaced = true;
        } else if (QChar::isLowSurrogate(char32_t(code))) {
            out += QChar::ReplacementCharacter;
            if (replaced)
                *replaced = true;
        } else {
            out += QChar(char16_t(code));
        }
    }
    return out;
}

QString escape_literal_xescapes(const QString &s)
{
    if (!s.contains(QLatin1String("_x")))
        return s;
    QString out;
    out.reserve(s.size() + 12);
    for (qsizetype i = 0; i < s.size(); ++i) {
        out += s[i];
        // The "_" is already out, so "_x0041_" becomes "_x005F_x0041_"; testing at every position
        // also guards the second of two that share a "_".
        if (escape_at(s, i) >= 0)
            out += QLatin1String("x005F_");
    }
    return out;
}

} // namespace tmu::xlsx_detail
