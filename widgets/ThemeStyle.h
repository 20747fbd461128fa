#pragma once
// Qt's Fusion style, with what Fusion draws in colours of its own drawn in the theme's: buttons
// filled with the palette's button colour (Fusion lightens and greys it, which took the accent
// button's white text to 1.9:1), a focus ring in the button's text colour, the boxes' and the
// progress bar's edges in the theme's control border, the menu bar's entry marked when Alt
// focuses it, and disabled text without Fusion's light etching (which drew it brighter).

#include <QProxyStyle>

namespace pixelsieve::widgets {

class ThemeStyle : public QProxyStyle {
    Q_OBJECT

  public:
    ThemeStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};

} // namespace pixelsieve::widgets
