#pragma once
// The program names its fonts as on Windows ("Meiryo UI", "Segoe UI Symbol"); where those are
// missing, the font substitution table maps them to fonts that carry the same glyphs.

#include <QStringList>

namespace pixelsieve::platform {

inline constexpr const char* ui_font_family = "Meiryo UI";
inline constexpr const char* symbol_font_family = "Segoe UI Symbol";

// What stands in for `family` (ui_font_family or symbol_font_family) where it is missing, best
// first: Windows' other Japanese UI fonts, then Noto (the fonts Linux and Wine have). Empty for
// any other family.
QStringList font_substitutes(const char* family);

// Registers font_substitutes() for both families. Where the named font is installed (Windows
// with its Japanese fonts) Qt takes it and the substitutes are never asked; elsewhere, Wine
// included, they give the Japanese and symbol glyphs. Call once, after the QGuiApplication
// exists and before any widget is built.
void install_font_substitutes();

} // namespace pixelsieve::platform
