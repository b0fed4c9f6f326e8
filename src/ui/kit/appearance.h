#pragma once

#include <QString>

class QApplication;

namespace tmu {

// Light appearance, blue highlight and the kit's style sheet; set once before any window exists.
// TmuApplication does it in its constructor.
void apply_appearance(QApplication &app);

// The style sheet generated from the palette: rounded buttons, entries and combo boxes of the kit.
// It is the only style sheet of the program; widgets select their rules through dynamic properties.
QString kit_style_sheet();

// Whether the style sheet carries button rules for this palette key or literal colour (lower case).
bool has_button_rule(const QString &colour);

} // namespace tmu
