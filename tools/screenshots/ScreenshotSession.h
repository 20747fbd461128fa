#pragma once
// What every screenshot tool for docs/ starts with: settings of a first start kept away from
// the user's own, the application with the program's fonts, and the output folder.

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

class QWidget;

namespace pixelsieve::screenshots {

class ScreenshotSession {
  public:
    // argv[1] names the output folder, which is created.
    ScreenshotSession(int& argc, char** argv);

    const QDir& out() const { return out_; }

  private:
    QTemporaryDir appdata_;
    bool appdata_set_;
    QApplication application_;
    QDir out_;
};

// Grabs `widget` into folder/name and says so on standard output; false when not written.
bool save_screenshot(QWidget* widget, const QDir& folder, const char* name);
// Lets the window system draw for `ms` milliseconds.
void settle(int ms);

} // namespace pixelsieve::screenshots
