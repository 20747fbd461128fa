#pragma once
// The program names its fonts as on Windows ("Meiryo UI", "Segoe UI Symbol"); where those are
// missing, the font substitution table maps them to fonts that carry the same glyphs.

namespace pixelsieve::platform {

inline constexpr const char* ui_font_family = "Meiryo UI";
inline constexpr const char* symbol_font_family = "Segoe UI Symbol";

// Registers the substitutes: Noto Sans CJK JP for "Meiryo UI", Noto Color Emoji for
// "Segoe UI Symbol". Does nothing on Windows, where both fonts ship with the system.
// Call once, after the QGuiApplication exists and before any widget is built.
void install_font_substitutes();

} // namespace pixelsieve::platform
