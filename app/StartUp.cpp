/*
 * Brings the program up and runs it to its exit. run_desktop creates the root window hidden, shows
 * the splash if its picture exists, and builds the Application meanwhile. A timer then calls
 * show_main_window, which swaps the splash for the root window in its saved geometry. Destroying
 * the root window ends the event loop, after which the worker threads are joined.
 */
#include "app/StartUp.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QTranslator>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "app/Application.h"
#include "app/RootWindow.h"
#include "app/SplashScreen.h"
#include "app/Theme.h"
#include "platform/Fonts.h"
#include "platform/ResourcePath.h"
#include "platform/TaskbarIdentity.h"
#include "platform/Utf8Path.h"
#include "settings/GeometryText.h"

namespace pixelsieve::app {

// 1200.5 ms elapsed leaves 1799.5, cut to 1799; 5000 ms gives a negative rest and so 0.
int delay_ms(double elapsed_ms)
{
    const double remaining = std::trunc(double(MIN_SPLASH_TIME_MS) - elapsed_ms);
    return remaining > 0 ? int(remaining) : 0;
}

void apply_initial_geometry(RootWindow& root, const std::optional<std::string>& geometry)
{
    const auto parsed =
        geometry && !geometry->empty() ? settings::parse_geometry(*geometry) : std::nullopt;
    if (!parsed) {
        root.resize(700, 500);
        return;
    }
    if (parsed->width)
        root.resize(*parsed->width, *parsed->height);
    else
        root.resize(700, 500);
    // Comes after the resize, because offsets from the right or bottom edge need the new frame
    // size: x 10 from the right, for a frame 700 wide on a 1920 screen, gives 1920 - 10 - 700 =
    // 1210.
    if (const auto& position = parsed->position) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QSize screen_size = screen != nullptr ? screen->size() : QSize(0, 0);
        const int x = position->x_from_right
                          ? screen_size.width() - position->x - root.frameGeometry().width()
                          : position->x;
        const int y = position->y_from_bottom
                          ? screen_size.height() - position->y - root.frameGeometry().height()
                          : position->y;
        root.move(x, y);
    }
}

void show_main_window(SplashScreen* splash, Application& app)
{
    // `splash` may be null, when no splash was shown or it is already gone; delete then does
    // nothing.
    delete splash;
    apply_initial_geometry(*app.master, app.initial_geometry);
    app.master->show();
}

bool install_qt_translations()
{
    // Owned by the application object, since an installed translator has to stay alive as long as
    // its texts are used.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load("qtbase_ja", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

int run_desktop(int argc, char** argv)
{
    platform::set_taskbar_identity(myappid);
    // Outlives the window: a run goes on to the end of its list, joined after the event loop.
    platform::ThreadGroup run_workers;
    QApplication application(argc, argv);
    QApplication::setApplicationName("Pixelsieve");
    platform::install_font_substitutes();
    // Without them Qt's own choosers speak English in a Japanese program; Windows shows its
    // native, already translated ones.
    install_qt_translations();

    // Owned by the event loop from here; on_closing deletes it, which ends the loop.
    auto* root = new RootWindow;
    QObject::connect(root, &QObject::destroyed, &application, &QCoreApplication::quit);
    QApplication::setFont(ui_font());
    root->hide();
    // Taken before the splash opens, so the time spent on loading it and on building the
    // Application counts toward the 3000 ms.
    const auto start_time = std::chrono::steady_clock::now();

    // The splash is a child of the root window and dies with it; QPointer turns null then, so the
    // timer can't delete it twice.
    QPointer<SplashScreen> splash;
    {
        const auto splash_path = platform::get_resource_path("splash.png");
        std::error_code error;
        // A missing picture just means no splash, and the error_code overload keeps a file system
        // error from throwing.
        if (std::filesystem::exists(splash_path, error)) {
            auto opened = SplashScreen::open(root, platform::to_utf8(splash_path));
            if (auto* failure = std::get_if<std::string>(&opened))
                std::cout << "スプラッシュ表示エラー: " << *failure << std::endl;
            else
                splash = std::get<SplashScreen*>(opened);
        }
    }

    auto* app = new Application(root, run_workers);

    const std::chrono::duration<double, std::milli> elapsed =
        std::chrono::steady_clock::now() - start_time;
    // `app` is also the timer's context object: if it is destroyed first, the call is dropped.
    // Even a delay of 0 runs only once the event loop is going.
    QTimer::singleShot(delay_ms(elapsed.count()), app,
                       [splash, app] { show_main_window(splash.data(), *app); });

    const int status = QApplication::exec();
    run_workers.join_all();
    return status;
}

} // namespace pixelsieve::app
