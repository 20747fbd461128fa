/*
 * Puts "*" before each extension, which brings its own dot: ".png" and ".jpg" give "*.png *.jpg"
 * in the first filter.
 */
#include "app/ChooserFilters.h"

#include <QStringList>

namespace pixelsieve::app {

QString file_chooser_filters(const std::vector<std::string>& extensions)
{
    QStringList patterns;
    for (const std::string& extension : extensions)
        patterns << QLatin1Char('*') + QString::fromStdString(extension);
    return QStringLiteral("対応ファイル (%1);;すべてのファイル (*.*)").arg(patterns.join(' '));
}

} // namespace pixelsieve::app
