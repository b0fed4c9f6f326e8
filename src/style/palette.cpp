/*
 * Holds the application's colour table and looks colours up in it by key. The lookups share one
 * linear search, find, which compares keys exactly, upper and lower case included. The call
 * operator and hex accept table keys and throw for anything else, while resolve goes on to try the
 * text as a literal colour.
 */
#include "palette.h"

#include <array>
#include <stdexcept>

namespace tmu {

namespace {

    // The size is written out, so it has to change together with the rows: more rows than it says
    // do not compile, and fewer leave trailing entries with null pointers.
    constexpr std::array<Palette::Entry, 43> k_entries { {
        { "sb_bg", "#0f172a" },
        { "sb_hover", "#1e293b" },
        { "sb_active", "#0284C7" },
        { "sb_text", "#e2e8f0" },
        { "sb_muted", "#94a3b8" },
        { "bg", "#f0f9ff" },
        { "surface", "#ffffff" },
        { "surface2", "#f0f9ff" },
        { "header", "#0369A1" },
        { "header_text", "#ffffff" },
        { "th_bg", "#0369A1" },
        { "th_text", "#ffffff" },
        { "row_a", "#f0f9ff" },
        { "row_b", "#e0f2fe" },
        { "border", "#bae6fd" },
        { "text", "#0f172a" },
        { "muted", "#475569" },
        { "accent", "#0284C7" },
        { "accent_h", "#0369A1" },
        { "success", "#16a34a" },
        { "success_h", "#15803d" },
        { "danger", "#dc2626" },
        { "danger_h", "#b91c1c" },
        { "info_text", "#0369A1" },
        { "card_bg", "#bae6fd" },
        { "card_text", "#0c4a6e" },
        { "footer", "#e0f2fe" },
        // The band of a project that cannot be written.
        { "notice_bg", "#fef3c7" },
        { "notice_text", "#78350f" },
        { "notice_btn", "#b45309" },
        { "notice_btn_h", "#92400e" },
        // The processes of a line's station chart, in turn; one hue each, light enough for a name.
        { "series_1", "#7dd3fc" },
        { "series_2", "#fcd34d" },
        { "series_3", "#86efac" },
        { "series_4", "#f9a8d4" },
        { "series_5", "#c4b5fd" },
        { "series_6", "#fdba74" },
        { "series_7", "#5eead4" },
        { "series_8", "#d1d5db" },
        { "series_9", "#bef264" },
        { "series_10", "#fca5a5" },
        { "series_11", "#a5b4fc" },
        { "series_12", "#fde68a" },
    } };

    const Palette::Entry *find(QStringView key)
    {
        for (const auto &e : k_entries)
            if (key == QLatin1String(e.key))
                return &e;
        return nullptr;
    }

} // namespace

// The extern declaration in the header gives this constant external linkage; the object itself
// holds no data, as the table is a compile-time constant.
const Palette C;

QColor Palette::operator()(QStringView key) const
{
    return QColor(hex(key));
}

QString Palette::hex(QStringView key) const
{
    if (const Entry *e = find(key))
        return QLatin1String(e->hex);
    throw std::out_of_range("unknown palette key: " + key.toString().toStdString());
}

bool Palette::contains(QStringView key) const
{
    return find(key) != nullptr;
}

// True means only that the text is no key: a misspelt key counts as a literal too, and resolve is
// where it throws.
bool Palette::is_literal(QStringView key_or_literal)
{
    return !find(key_or_literal);
}

// The table is asked first, so a key wins over a colour name spelt the same.
QColor Palette::resolve(QStringView key_or_literal) const
{
    if (const Entry *e = find(key_or_literal))
        return QColor(QLatin1String(e->hex));
    QColor literal(key_or_literal.toString());
    if (!literal.isValid())
        throw std::out_of_range(
            "neither a palette key nor a colour: " + key_or_literal.toString().toStdString());
    return literal;
}

std::span<const Palette::Entry> Palette::entries() const
{
    return k_entries;
}

} // namespace tmu
