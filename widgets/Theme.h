#pragma once
// The themed style set: Qt's Fusion style (drawn in the palette's own colours by ThemeStyle)
// with a dark and a light palette, an accent button style, and the application's fonts.

#include <string_view>

#include <QFont>
#include <QPalette>

class QAbstractButton;

namespace pixelsieve::widgets {

enum class ThemeVariant { dark, light };

// "light" is the light variant; "dark" and every other text the dark one.
ThemeVariant theme_variant_for(std::string_view theme);

// A variant's colours. Text is at least 4.5:1 against what it is drawn on, and control_border
// (the boxes' and the progress bar's edges) at least 3:1 against the window and the base.
struct ThemeColours {
    QColor window, window_text, base, alternate_base, text, button, button_text, highlight,
        highlighted_text, disabled_text, disabled_button, link, mid, tooltip_base, control_border;
    QColor accent, accent_text, accent_disabled, accent_disabled_text;
    QColor error; // failure lines in the log, on the base
};

ThemeColours theme_colours(ThemeVariant variant);

QPalette theme_palette(ThemeVariant variant);

// The colour of failure lines in the log: at least 4.5:1 against the log's background.
QColor error_colour(ThemeVariant variant);

// Fusion and the variant's palette for the whole application; re-colours accent buttons.
void apply_theme_variant(ThemeVariant variant);

// The variant applied last (dark before the first call).
ThemeVariant applied_theme_variant();

// "Meiryo UI" at 10: the font of every text but the welcome view's glyph and title.
QFont ui_font();

// Sets ui_font() as the application's font and as the font of every themed widget class.
// Widgets that set a font of their own keep it.
void apply_theme_fonts();

// Gives `button` the accent style of the current variant, and of every later one.
void set_accent_style(QAbstractButton* button);
bool has_accent_style(const QAbstractButton* button);

} // namespace pixelsieve::widgets
