// Saves screenshots of the desktop program's windows for docs/: the welcome view in both
// variants, the log view during a run, the window "前回のログ" after it, the drop area's
// highlight during a drag in both variants, the about box and the splash window.
// Usage: pixelsieve-screenshots OUTPUT_FOLDER (scripts/screenshots.sh runs it under Xvfb).

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <iostream>
#include <variant>

#include "app/Application.h"
#include "app/DropArea.h"
#include "app/LastRunLogWindow.h"
#include "app/RootWindow.h"
#include "app/SplashScreen.h"
#include "app/StartUp.h"
#include "platform/Fonts.h"
#include "platform/ProcessSetUp.h"
#include "platform/ResourcePath.h"
#include "platform/Utf8Path.h"
#include "run/RunMessage.h"
#include "tools/screenshots/ScreenshotSession.h"
#include "widgets/Theme.h"

using namespace pixelsieve;

int main(int argc, char** argv)
{
    pixelsieve::platform::set_up_process();
    if (argc != 2) {
        std::cerr << "usage: pixelsieve-screenshots OUTPUT_FOLDER\n";
        return 2;
    }
    // Settings of a first start, kept away from the user's own.
    screenshots::ScreenshotSession session(argc, argv);
    const QDir& out = session.out();
    bool ok = true;

    auto* root = new app::RootWindow;
    platform::ThreadGroup run_workers;
    auto* window = new app::Application(root, run_workers);
    app::apply_initial_geometry(*root, std::string("700x500+40+40"));
    root->show();
    screenshots::settle(600);
    ok &= screenshots::save_screenshot(root, out, "welcome-dark.png");

    window->theme_var()->set(std::string("light"));
    window->toggle_theme();
    screenshots::settle(300);
    ok &= screenshots::save_screenshot(root, out, "welcome-light.png");
    window->theme_var()->set(std::string("dark"));
    window->toggle_theme();

    // A run as the worker reports it, halfway through its second document.
    window->show_log_view();
    using run::RunMessage;
    using run::RunState;
    for (RunMessage message :
         {RunMessage::log("フォルダ内を検索中..."), RunMessage::state(RunState::start),
          RunMessage::log("--- 3個の対象を処理します ---"),
          RunMessage::log("(1/3): 企画書 2024.docx"), RunMessage::log("  -> 完了"),
          RunMessage::enable_open_folder("/tmp/企画書 2024media"), RunMessage::progress(100.0 / 3),
          RunMessage::log("(2/3): 売上報告.pdf"),
          RunMessage::log("  -> 画像変換失敗: image3.emf (unable to load image)"),
          RunMessage::progress(66.6)})
        window->message_queue()->put(message);
    window->process_message_queue();
    screenshots::settle(300);
    ok &= screenshots::save_screenshot(root, out, "run-log.png");

    // The run ends: the window empties its log, "前回のログ" keeps it.
    for (RunMessage message :
         {RunMessage::log("  -> 完了"), RunMessage::enable_open_folder("/tmp/売上報告media"),
          RunMessage::progress(66.7), RunMessage::log("(3/3): 古い資料.pptx"),
          RunMessage::log("  -> Office形式ではないか、ファイルが破損しています。"),
          RunMessage::progress(100.0), RunMessage::log("--- すべての処理が完了しました ---\n"),
          RunMessage::state(RunState::finished)})
        window->message_queue()->put(message);
    window->process_message_queue();
    window->show_last_log_action()->trigger();
    auto* log_window = window->last_run_log_window().data();
    log_window->resize(620, 360);
    log_window->move(80, 80);
    screenshots::settle(400);
    ok &=
        log_window != nullptr && screenshots::save_screenshot(log_window, out, "last-run-log.png");
    log_window->close();

    // Files dragged over the window, in both variants. The event is the one a drag from a file
    // manager delivers; scripts/screenshots.sh also drags for real (start-drop-hover.png).
    for (const char* theme : {"dark", "light"}) {
        window->theme_var()->set(std::string(theme));
        window->toggle_theme();
        screenshots::settle(200);
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QDir::tempPath())});
        QDragEnterEvent enter(root->rect().center(), Qt::CopyAction | Qt::MoveAction, &data,
                              Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(root, &enter);
        screenshots::settle(300);
        const std::string name = std::string("drop-highlight-") + theme + ".png";
        ok &= window->main_content()->highlighted() &&
              screenshots::save_screenshot(root, out, name.c_str());
        QDragLeaveEvent leave;
        QApplication::sendEvent(root, &leave);
    }
    window->theme_var()->set(std::string("dark"));
    window->toggle_theme();

    QMessageBox* about = window->make_about_box();
    about->show();
    screenshots::settle(400);
    ok &= screenshots::save_screenshot(about, out, "about.png");
    about->close();

    const auto splash_path = platform::to_utf8(platform::get_resource_path("splash.png"));
    auto splash = app::SplashScreen::open(nullptr, splash_path);
    if (auto** screen = std::get_if<app::SplashScreen*>(&splash)) {
        screenshots::settle(300);
        ok &= screenshots::save_screenshot(*screen, out, "splash.png");
        delete *screen;
    }

    // Closing goes through on_closing, which writes the settings file.
    window->set_ui_state("idle");
    root->close();
    screenshots::settle(200);
    return ok ? 0 : 1;
}
