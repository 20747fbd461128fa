/*
 * Keeps the folder of the last choice; an empty path, as from a cancelled chooser, leaves the
 * earlier folder in place.
 */
#include "app/ChooserFolder.h"

#include <QDir>
#include <QFileInfo>

namespace pixelsieve::app {

void ChooserFolder::remember_folder(const QString& folder)
{
    if (!folder.isEmpty())
        folder_ = QDir::fromNativeSeparators(folder);
}

void ChooserFolder::remember_file(const QString& file)
{
    if (!file.isEmpty())
        folder_ = QFileInfo(file).absolutePath();
}

} // namespace pixelsieve::app
