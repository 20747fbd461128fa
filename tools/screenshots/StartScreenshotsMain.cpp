// Starts three runs in the real main window, one in each way a user has, and saves screenshots
// for docs/: the file chooser and its run, the folder chooser and its run, and a run started by
// dragging a folder onto the window. The drag is a real one: xdotool moves the pointer, and the
// folder comes from a drag source window of this program, as from a file manager.
// Usage: pixelsieve-start-screenshots OUTPUT_FOLDER CORPUS_FOLDER (scripts/screenshots.sh runs it
// under Xvfb).

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <iostream>
#include <vector>

#include "app/Application.h"
#include "app/DropArea.h"
#include "app/RootWindow.h"
#include "app/RunDisplay.h"
#include "app/StartUp.h"
#include "platform/Fonts.h"
#include "platform/ProcessSetUp.h"
#include "platform/Utf8Path.h"
#include "run/RunMessage.h"
#include "tools/screenshots/ScreenshotSession.h"
#include "widgets/Theme.h"

using namespace pixelsieve;
namespace fs = std::filesystem;

namespace {

QString qt(const fs::path& path)
{
    return QString::fromStdString(platform::to_utf8(path));
}

// The part of the screen that shows both windows.
bool save_screen(QWidget& one, QWidget& other, const QDir& folder, const char* name)
{
    const QRect area = one.frameGeometry().united(other.frameGeometry()).adjusted(-10, -10, 10, 10);
    const QString path = folder.filePath(name);
    const bool ok =
        one.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(path);
    std::cout << (ok ? "wrote " : "failed ") << path.toStdString() << std::endl;
    return ok;
}

// Calls `act` with the first modal widget that opens once the event loop runs.
void when_modal_opens(std::function<void(QWidget*)> act)
{
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, act = std::move(act)] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            poll->stop();
            poll->deleteLater();
            act(modal);
        }
    });
    poll->start();
}

// Selects the entries `names` in the chooser's list as a user's clicks would, which also writes
// them into its name field.
void pick(QFileDialog& chooser, const QStringList& names)
{
    auto* view = chooser.findChild<QAbstractItemView*>("treeView");
    if (view == nullptr || !view->isVisible())
        view = chooser.findChild<QAbstractItemView*>("listView");
    QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
        const QModelIndex index = model->index(row, 0, view->rootIndex());
        if (names.contains(index.data().toString()))
            view->selectionModel()->select(index,
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

// Holds the window at the end of its run, before the pump takes the closing state message,
// so that the picture shows the whole log of the run in the processing state.
bool show_finished_run(app::Application& window, const QDir& out, const char* name,
                       QWidget* beside = nullptr)
{
    window.run_display()->pump_timer()->stop();
    window.run_workers().join_all();
    std::vector<run::RunMessage> messages;
    while (auto message = window.message_queue()->try_get())
        messages.push_back(*message);
    if (messages.empty() || messages.back() != run::RunMessage::state(run::RunState::finished)) {
        std::cout << "failed " << name << ": the run did not finish" << std::endl;
        return false;
    }
    const run::RunMessage closing = messages.back();
    messages.pop_back();
    for (const auto& message : messages)
        window.message_queue()->put(message);
    window.process_message_queue();
    window.run_display()->pump_timer()->stop();
    screenshots::settle(300);
    const bool ok = beside == nullptr ? screenshots::save_screenshot(window.master(), out, name)
                                      : save_screen(*window.master(), *beside, out, name);
    for (const auto& message : messages)
        if (const auto* log = message.as<run::LogMessage>())
            std::cout << "    " << log->line << std::endl;
    window.message_queue()->put(closing);
    window.process_message_queue();
    screenshots::settle(200);
    return ok && window.views()->currentWidget() == window.welcome_frame();
}

// A folder as a file manager shows it: pressing on it starts a drag of its URL.
class FolderIcon : public QLabel {
  public:
    FolderIcon(const fs::path& folder) : folder_(folder)
    {
        setWindowTitle("ファイル マネージャ");
        setText(QString::fromUtf8("\xF0\x9F\x93\x81 ") + qt(folder.filename()));
        setAlignment(Qt::AlignCenter);
        setMargin(20);
    }

  protected:
    void mousePressEvent(QMouseEvent*) override
    {
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(qt(folder_))});
        drag->setMimeData(data);
        // Like a file manager: move by default, copy on request.
        done = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    }

  public:
    // What the window told the source it did with the folder.
    Qt::DropAction done = Qt::IgnoreAction;

  private:
    fs::path folder_;
};

} // namespace

int main(int argc, char** argv)
{
    pixelsieve::platform::set_up_process();
    if (argc != 3) {
        std::cerr << "usage: pixelsieve-start-screenshots OUTPUT_FOLDER CORPUS_FOLDER\n";
        return 2;
    }
    // Settings of a first start, kept away from the user's own.
    screenshots::ScreenshotSession session(argc, argv);
    const QDir& out = session.out();
    bool ok = true;

    // Documents from the corpus in a folder with a Japanese name and a blank.
    QTemporaryDir work;
    const fs::path folder = platform::from_utf8(work.path().toStdString()) / "資料 フォルダ";
    const fs::path corpus = platform::from_utf8(argv[2]);
    fs::create_directories(folder / "古い 版");
    const std::pair<const char*, const char*> copies[] = {
        {"office/crafted_日本語の資料 (コピー).docx", "crafted_日本語の資料 (コピー).docx"},
        {"office/oxsdk_Photo Album3.pptx", "oxsdk_Photo Album3.pptx"},
        {"pdf/cmyk-jpeg.pdf", "cmyk-jpeg.pdf"},
        {"office/poi_WithGIF.docx", "古い 版/poi_WithGIF.docx"}};
    for (const auto& [source, target] : copies)
        fs::copy_file(corpus / platform::from_utf8(source), folder / platform::from_utf8(target));

    auto* root = new app::RootWindow;
    platform::ThreadGroup run_workers;
    auto* window = new app::Application(root, run_workers);
    app::apply_initial_geometry(*root, std::string("700x500+40+40"));
    root->show();
    screenshots::settle(600);

    // 1. "ファイルを選択": two documents picked in the chooser.
    when_modal_opens([&](QWidget* modal) {
        auto* chooser = qobject_cast<QFileDialog*>(modal);
        if (chooser == nullptr)
            return (void)modal->close();
        chooser->setDirectory(qt(folder));
        screenshots::settle(500);
        pick(*chooser, {"crafted_日本語の資料 (コピー).docx", "cmyk-jpeg.pdf"});
        screenshots::settle(300);
        ok &= screenshots::save_screenshot(chooser, out, "start-file-chooser.png");
        QMetaObject::invokeMethod(chooser, "accept");
    });
    window->select_files_button()->click();
    ok &= show_finished_run(*window, out, "start-files-run.png");

    // 2. "フォルダを選択": the folder and, with sub-folders searched, its old version.
    window->recursive_search()->set(true);
    when_modal_opens([&](QWidget* modal) {
        auto* chooser = qobject_cast<QFileDialog*>(modal);
        if (chooser == nullptr)
            return (void)modal->close();
        chooser->setDirectory(qt(folder));
        screenshots::settle(500);
        ok &= screenshots::save_screenshot(chooser, out, "start-folder-chooser.png");
        QMetaObject::invokeMethod(chooser, "accept");
    });
    window->select_folder_button()->click();
    ok &= show_finished_run(*window, out, "start-folder-run.png");

    // 3. A drag of the folder from another window onto the welcome view, let go over it.
    FolderIcon source(folder);
    source.move(780, 120);
    source.show();
    screenshots::settle(500);
    const QPoint from = source.mapToGlobal(source.rect().center());
    const QPoint to =
        window->welcome_frame()->mapToGlobal(window->welcome_frame()->rect().center());
    QStringList steps{"mousemove", QString::number(from.x()), QString::number(from.y()),
                      "mousedown", "1"};
    for (int i = 1; i <= 10; ++i)
        steps << "sleep"
              << "0.05"
              << "mousemove" << QString::number(from.x() + (to.x() - from.x()) * i / 10)
              << QString::number(from.y() + (to.y() - from.y()) * i / 10);
    steps << "sleep"
          << "1.2"
          << "mouseup"
          << "1";
    // While the folder is held over the window, its drop area is highlighted: a picture of it
    // once the pointer has come to rest.
    bool hover_seen = false;
    QTimer hover_poll;
    hover_poll.setInterval(20);
    QObject::connect(&hover_poll, &QTimer::timeout, [&] {
        if (hover_seen || !window->main_content()->highlighted())
            return;
        hover_seen = true;
        QTimer::singleShot(700, [&] {
            const bool still = window->main_content()->highlighted();
            std::cout << (still ? "the drop area is highlighted during the drag"
                                : "failed: the highlight went before the drop")
                      << std::endl;
            ok &= still && save_screen(*window->master(), source, out, "start-drop-hover.png");
        });
    });
    hover_poll.start();
    QProcess pointer;
    pointer.start("xdotool", steps);
    QElapsedTimer waited;
    waited.start();
    while (!window->run_in_progress() && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    pointer.waitForFinished(5000);
    hover_poll.stop();
    if (!hover_seen) {
        std::cout << "failed: the drag highlighted nothing" << std::endl;
        ok = false;
    }
    if (!window->run_in_progress()) {
        std::cout << "failed: the drop started no run" << std::endl;
        ok = false;
    } else {
        ok &= show_finished_run(*window, out, "start-drop-run.png", &source);
    }
    std::cout << (source.done == Qt::CopyAction ? "the drop was a copy" : "failed: not a copy")
              << std::endl;
    std::cout << (window->main_content()->highlighted() ? "failed: still highlighted after the drop"
                                                        : "the highlight went with the drop")
              << std::endl;
    ok &= !window->main_content()->highlighted();
    ok &= source.done == Qt::CopyAction;

    for (const char* produced : {"crafted_日本語の資料 (コピー)media", "cmyk-jpegmedia",
                                 "oxsdk_Photo Album3media", "古い 版/poi_WithGIFmedia"}) {
        const bool there = fs::is_directory(folder / platform::from_utf8(produced));
        std::cout << (there ? "found " : "missing ") << produced << std::endl;
        ok &= there;
    }

    root->close();
    screenshots::settle(200);
    return ok ? 0 : 1;
}
