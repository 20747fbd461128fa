// Saves a screenshot of each tab of the settings dialog for docs/, opened over the main window
// with the settings of a first start.
// Usage: pixelsieve-settings-screenshots OUTPUT_FOLDER (scripts/screenshots.sh runs it under Xvfb).

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <iostream>

#include "app/Application.h"
#include "app/RootWindow.h"
#include "app/StartUp.h"
#include "platform/Fonts.h"
#include "platform/ProcessSetUp.h"
#include "settings/SettingsWindow.h"
#include "tools/screenshots/ScreenshotSession.h"
#include "widgets/Theme.h"

using namespace pixelsieve;

int main(int argc, char** argv)
{
    pixelsieve::platform::set_up_process();
    if (argc != 2) {
        std::cerr << "usage: pixelsieve-settings-screenshots OUTPUT_FOLDER\n";
        return 2;
    }
    // Settings of a first start, kept away from the user's own.
    screenshots::ScreenshotSession session(argc, argv);
    const QDir& out = session.out();

    auto* root = new app::RootWindow;
    platform::ThreadGroup run_workers;
    auto* window = new app::Application(root, run_workers);
    app::apply_initial_geometry(*root, std::string("700x500+40+40"));
    root->show();
    screenshots::settle(400);

    // As the menu entry "設定..." opens it; the shots are taken while it waits for the dialog.
    bool ok = false;
    QTimer::singleShot(0, root, [&] {
        auto* dialog = root->findChild<settings::SettingsWindow*>();
        auto* notebook = dialog ? dialog->findChild<QTabWidget*>() : nullptr;
        if (notebook == nullptr) {
            QCoreApplication::exit(1); // ends the wait too
            return;
        }
        ok = notebook->count() == 3;
        const char* names[] = {"settings-general.png", "settings-output.png",
                               "settings-conversion.png"};
        for (int tab = 0; ok && tab < 3; ++tab) {
            notebook->setCurrentIndex(tab);
            screenshots::settle(300);
            const QString path = out.filePath(names[tab]);
            const bool saved = dialog->grab().save(path);
            std::cout << (saved ? "wrote " : "failed ") << path.toStdString() << std::endl;
            ok &= saved;
        }
        dialog->cancel();
    });
    window->open_settings_window();
    root->close();
    screenshots::settle(100);
    return ok ? 0 : 1;
}
