#pragma once
// What the window suites share: each case gets an APPDATA of its own (a Japanese name with a
// blank), so that no case reads another's settings file, and one window at a time, whose runs
// are joined before the next case.

#include <QApplication>
#include <QDir>
#include <QObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "app/Application.h"
#include "app/RootWindow.h"
#include "platform/Fonts.h"
#include "platform/ThreadGroup.h"
#include "tests/settings/ScopedEnv.h"
#include "widgets/Theme.h"

namespace pixelsieve::test {

class WindowSuite : public QObject {
  protected:
    std::unique_ptr<QTemporaryDir> appdata_;
    std::unique_ptr<ScopedEnv> env_;
    // Declared before the windows, so that their runs are joined after them.
    platform::ThreadGroup run_workers_;
    QPointer<app::RootWindow> root_;
    app::Application* window_ = nullptr;

    // The fonts the program installs at start-up; for initTestCase.
    static void use_program_fonts()
    {
        platform::install_font_substitutes();
        QApplication::setFont(widgets::ui_font());
    }

    // A fresh APPDATA for the case; for init. A folder that can't be made fails the case.
    void use_fresh_appdata()
    {
        appdata_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/アプリ データ-XXXXXX");
        QVERIFY(appdata_->isValid());
        env_ = std::make_unique<ScopedEnv>();
        env_->set("APPDATA", appdata_->path().toStdString());
    }

    // A new window in place of the last one, with its runs on run_workers_.
    app::Application* new_window()
    {
        delete root_.data();
        root_ = new app::RootWindow;
        window_ = new app::Application(root_, run_workers_);
        return window_;
    }

    // Deletes the window, waits for its runs and gives APPDATA back; for cleanup.
    void close_everything()
    {
        delete root_.data();
        window_ = nullptr;
        run_workers_.join_all();
        env_.reset();
        appdata_.reset();
    }
};

} // namespace pixelsieve::test
