#pragma once

#include <QString>

namespace tmu {

// Key comparison: trimmed and fully case-folded ("Straße" equals "STRASSE").
QString fold_key(const QString &s);

// Lower-casing for searches (full Unicode mapping).
QString search_lower(const QString &s);

// A path as this system writes it (backslashes on Windows). Every message that names a file or
// folder shows it through here: file dialogs and Qt hand back paths with "/" everywhere.
QString shown_path(const QString &path);
// For tests on a system whose separator is "/": the separator shown_path writes instead
// (QChar() for the system's own).
void set_shown_path_separator(QChar separator);

// Ordering by Unicode code point (UTF-16 order differs above U+FFFF).
bool codepoint_less(const QString &a, const QString &b);

// Shortest text that reads back to the same double, always with a point or
// an exponent: "5.0", "0.0001", "1e-05", "1e+16", "NaN", "Infinity".
QString py_float_repr(double v);
// The same into a buffer of at least 40 bytes; returns the length.
int py_float_repr_buf(double v, char *out);

// UTF-8 bytes as text. Unlike QString::fromUtf8, a U+FEFF at the start is kept: it is part of
// the text ("\ufeffA" is not "A").
QString text_from_utf8(const char *s, qsizetype n);

// A count or size with its thousands grouped: "26,061,264".
QString grouped(qint64 n);

// How a value exactly halfway between two texts of the asked decimals is rounded.
enum class Ties {
    ToEven, // as printf does; the summary figures have always been rounded so
    AwayFromZero, // as people round by hand: 0.5 gives 1, -2.5 gives -3
};

// Fixed decimals (0 to 100), correctly rounded from the exact binary value, ties as asked, into
// out (at least 420 bytes); returns the length. No minus sign is written for a value that rounds to
// zero. Finite values only.
int fixed_decimals_buf(double v, int decimals, Ties ties, char *out);

// Fixed decimals, correctly rounded ("%.2f").
QString fmt_fixed(double v, int decimals);

// A result figure as the tables show it: fixed decimals when above 0, else "—".
QString fmt_figure(double v, int decimals);

// Parses a number typed by a user; a comma is taken as the decimal point.
// Blanks around it are allowed. Returns false for anything else.
bool parse_user_number(const QString &text, double *out);

// Python-style float() of a text: decimal, exponent, inf/nan words, blanks around.
bool parse_float_text(const QString &text, double *out);

// The value of a decimal text [b, e) that std::from_chars found out of range:
// infinity or zero with the text's sign, as a correctly rounded reader gives.
double out_of_range_double(const char *b, const char *e);

} // namespace tmu
