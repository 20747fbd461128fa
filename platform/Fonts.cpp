#include "platform/Fonts.h"

#include <QFont>
#include <QString>

namespace pixelsieve::platform {

QStringList font_substitutes(const char* family)
{
    // Compared by text, not by pointer, so an equal string from elsewhere matches too; case
    // counts.
    const QString name = QString::fromLatin1(family);
    if (name == QLatin1String(ui_font_family))
        return {"Yu Gothic UI", "MS UI Gothic", "Noto Sans CJK JP", "Noto Sans JP", "IPAGothic"};
    if (name == QLatin1String(symbol_font_family))
        return {"Segoe UI Emoji", "Noto Color Emoji", "Noto Emoji", "Noto Sans Symbols"};
    return {};
}

void install_font_substitutes()
{
    QFont::insertSubstitutions(ui_font_family, font_substitutes(ui_font_family));
    QFont::insertSubstitutions(symbol_font_family, font_substitutes(symbol_font_family));
}

} // namespace pixelsieve::platform
