#pragma once

#include <QString>

namespace tmu::xlsx_detail {

// Texts in a workbook escape characters XML cannot hold as _xHHHH_ (UTF-16 code
// units in hex). Decoding pairs escaped surrogates into their character; a lone
// surrogate becomes U+FFFD, so that the text read is the text any later save
// writes, and sets *replaced. "_x005F_" is the escape of "_" itself.
QString unescape_xstring(const QString &s, bool *replaced = nullptr);

// Escapes the "_" of every literal _xHHHH_ in a text (as _x005F_xHHHH_), so
// that a reader gives the text back unchanged instead of decoding it.
QString escape_literal_xescapes(const QString &s);

} // namespace tmu::xlsx_detail
