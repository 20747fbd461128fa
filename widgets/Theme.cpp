/*
 * Turns a theme variant into a set of colours, and those into a palette for the whole application
 * and a separate one for each button marked as accent. theme_colours() is the single source that
 * the palettes and error_colour() read. apply_theme_variant() records the variant in a file-wide
 * variable, sets the palette and then goes through the marked buttons, while set_accent_style()
 * reads that variable to colour a button at once. The functions that touch the application or its
 * widgets belong on the GUI thread.
 */
#include "widgets/Theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QStyle>
#include <QWidget>

#include "platform/Fonts.h"
#include "widgets/ThemeStyle.h"

namespace pixelsieve::widgets {

namespace {

// The mark is a dynamic property on the button itself, so it goes away with the button and no list
// of accent buttons has to be kept.
constexpr const char* accent_property = "pixelsieve_accent";

ThemeVariant current_variant = ThemeVariant::dark;

void colour_accent(QAbstractButton* button, ThemeVariant variant)
{
    const ThemeColours c = theme_colours(variant);
    // Starting from the button's own palette leaves its other roles as they were. The groups are
    // set one by one because Disabled needs colours different from Active and Inactive.
    QPalette palette = button->palette();
    palette.setColor(QPalette::Active, QPalette::Button, c.accent);
    palette.setColor(QPalette::Inactive, QPalette::Button, c.accent);
    palette.setColor(QPalette::Active, QPalette::ButtonText, c.accent_text);
    palette.setColor(QPalette::Inactive, QPalette::ButtonText, c.accent_text);
    palette.setColor(QPalette::Disabled, QPalette::Button, c.accent_disabled);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, c.accent_disabled_text);
    button->setPalette(palette);
}

} // namespace

ThemeColours theme_colours(ThemeVariant variant)
{
    // Both variants must assign every field: a QColor left out stays invalid, and nothing reports
    // it.
    ThemeColours c;
    if (variant == ThemeVariant::light) {
        c.window = QColor(0xf3, 0xf4, 0xf6);
        c.window_text = QColor(0x1f, 0x23, 0x28);
        c.base = QColor(0xff, 0xff, 0xff);
        c.alternate_base = QColor(0xf6, 0xf8, 0xfa);
        c.text = QColor(0x1f, 0x23, 0x28);
        c.button = QColor(0xe7, 0xe9, 0xec);
        c.button_text = QColor(0x1f, 0x23, 0x28);
        c.highlight = QColor(0x09, 0x69, 0xda);
        c.highlighted_text = QColor(0xff, 0xff, 0xff);
        c.disabled_text = QColor(0x8c, 0x95, 0x9f);
        c.disabled_button = QColor(0xee, 0xef, 0xf1);
        c.link = QColor(0x09, 0x69, 0xda);
        c.mid = QColor(0xc8, 0xcc, 0xd1);
        c.tooltip_base = QColor(0xff, 0xff, 0xe1);
        c.control_border = QColor(0x6e, 0x77, 0x81);
        c.accent = QColor(0x09, 0x69, 0xda);
        c.accent_text = QColor(0xff, 0xff, 0xff);
        c.accent_disabled = QColor(0x9c, 0xc3, 0xef);
        c.accent_disabled_text = QColor(0xf2, 0xf6, 0xfb);
        c.error = QColor(0xcf, 0x22, 0x2e);
        return c;
    }
    c.window = QColor(0x1f, 0x23, 0x29);
    c.window_text = QColor(0xe6, 0xe8, 0xeb);
    c.base = QColor(0x15, 0x18, 0x1c);
    c.alternate_base = QColor(0x26, 0x2b, 0x31);
    c.text = QColor(0xe6, 0xe8, 0xeb);
    c.button = QColor(0x2d, 0x33, 0x3b);
    c.button_text = QColor(0xe6, 0xe8, 0xeb);
    // White on it 4.6:1; the lighter blue it replaces gave 3.8:1.
    c.highlight = QColor(0x1f, 0x6f, 0xeb);
    c.highlighted_text = QColor(0xff, 0xff, 0xff);
    c.disabled_text = QColor(0x6e, 0x76, 0x81);
    c.disabled_button = QColor(0x24, 0x29, 0x2f);
    c.link = QColor(0x58, 0xa6, 0xff);
    c.mid = QColor(0x3d, 0x44, 0x4d);
    c.tooltip_base = QColor(0x2d, 0x33, 0x3b);
    c.control_border = QColor(0x8b, 0x94, 0x9e);
    c.accent = QColor(0x1f, 0x6f, 0xeb);
    c.accent_text = QColor(0xff, 0xff, 0xff);
    c.accent_disabled = QColor(0x1f, 0x3f, 0x6b);
    c.accent_disabled_text = QColor(0x8b, 0x9d, 0xb5);
    c.error = QColor(0xff, 0x7b, 0x72);
    return c;
}

ThemeVariant theme_variant_for(std::string_view theme)
{
    // The comparison is exact and case-sensitive, so "Light" gives the dark variant.
    return theme == "light" ? ThemeVariant::light : ThemeVariant::dark;
}

QPalette theme_palette(ThemeVariant variant)
{
    const ThemeColours c = theme_colours(variant);
    QPalette p;
    // setColor() without a group writes all three groups, so these calls must come before the
    // Disabled ones below. In the dark variant Text is first e6e8eb everywhere, then 6e7681 for
    // Disabled only; in the opposite order the disabled colour would be lost.
    p.setColor(QPalette::Window, c.window);
    p.setColor(QPalette::WindowText, c.window_text);
    p.setColor(QPalette::Base, c.base);
    p.setColor(QPalette::AlternateBase, c.alternate_base);
    p.setColor(QPalette::ToolTipBase, c.tooltip_base);
    p.setColor(QPalette::ToolTipText, c.window_text);
    p.setColor(QPalette::PlaceholderText, c.disabled_text);
    p.setColor(QPalette::Text, c.text);
    p.setColor(QPalette::Button, c.button);
    p.setColor(QPalette::ButtonText, c.button_text);
    p.setColor(QPalette::BrightText, QColor(0xff, 0x55, 0x55));
    p.setColor(QPalette::Highlight, c.highlight);
    p.setColor(QPalette::HighlightedText, c.highlighted_text);
    p.setColor(QPalette::Link, c.link);
    p.setColor(QPalette::Mid, c.mid);
    p.setColor(QPalette::Disabled, QPalette::WindowText, c.disabled_text);
    p.setColor(QPalette::Disabled, QPalette::Text, c.disabled_text);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, c.disabled_text);
    p.setColor(QPalette::Disabled, QPalette::Button, c.disabled_button);
    // A selection in a disabled widget is drawn in the neutral mid colour instead of the blue
    // highlight.
    p.setColor(QPalette::Disabled, QPalette::Highlight, c.mid);
    return p;
}

QColor error_colour(ThemeVariant variant)
{
    return theme_colours(variant).error;
}

void apply_theme_variant(ThemeVariant variant)
{
    // The style is created once; later calls find it in place and change only the colours.
    // QApplication takes ownership of the new object.
    if (qobject_cast<ThemeStyle*>(QApplication::style()) == nullptr)
        QApplication::setStyle(new ThemeStyle);
    // Set first: what re-colours on the palette change reads it.
    current_variant = variant;
    QApplication::setPalette(theme_palette(variant));
    // A palette set on a widget wins over the application's for the roles it sets, so accent
    // buttons would keep the previous variant's colours without this pass. allWidgets() includes
    // hidden widgets, so buttons in windows not on screen are covered too.
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* button = qobject_cast<QAbstractButton*>(widget);
            button && has_accent_style(button))
            colour_accent(button, variant);
    }
}

ThemeVariant applied_theme_variant()
{
    return current_variant;
}

QFont ui_font()
{
    // The size is in points, not pixels.
    return QFont(platform::ui_font_family, 10);
}

void apply_theme_fonts()
{
    const QFont font = ui_font();
    QApplication::setFont(font);
    // The themed classes one by one, as a style set keeps a font per style; the accent buttons
    // are QPushButtons and follow that entry.
    for (const char* class_name : {"QAbstractButton", "QPushButton", "QLabel", "QGroupBox",
                                   "QRadioButton", "QCheckBox", "QTabBar", "QTabWidget"})
        QApplication::setFont(font, class_name);
}

void set_accent_style(QAbstractButton* button)
{
    // The property lets later apply_theme_variant() calls find the button; the direct colouring
    // serves until the next one.
    button->setProperty(accent_property, true);
    colour_accent(button, current_variant);
}

bool has_accent_style(const QAbstractButton* button)
{
    // A button that was never marked has no such property; the invalid QVariant then converts to
    // false.
    return button->property(accent_property).toBool();
}

} // namespace pixelsieve::widgets
