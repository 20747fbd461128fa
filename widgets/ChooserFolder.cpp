/*
 * Picks the folder a chooser starts in from one remembered path: a choice overwrites it, and
 * start() falls back to the documents folder while it is still empty.
 */
#include "widgets/ChooserFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace pixelsieve::widgets {

namespace {

bool is_folder(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

} // namespace

QString ChooserFolder::start() const
{
    return folder_.isEmpty() ? documents_folder() : folder_;
}

void ChooserFolder::remember_folder(const QString& folder)
{
    // Qt's file dialogs return an empty string on cancel, which must not erase the earlier folder.
    if (!folder.isEmpty())
        folder_ = QDir::fromNativeSeparators(folder);
}

void ChooserFolder::remember_file(const QString& file)
{
    // Drops the file name: "C:/pics/a.png" leaves "C:/pics".
    if (!file.isEmpty())
        folder_ = QFileInfo(file).absolutePath();
}

QString ChooserFolder::documents_folder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return is_folder(documents) ? QDir::fromNativeSeparators(documents) : QDir::homePath();
}

QString ChooserFolder::output_folder_start(const QString& output_folder)
{
    return is_folder(output_folder) ? output_folder : documents_folder();
}

} // namespace pixelsieve::widgets
