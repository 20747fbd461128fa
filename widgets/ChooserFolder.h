#pragma once
// Where the file and folder choosers open: the folder last used in this session, and before
// the first choice the user's Documents folder. It is kept in memory only; the settings file's
// layout has no place for it.

#include <QString>

namespace pixelsieve::widgets {

class ChooserFolder {
  public:
    // The folder a chooser should open in, with "/" between folders as Qt writes paths: the
    // one last chosen, before the first choice documents_folder(). Never the working
    // directory, which is the install folder when the program starts from the Start menu.
    QString start() const;
    // After a chooser returned the folder `folder`: the next chooser opens in it.
    void remember_folder(const QString& folder);
    // After a chooser returned the file `file`: the next chooser opens in the file's folder.
    void remember_file(const QString& file);

    // The user's Documents folder (QStandardPaths::DocumentsLocation), or the home folder when
    // there is none.
    static QString documents_folder();
    // Where the chooser of the output folder opens: `output_folder` (as the settings hold it)
    // while it names a folder, else documents_folder().
    static QString output_folder_start(const QString& output_folder);

  private:
    QString folder_;
};

} // namespace pixelsieve::widgets
