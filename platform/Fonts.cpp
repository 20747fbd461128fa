#include "platform/Fonts.h"

#include <QFont>
#include <QStringList>

namespace pixelsieve::platform {

void install_font_substitutes()
{
#ifndef _WIN32
    QFont::insertSubstitutions(ui_font_family, {"Noto Sans CJK JP", "Noto Sans JP", "IPAGothic"});
    QFont::insertSubstitutions(symbol_font_family,
                               {"Noto Color Emoji", "Noto Emoji", "Noto Sans Symbols"});
#endif
}

} // namespace pixelsieve::platform
