#pragma once
// Where the file and folder choosers open: the folder last used in this session. It is kept in
// memory only; the settings file's layout has no place for it.

#include <QString>

namespace pixelsieve::app {

class ChooserFolder {
  public:
    // The folder a chooser should open in, with "/" between folders as Qt writes paths; empty
    // before the first choice, which leaves the chooser's own default.
    QString start() const { return folder_; }
    // After a chooser returned the folder `folder`: the next chooser opens in it.
    void remember_folder(const QString& folder);
    // After a chooser returned the file `file`: the next chooser opens in the file's folder.
    void remember_file(const QString& file);

  private:
    QString folder_;
};

} // namespace pixelsieve::app
