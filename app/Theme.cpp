#include "app/Theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include "platform/Fonts.h"

namespace pixelsieve::app {

namespace {

constexpr const char* accent_property = "pixelsieve_accent";

ThemeVariant current_variant = ThemeVariant::dark;

// colours_for fills this by position, so the order of the fields is the order of its two lists:
// the tenth colour is disabled_text in both. A field added or moved here needs the same change in
// each list. A colour missing at the end would still compile and leave an invalid QColor.
struct Colours {
    QColor window, window_text, base, alternate_base, text, button, button_text, highlight,
        highlighted_text, disabled_text, disabled_button, link, mid, tooltip_base;
    QColor accent, accent_text, accent_disabled, accent_disabled_text;
};

Colours colours_for(ThemeVariant variant)
{
    if (variant == ThemeVariant::light)
        return {QColor(0xf3, 0xf4, 0xf6), QColor(0x1f, 0x23, 0x28), QColor(0xff, 0xff, 0xff),
                QColor(0xf6, 0xf8, 0xfa), QColor(0x1f, 0x23, 0x28), QColor(0xe7, 0xe9, 0xec),
                QColor(0x1f, 0x23, 0x28), QColor(0x09, 0x69, 0xda), QColor(0xff, 0xff, 0xff),
                QColor(0x8c, 0x95, 0x9f), QColor(0xee, 0xef, 0xf1), QColor(0x09, 0x69, 0xda),
                QColor(0xc8, 0xcc, 0xd1), QColor(0xff, 0xff, 0xe1), QColor(0x09, 0x69, 0xda),
                QColor(0xff, 0xff, 0xff), QColor(0x9c, 0xc3, 0xef), QColor(0xf2, 0xf6, 0xfb)};
    return {QColor(0x1f, 0x23, 0x29), QColor(0xe6, 0xe8, 0xeb), QColor(0x15, 0x18, 0x1c),
            QColor(0x26, 0x2b, 0x31), QColor(0xe6, 0xe8, 0xeb), QColor(0x2d, 0x33, 0x3b),
            QColor(0xe6, 0xe8, 0xeb), QColor(0x2f, 0x81, 0xf7), QColor(0xff, 0xff, 0xff),
            QColor(0x6e, 0x76, 0x81), QColor(0x24, 0x29, 0x2f), QColor(0x58, 0xa6, 0xff),
            QColor(0x3d, 0x44, 0x4d), QColor(0x2d, 0x33, 0x3b), QColor(0x2f, 0x81, 0xf7),
            QColor(0xff, 0xff, 0xff), QColor(0x1f, 0x3f, 0x6b), QColor(0x8b, 0x9d, 0xb5)};
}

// Starts from the button's present palette and changes only the Button and ButtonText roles.
// Active and Inactive get the same colours, so the button keeps its accent when the window loses
// focus.
void colour_accent(QAbstractButton* button, ThemeVariant variant)
{
    const Colours c = colours_for(variant);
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

ThemeVariant theme_variant_for(std::string_view theme)
{
    return theme == "light" ? ThemeVariant::light : ThemeVariant::dark;
}

QPalette theme_palette(ThemeVariant variant)
{
    const Colours c = colours_for(variant);
    QPalette p;
    p.setColor(QPalette::Window, c.window);
    p.setColor(QPalette::WindowText, c.window_text);
    p.setColor(QPalette::Base, c.base);
    p.setColor(QPalette::AlternateBase, c.alternate_base);
    p.setColor(QPalette::ToolTipBase, c.tooltip_base);
    // Tooltips share the window's text colour, so tooltip_base has to contrast with window_text in
    // both variants.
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
    // setColor without a group sets the role for every group, so the disabled colours must come
    // after the general ones or they would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::WindowText, c.disabled_text);
    p.setColor(QPalette::Disabled, QPalette::Text, c.disabled_text);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, c.disabled_text);
    p.setColor(QPalette::Disabled, QPalette::Button, c.disabled_button);
    // A selection in a disabled widget is drawn in the neutral mid colour instead of the
    // highlight.
    p.setColor(QPalette::Disabled, QPalette::Highlight, c.mid);
    return p;
}

QColor error_colour(ThemeVariant variant)
{
    return variant == ThemeVariant::light ? QColor(0xcf, 0x22, 0x2e) : QColor(0xff, 0x7b, 0x72);
}

void apply_theme_variant(ThemeVariant variant)
{
    if (QApplication::style()->name().compare("fusion", Qt::CaseInsensitive) != 0)
        QApplication::setStyle(QStyleFactory::create("Fusion"));
    // Set first: what re-colours on the palette change reads it.
    current_variant = variant;
    QApplication::setPalette(theme_palette(variant));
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
    // The mark is what makes the style last: apply_theme_variant skips buttons without it. The
    // colouring below serves the time until the next switch.
    button->setProperty(accent_property, true);
    colour_accent(button, current_variant);
}

bool has_accent_style(const QAbstractButton* button)
{
    // A button that was never marked has an invalid QVariant here, which toBool reads as false.
    return button->property(accent_property).toBool();
}

} // namespace pixelsieve::app
