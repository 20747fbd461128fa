/*
 * Points APPDATA at a temporary folder, starts Qt with fonts and translations, then offers waiting
 * and grabbing. Initialisation follows the declaration order in the class, not the initialiser
 * list, so reordering the members there would break it. Callers check argc first, since argv[1] is
 * read unconditionally.
 */
#include "tools/screenshots/ScreenshotSession.h"

#include <QElapsedTimer>
#include <QWidget>

#include <iostream>

#include "app/StartUp.h"
#include "platform/Fonts.h"
#include "widgets/Theme.h"

namespace pixelsieve::screenshots {

// APPDATA must name the temporary folder before QApplication reads the environment.
ScreenshotSession::ScreenshotSession(int& argc, char** argv)
    : appdata_set_(qputenv("APPDATA", appdata_.path().toUtf8())), application_(argc, argv),
      out_(QString::fromLocal8Bit(argv[1]))
{
    QApplication::setApplicationName("Pixelsieve");
    platform::install_font_substitutes();
    QApplication::setFont(widgets::ui_font());
    app::install_qt_translations(); // as the program does: Qt's choosers in Japanese
    QDir().mkpath(out_.path());
}

bool save_screenshot(QWidget* widget, const QDir& folder, const char* name)
{
    const QString path = folder.filePath(name);
    const bool ok = widget->grab().save(path);
    std::cout << (ok ? "wrote " : "failed ") << path.toStdString() << std::endl;
    return ok;
}

void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    // processEvents returns early once nothing is pending, so the clock ends the wait, not an
    // empty queue.
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace pixelsieve::screenshots
