#include "app/StartUp.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QTranslator>
#include <QWindow>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <utility>
#include <vector>

#include "app/Application.h"
#include "app/RootWindow.h"
#include "app/SplashScreen.h"
#include "platform/Fonts.h"
#include "platform/QtPlatformArguments.h"
#include "platform/ResourcePath.h"
#include "platform/TaskbarIdentity.h"
#include "platform/Utf8Path.h"
#include "settings/GeometryText.h"
#include "widgets/Theme.h"

namespace pixelsieve::app {

// 1200.5 ms elapsed leaves 1799.5, cut to 1799; 5000 ms gives a negative rest and so 0.
int delay_ms(double elapsed_ms)
{
    const double remaining = std::trunc(double(MIN_SPLASH_TIME_MS) - elapsed_ms);
    return remaining > 0 ? int(remaining) : 0;
}

namespace {

settings::ScreenRect screen_rect(const QRect& rect)
{
    return {rect.x(), rect.y(), rect.width(), rect.height()};
}

// The screens' available areas, the primary screen's first.
std::vector<settings::ScreenRect> available_areas()
{
    std::vector<settings::ScreenRect> areas;
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        areas.push_back(screen_rect(primary->availableGeometry()));
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen())
            areas.push_back(screen_rect(screen->availableGeometry()));
    return areas;
}

// Places the root window again once it is on screen: only then does the window system tell
// the frame's size, which the first placement could only guess as none.
class PlaceWhenFramed : public QObject {
  public:
    PlaceWhenFramed(RootWindow& root, std::optional<std::string> geometry)
        : QObject(&root), root_(root), geometry_(std::move(geometry))
    {
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && root_.windowHandle() == watched &&
            root_.windowHandle()->isExposed()) {
            apply_initial_geometry(root_, geometry_);
            deleteLater();
            watched->removeEventFilter(this);
        }
        return false;
    }

  private:
    RootWindow& root_;
    std::optional<std::string> geometry_;
};

} // namespace

void apply_initial_geometry(RootWindow& root, const std::optional<std::string>& geometry)
{
    const auto parsed =
        geometry && !geometry->empty() ? settings::parse_geometry(*geometry) : std::nullopt;
    QSize size(700, 500);
    std::optional<settings::WindowPosition> position;
    if (parsed) {
        if (parsed->width)
            size = QSize(*parsed->width, *parsed->height);
        position = parsed->position;
    }
    // None until the window system has framed the window.
    const QRect inside = root.geometry();
    const QRect outer = root.frameGeometry();
    const QMargins frame(inside.left() - outer.left(), inside.top() - outer.top(),
                         outer.right() - inside.right(), outer.bottom() - inside.bottom());
    const QSize framed = size.grownBy(frame);
    const auto areas = available_areas();
    if (!position) {
        // Placed by the window system, but never larger than the screen.
        const settings::ScreenRect fitted = settings::fit_into_areas(
            {0, 0, framed.width(), framed.height()},
            areas.empty() ? areas : std::vector<settings::ScreenRect>{areas.front()});
        root.resize(QSize(fitted.width, fitted.height).shrunkBy(frame));
        return;
    }
    const QSize screen_size =
        areas.empty() ? QSize(0, 0) : QGuiApplication::primaryScreen()->size();
    // The saved corner is the frame's, the one pos() gives when the settings are saved.
    const int x =
        position->x_from_right ? screen_size.width() - position->x - framed.width() : position->x;
    const int y = position->y_from_bottom ? screen_size.height() - position->y - framed.height()
                                          : position->y;
    const settings::ScreenRect fitted =
        settings::fit_into_areas({x, y, framed.width(), framed.height()}, areas);
    root.resize(QSize(fitted.width, fitted.height).shrunkBy(frame));
    // Before the window is framed this places its inside at the corner (X11 window managers
    // take it so); show_main_window places it again once the frame is known.
    root.move(fitted.x, fitted.y);
}

void show_main_window(SplashScreen* splash, Application& app)
{
    delete splash;
    apply_initial_geometry(*app.master(), app.initial_geometry());
    app.master()->show();
    if (QWindow* window = app.master()->windowHandle())
        window->installEventFilter(new PlaceWhenFramed(*app.master(), app.initial_geometry()));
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
    // Kept while the application lives: it holds pointers into the arguments.
    platform::QtPlatformArguments qt_arguments(argc, argv);
    QApplication application(qt_arguments.argc(), qt_arguments.argv());
    QApplication::setApplicationName("Pixelsieve");
    platform::install_font_substitutes();
    // Without them Qt's own choosers speak English in a Japanese program; Windows shows its
    // native, already translated ones.
    install_qt_translations();

    // Owned by the event loop from here; on_closing deletes it, which ends the loop.
    auto* root = new RootWindow;
    QObject::connect(root, &QObject::destroyed, &application, &QCoreApplication::quit);
    QApplication::setFont(widgets::ui_font());
    root->hide();
    const auto start_time = std::chrono::steady_clock::now();

    QPointer<SplashScreen> splash;
    {
        const auto splash_path = platform::get_resource_path("splash.png");
        std::error_code error;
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
    QTimer::singleShot(delay_ms(elapsed.count()), app,
                       [splash, app] { show_main_window(splash.data(), *app); });

    const int status = QApplication::exec();
    run_workers.join_all();
    return status;
}

} // namespace pixelsieve::app
