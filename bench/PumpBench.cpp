// One pass of the message pump over a burst of 10,000 log lines, the heaviest thing a run can
// ask of the UI thread at once. Prints milliseconds per pass; not a test.
// Usage: QT_QPA_PLATFORM=offscreen pump_bench [lines] [passes]

#include <QApplication>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/RootWindow.h"
#include "platform/ProcessSetUp.h"
#include "run/RunMessage.h"

using namespace pixelsieve;

int main(int argc, char** argv)
{
    pixelsieve::platform::set_up_process();
    const int lines = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int passes = argc > 2 ? std::atoi(argv[2]) : 5;
    QTemporaryDir appdata;
    qputenv("APPDATA", appdata.path().toUtf8());
    QApplication application(argc, argv);

    auto* root = new app::RootWindow;
    platform::ThreadGroup run_workers;
    auto* window = new app::Application(root, run_workers);
    root->resize(700, 500);
    root->show();
    window->show_log_view();
    QCoreApplication::processEvents();

    std::vector<double> timings;
    for (int pass = 0; pass < passes; ++pass) {
        window->show_welcome_view(); // empties the log
        window->show_log_view();
        for (int i = 0; i < lines; ++i)
            window->message_queue()->put(
                run::RunMessage::log("(" + std::to_string(i + 1) + "/" + std::to_string(lines) +
                                     "): 報告書 第" + std::to_string(i) + "版 final.docx"));
        const auto start = std::chrono::steady_clock::now();
        window->process_message_queue();
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        timings.push_back(took.count());
        QCoreApplication::processEvents(); // the repaint that follows the pass
    }
    std::sort(timings.begin(), timings.end());
    std::printf("pump pass, %d log lines: median %.1f ms, best %.1f ms, worst %.1f ms "
                "(%d passes, %d lines in the log)\n",
                lines, timings[timings.size() / 2], timings.front(), timings.back(), passes,
                window->log_text()->blockCount() - 1);
    delete root;
    return 0;
}
