#pragma once

#include <QColor>
#include <QString>
#include <QStringView>

#include <span>

namespace tmu {

// The one table of the application's colours. Screens name a key ("accent", "surface", ...);
// only the few fixed literals of a screen are written as "#rrggbb" or a colour name.
class Palette {
public:
    struct Entry {
        const char *key;
        const char *hex;
    };

    // The colour of a key; throws std::out_of_range for a key that is not in the table, so a typo
    // shows up at once instead of painting black.
    QColor operator()(QStringView key) const;
    QString hex(QStringView key) const;
    bool contains(QStringView key) const;

    // A palette key, or a literal colour ("#9ca3af", "white") as given.
    QColor resolve(QStringView key_or_literal) const;
    static bool is_literal(QStringView key_or_literal);

    std::span<const Entry> entries() const;
};

extern const Palette C;

} // namespace tmu
