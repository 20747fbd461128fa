// Starting a run from the main window: the checks of start_processing, the file and folder
// choosers, and drops onto the window.

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/Application.h"
#include "app/ChooserFilters.h"
#include "app/ProgressBar.h"
#include "app/RootWindow.h"
#include "platform/Fonts.h"
#include "platform/ThreadGroup.h"
#include "platform/Utf8Path.h"
#include "run/RunMessage.h"
#include "run/TargetGathering.h"
#include "tests/app/WindowSuite.h"
#include "tests/settings/ScopedEnv.h"
#include "tests/support/FileBytes.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/TempDir.h"
#include "widgets/Theme.h"

using namespace pixelsieve;
using run::RunMessage;
using run::RunState;

namespace {

// Both warnings of start_processing share this title. The tests compare title and text as whole
// strings, so a change of wording or of the line break in the window has to be made here as well.
const QString error_title = "設定エラー";
const QString no_kind_text = "対象ファイル形式が選択されていません。\n"
                             "メニューの「ファイル」→「設定」から設定してください。";
const QString no_folder_text =
    "出力方法で「指定フォルダに保存」を選びましたが、フォルダが指定されていません。\n"
    "メニューの「ファイル」→「設定」から設定してください。";

// One call of the window's show_warning hook, as the recorder in open_window stores it. The tests
// count these entries too, so a warning shown twice fails as well as a missing one.
struct Warning {
    QString title;
    QString text;
};

// What a drag and its drop did, delivered the way the window system hands them to Qt.
struct DropOutcome {
    // The defaults describe a refused drag. drag_and_drop returns them unchanged when no widget
    // under the point accepts drops or when the enter is ignored, and no drop event is sent in
    // those cases.
    bool accepted = false;
    Qt::DropAction action = Qt::IgnoreAction;
};

// Delivers a drag that enters at `pos` of `target`, then its drop, as QWidgetWindow does: to the
// first widget under the point that accepts drops; QApplication passes an ignored enter on to
// the parents, and the drop goes to the widget that took the enter. The window handles a drop
// once the event loop runs again; call handle_drops() for that.
DropOutcome drag_and_drop(QWidget* target, QPoint pos, const QMimeData& data,
                          Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction,
                          Qt::DropAction proposed = Qt::MoveAction)
{
    // childAt works in window coordinates, so the point is first mapped from the target to its
    // window. The target only sets the place; the widget that really lies there is looked up from
    // the top, as it is for a user's drag.
    QWidget* window = target->window();
    const QPoint at = target->mapTo(window, pos);
    QWidget* receiver = window->childAt(at);
    // childAt returns null where no child covers the point, and the window itself is then the
    // widget under the mouse.
    if (receiver == nullptr)
        receiver = window;
    // The climb stops at the window, so parentWidget is not followed past the top level and the
    // receiver stays non-null.
    while (!receiver->isWindow() && !receiver->acceptDrops())
        receiver = receiver->parentWidget();
    // The loop can also end at a window that does not accept drops. Nothing is delivered then, and
    // the outcome is that of a refusal.
    if (!receiver->acceptDrops())
        return {};
    // Drag events carry positions relative to the widget that gets them, so the window point is
    // mapped back into the receiver.
    const QPointF local = receiver->mapFrom(window, at);
    QDragEnterEvent enter(local.toPoint(), actions, &data, Qt::LeftButton, Qt::NoModifier);
    // Puts the proposed action into the event before it is sent. With the default of MoveAction, a
    // handler that merely calls accept() leaves a move in the outcome, which the tests on drop
    // actions would notice.
    enter.setDropAction(proposed);
    QApplication::sendEvent(receiver, &enter);
    if (!enter.isAccepted())
        return {};
    // The drop is a new event and inherits nothing from the enter, so the proposed action is set
    // once more and the handler has to choose its own action again.
    QDropEvent drop(local, actions, &data, Qt::LeftButton, Qt::NoModifier);
    drop.setDropAction(proposed);
    QApplication::sendEvent(receiver, &drop);
    return {drop.isAccepted(), drop.dropAction()};
}

// Delivers the queued calls of all receivers in this thread and no other kind of event. Timers and
// input stay pending, so a test can check the state before and after the window handles the drop
// without anything else running in between.
void handle_drops()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

// The caller keeps the returned data alive for the whole of drag_and_drop, because the drag events
// hold only a bare pointer to it.
std::unique_ptr<QMimeData> url_data(const QStringList& paths)
{
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    // An item that contains "://" is parsed as a URL of its own, which is how the rows with remote
    // addresses get in. Other items are taken as local paths, with blanks and Japanese characters
    // encoded by fromLocalFile.
    for (const QString& path : paths)
        urls << (path.contains("://") ? QUrl(path) : QUrl::fromLocalFile(path));
    data->setUrls(urls);
    return data;
}

std::unique_ptr<QMimeData> text_data(const QString& text)
{
    auto data = std::make_unique<QMimeData>();
    data->setText(text);
    return data;
}

// Calls `act` with the first modal widget that opens once the event loop runs.
void when_modal_opens(std::function<void(QWidget*)> act)
{
    // The timer has to be started before the call that opens the modal widget, since that call
    // blocks in a nested event loop and it is this loop that fires the timer. Callbacks may
    // capture a test's locals by reference, because the blocking call returns before the test
    // ends.
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, act = std::move(act)] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            // Stopped before the callback runs: a callback that enters an event loop would
            // otherwise be called again for the same widget. deleteLater keeps the timer, and with
            // it the stored callback, alive until the callback has returned.
            poll->stop();
            poll->deleteLater();
            act(modal);
        }
    });
    poll->start();
}

// Shows `folder` in the chooser, selects `names` (none: the folder itself) and accepts. Qt's own
// chooser resolves typed names against the folder its file list shows, which it loads on
// another thread: on a busy machine an accept can still find the old folder and answer with a
// "file not found" box. That box is closed and the names selected and accepted again, at
// growing intervals while the chooser stays open. The folder is set once: setting it again
// starts the loading again, which on a slow enough machine never ends in time.
void accept_when_ready(QFileDialog* chooser, const QString& folder, const QString& names = {})
{
    chooser->setDirectory(folder);
    const auto select_and_accept = [chooser, names] {
        // selectFile leaves the name field alone while it has the focus.
        if (QWidget* focused = chooser->focusWidget())
            focused->clearFocus();
        // Without names the field is left as it is, and the accept applies to the folder shown.
        // theFolderChooserTakesOneFolder depends on this.
        if (!names.isEmpty())
            chooser->selectFile(names);
        // The accept is queued because it may open the "file not found" box and block there.
        // Called directly, it would hold up this function before the retry timer is started, and
        // nothing would close the box. Invoking the slot by name also gets round
        // QFileDialog::accept being protected.
        QMetaObject::invokeMethod(chooser, "accept", Qt::QueuedConnection);
    };
    // The chooser is the timer's parent, so the timer is destroyed with it and the callback cannot
    // run with a dangling chooser pointer.
    auto* retry = new QTimer(chooser);
    retry->setInterval(50);
    QObject::connect(retry, &QTimer::timeout, [chooser, retry, select_and_accept] {
        // A hidden chooser has taken the accept, so there is nothing left to try.
        if (!chooser->isVisible())
            return retry->stop();
        // The waits double from 50 ms up to a limit of one second: 50, 100, 200, 400, 800, 1000,
        // 1000 and so on. A fast machine loses little time, and a slow one is not flooded with
        // accepts while the folder loads.
        retry->setInterval(std::min(retry->interval() * 2, 1000));
        QWidget* modal = QApplication::activeModalWidget();
        // One round either closes a box or accepts, not both. While the box is open, the accept
        // that raised it is still on the stack; it has to return before another one makes sense,
        // so the next round does that.
        if (modal && modal != chooser)
            return (void)modal->close(); // the chooser's accept returns, and is done again
        select_and_accept();
    });
    select_and_accept();
    retry->start();
}

} // namespace

// Each test works on a fresh fixture and its own window. The usual path is open_window, then
// set_kinds and other settings, then a start through start_processing, a chooser or a drop.
// take_run_messages then waits for the worker, and handled reads from its log which documents it
// got. Settings have to be in place before the start, since a run keeps those it started with.
class StartProcessingTest : public test::WindowSuite {
    Q_OBJECT

  private:
    // Held by pointer so that init can build a new folder for each test and cleanup can remove it
    // at a chosen moment, after the window is closed.
    std::unique_ptr<test::TempDir> temp_;
    std::filesystem::path input_; // a folder with a Japanese name and a blank
    // Filled by the show_warning recorder of open_window, in order of appearance. It stays empty
    // in tests that open the window with its own boxes, so those read the box itself.
    std::vector<Warning> warnings_;
    // One entry for each chooser the window asked for: "title|filters" for files, the title alone
    // for folders. The recorders add to it, as does a test that installs its own hook and wants
    // the call seen.
    QStringList chooser_calls_;

    // Documents with made-up content: the worker reports them as broken, which is all these
    // tests need of a run.
    //   入力 フォルダ/a.docx, REPORT.PDF, notes.txt, ~$lock.docx
    //   入力 フォルダ/sub 1/c.pptx, 入力 フォルダ/old.pdf/ (a folder), bare.pdf beside the folder
    void make_fixture()
    {
        temp_ = std::make_unique<test::TempDir>();
        input_ = *temp_ / "入力 フォルダ";
        std::filesystem::create_directories(input_ / "sub 1");
        // A folder whose name ends like a document. A search that looked at the suffix alone would
        // list it, and the folder rows of documentsOfARun would then show one heading too many.
        std::filesystem::create_directories(input_ / "old.pdf");
        // The names cover the cases of a search: suffixes in capitals, a suffix that is no
        // document, a lock file starting with "~$", and files one level down. A failed write marks
        // the test as failed and leaves this function at once.
        for (const char* name : {"a.docx", "REPORT.PDF", "notes.txt", "~$lock.docx", "sub 1/c.pptx",
                                 "sub 1/見積.XLSM", "sub 1/d.epub"})
            QVERIFY(test::write_bytes(input_ / platform::from_utf8(name), "x"));
        // Kept outside the input folder because that folder's name holds a blank. This path can
        // stand without braces in a dropped text, provided the temporary folder's own path has no
        // blank.
        QVERIFY(test::write_bytes(*temp_ / "bare.pdf", "x"));
    }

    // The fixture path of a key: a name inside the input folder, "input" itself, or "missing".
    QString fixture(const QString& key) const
    {
        if (key == "input")
            return QString::fromStdString(platform::to_utf8(input_));
        // The path is joined without looking whether it exists, so "missing.docx" gives a
        // well-formed path with nothing behind it, and "sub 1/c.pptx" reaches into the sub-folder.
        return QString::fromStdString(
            platform::to_utf8(input_ / platform::from_utf8(key.toStdString())));
    }

    // Keeps order and repeats, which documentsOfARun needs for its rows on the given order and on
    // a file named twice.
    std::vector<std::filesystem::path> fixture_paths(const QStringList& keys) const
    {
        std::vector<std::filesystem::path> paths;
        for (const QString& key : keys)
            paths.push_back(platform::from_utf8(fixture(key).toStdString()));
        return paths;
    }

    // With `record` set, the window's three modal hooks are replaced by recorders that return at
    // once, so no box blocks the test. Without it the window keeps its own boxes, and a test that
    // makes one appear needs when_modal_opens. The choosers' recorders return an empty list or
    // string, the answer of a cancelled chooser.
    app::Application* open_window(bool record = true)
    {
        new_window();
        if (record) {
            window_->modal_boxes().show_warning = [this](const QString& title,
                                                         const QString& text) {
                warnings_.push_back({title, text});
            };
            window_->modal_boxes().choose_files = [this](const QString& title,
                                                         const QString& filters, const QString&) {
                chooser_calls_ << title + "|" + filters;
                return QStringList();
            };
            window_->modal_boxes().choose_folder = [this](const QString& title, const QString&) {
                chooser_calls_ << title;
                return QString();
            };
        }
        root_->resize(700, 500);
        // The window is really shown, since childAt finds visible widgets only and drag_and_drop
        // would miss the children of a hidden window.
        root_->show();
        return window_;
    }

    // Sets all four switches on every call, so a letter left out turns its kind off: "opa" leaves
    // the other documents off, and an empty string turns everything off. The order of the letters
    // has no effect.
    void set_kinds(const QString& kinds)
    {
        window_->target_office()->set(kinds.contains('o'));
        window_->target_pdf()->set(kinds.contains('p'));
        window_->target_ai()->set(kinds.contains('a'));
        window_->target_more()->set(kinds.contains('m'));
    }

    // Waits for the started worker and takes everything it posted, without the pump.
    std::vector<RunMessage> take_run_messages()
    {
        // The join comes first. Emptying the queue while the worker still runs would end at the
        // first moment the queue is empty and lose whatever is posted later, the final state among
        // it.
        run_workers_.join_all();
        std::vector<RunMessage> messages;
        while (auto message = window_->message_queue()->try_get())
            messages.push_back(*message);
        return messages;
    }

    // The names of the documents a run handled, from its heading lines "(i/n): name".
    static QStringList handled(const std::vector<RunMessage>& messages)
    {
        // Anchored at both ends, so a log line that only mentions a count in passing is no
        // heading. For "(2/3): a.docx" the captured name is "a.docx". Messages that are not log
        // lines, and log lines of another form, are skipped.
        static const QRegularExpression heading("^\\(\\d+/\\d+\\): (.*)$");
        QStringList names;
        for (const RunMessage& message : messages) {
            const auto* log = message.as<run::LogMessage>();
            if (!log)
                continue;
            const auto match = heading.match(QString::fromStdString(log->line));
            if (match.hasMatch())
                names << match.captured(1);
        }
        return names;
    }

    bool started() const { return window_->run_in_progress(); }
    // An accepted start switches from the welcome view to the log view, while a refused one leaves
    // the view alone. This makes the view a second sign of a start beside the progress flag.
    bool log_shown() const { return window_->views()->currentWidget() == window_->log_frame(); }

  private slots:
    void initTestCase() { use_program_fonts(); }

    // Qt Test calls this before each test function and each of its data rows, so no row sees the
    // warnings, chooser calls or files of the row before.
    void init()
    {
        use_fresh_appdata();
        warnings_.clear();
        chooser_calls_.clear();
        make_fixture();
    }

    void cleanup()
    {
        // The window goes before the folder, because a run started by the test reads and writes
        // below that folder.
        close_everything();
        temp_.reset();
    }

    // The checks of start_processing, in their order: a run in progress, no kind, nothing
    // usable, custom output without a folder.
    void checksComeInTheirOrder_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("kinds");
        QTest::addColumn<QString>("option");
        QTest::addColumn<bool>("custom_folder");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("warning"); // empty: none
        QTest::addColumn<bool>("runs");

        // The unusable paths fail in two ways: notes.txt exists but is no document, and
        // missing.docx has a fitting suffix but no file. Neither leads to a warning; the start
        // just does nothing.
        const QStringList usable{"a.docx"};
        const QStringList unusable{"notes.txt", "missing.docx"};
        // Most rows that are refused break more than one check at once, and the expected warning
        // shows which check came first. Here no kind is on either, yet there is no warning, so the
        // running state is looked at before the kinds.
        QTest::newRow("drop during a run, every kind off")
            << true << ""
            << "alongside" << false << usable << "" << false;
        QTest::newRow("drop during a run, custom without folder")
            << true << "opa"
            << "custom" << false << usable << "" << false;
        QTest::newRow("no kind, empty list")
            << false << ""
            << "alongside" << false << QStringList() << no_kind_text << false;
        // Breaks three checks: no kind, no usable path, custom output without a folder. The
        // expected text is that of the missing kind, so this check comes ahead of the other two.
        QTest::newRow("no kind, unusable paths")
            << false << ""
            << "custom" << false << unusable << no_kind_text << false;
        QTest::newRow("no kind, usable file")
            << false << ""
            << "alongside" << false << usable << no_kind_text << false;
        QTest::newRow("empty list") << false << "opa"
                                    << "alongside" << false << QStringList() << "" << false;
        QTest::newRow("unusable paths only") << false << "opa"
                                             << "alongside" << false << unusable << "" << false;
        // A file whose kind is switched off counts as unusable, just like notes.txt, and is passed
        // over without a warning.
        QTest::newRow("REPORT.PDF with pdf off")
            << false << "oa"
            << "alongside" << false << QStringList{"REPORT.PDF"} << "" << false;
        // The missing output folder is not reported when there is nothing to process. The next row
        // has the same settings with a usable file and does get the warning.
        QTest::newRow("custom without folder, unusable paths only")
            << false << "opa"
            << "custom" << false << unusable << "" << false;
        QTest::newRow("custom without folder, usable file")
            << false << "opa"
            << "custom" << false << usable << no_folder_text << false;
        // A folder counts as usable before anything is known of its contents, so the check of the
        // output folder is reached.
        QTest::newRow("custom without folder, folder")
            << false << "p"
            << "custom" << false << QStringList{"input"} << no_folder_text << false;
        QTest::newRow("usable file") << false << "opa"
                                     << "alongside" << false << usable << "" << true;
        QTest::newRow("REPORT.PDF with pdf on")
            << false << "p"
            << "alongside" << false << QStringList{"REPORT.PDF"} << "" << true;
        QTest::newRow("custom with folder") << false << "opa"
                                            << "custom" << true << usable << "" << true;
        QTest::newRow("a dropped .XLSM with only the three kinds on")
            << false << "opa"
            << "alongside" << false << QStringList{"sub 1/見積.XLSM"} << "" << false;
        QTest::newRow("a dropped .XLSM with the other documents on")
            << false << "m"
            << "alongside" << false << QStringList{"sub 1/見積.XLSM"} << "" << true;
        // The fixture has no .ai file, but a folder is enough to start. The run begins, handles
        // nothing and still ends as finished.
        QTest::newRow("folder without documents of the kind")
            << false << "a"
            << "alongside" << false << QStringList{"input"} << "" << true;
    }

    void checksComeInTheirOrder()
    {
        QFETCH(bool, running);
        QFETCH(QString, kinds);
        QFETCH(QString, option);
        QFETCH(bool, custom_folder);
        QFETCH(QStringList, paths);
        QFETCH(QString, warning);
        QFETCH(bool, runs);
        auto* w = open_window();
        set_kinds(kinds);
        w->output_option()->set(option.toStdString());
        w->custom_output_path()->set(custom_folder ? platform::to_utf8(*temp_ / "出力 先")
                                                   : std::string());
        // Leaves recognisable traces before the start: 40 percent of progress and a set cancel
        // flag. A refused start must keep both, an accepted one must reset both. The message is
        // pumped right away so that the queue is empty again and the later check of an empty queue
        // tells something.
        w->message_queue()->put(RunMessage::progress(40.0));
        w->process_message_queue();
        w->cancel_requested()->set();
        // Only the flag is set and no worker exists, so the running count is expected to be 0 even
        // in the rows that pretend a run is in progress.
        w->set_run_in_progress(running);

        w->start_processing(fixture_paths(paths));

        if (warning.isEmpty()) {
            QCOMPARE(warnings_.size(), size_t(0));
        } else {
            QCOMPARE(warnings_.size(), size_t(1));
            QCOMPARE(warnings_[0].title, error_title);
            QCOMPARE(warnings_[0].text, warning);
        }
        // A refused start has to leave the window as it was: no worker, the same view, no message,
        // the old progress and the cancel flag still set.
        if (!runs) {
            QCOMPARE(run_workers_.running(), 0);
            QCOMPARE(w->run_in_progress(), running);
            QVERIFY(!log_shown());
            QVERIFY(w->message_queue()->empty());
            QCOMPARE(w->progress_percent(), 40.0);
            QVERIFY(w->cancel_requested()->is_set());
            return;
        }
        QVERIFY(w->run_in_progress());
        QVERIFY(log_shown());
        // Read before any message of the new run is pumped, so the zero comes from the start
        // itself.
        QCOMPARE(w->progress_percent(), 0.0);
        const auto messages = take_run_messages();
        QVERIFY(!messages.empty());
        QCOMPARE(messages.back(),
                 RunMessage::state(RunState::finished)); // the cleared flag: no cancel
        // The one folder row that runs finds no document of its kind and gives 0. The other
        // running rows name usable files only, so the headings must match the paths in number.
        QCOMPARE(handled(messages).size(), paths.contains("input") ? 0 : paths.size());
    }

    // The documents that the window hands to the worker, read from the worker's headings.
    void documentsOfARun_data()
    {
        QTest::addColumn<QString>("kinds");
        QTest::addColumn<bool>("recursive");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QStringList>("documents");
        QTest::addColumn<bool>("searching");

        // A lock file that is named directly is handled, although the folder rows below show that
        // a search leaves it out. The order is the given one and not sorted.
        QTest::newRow("files only, in the given order")
            << "opa" << false << QStringList{"REPORT.PDF", "~$lock.docx", "a.docx"}
            << QStringList{"REPORT.PDF", "~$lock.docx", "a.docx"} << false;
        // The expected order of a search puts capitals before small letters and the top level
        // before "sub 1", so REPORT.PDF comes ahead of a.docx. The lock file, notes.txt and the
        // old.pdf folder are absent.
        QTest::newRow("folder, top level") << "opa" << false << QStringList{"input"}
                                           << QStringList{"REPORT.PDF", "a.docx"} << true;
        QTest::newRow("folder, with sub-folders")
            << "opa" << true << QStringList{"input"}
            << QStringList{"REPORT.PDF", "a.docx", "c.pptx"} << true;
        // notes.txt is given beside the folder and has to drop out without stopping the run, just
        // as it would on its own.
        QTest::newRow("office only, with sub-folders")
            << "o" << true << QStringList{"input", "notes.txt"} << QStringList{"a.docx", "c.pptx"}
            << true;
        QTest::newRow("every kind, with sub-folders")
            << "opam" << true << QStringList{"input"}
            << QStringList{"REPORT.PDF", "a.docx", "c.pptx", "d.epub", "見積.XLSM"} << true;
        // Here a.docx is named directly while its kind is off, so being named does not bring a
        // file past the kind switches.
        QTest::newRow("other documents only, with sub-folders")
            << "m" << true << QStringList{"input", "a.docx"} << QStringList{"d.epub", "見積.XLSM"}
            << true;
        // a.docx comes in three times: named, found in the folder, and named again. It keeps the
        // place of its first appearance, so it is handled ahead of REPORT.PDF even though the
        // search order is the reverse.
        QTest::newRow("a file given and found again is handled once")
            << "opa" << false << QStringList{"a.docx", "input", "a.docx"}
            << QStringList{"a.docx", "REPORT.PDF"} << true;
    }

    void documentsOfARun()
    {
        QFETCH(QString, kinds);
        QFETCH(bool, recursive);
        QFETCH(QStringList, paths);
        QFETCH(QStringList, documents);
        QFETCH(bool, searching);
        auto* w = open_window();
        set_kinds(kinds);
        w->recursive_search()->set(recursive);
        w->start_processing(fixture_paths(paths));
        const auto messages = take_run_messages();
        // Guards the line that copies the first two messages, since an iterator past the end would
        // be undefined.
        QVERIFY(messages.size() >= 2);
        // The search line is the only message before the worker's start.
        const std::vector<RunMessage> first(messages.begin(), messages.begin() + 2);
        if (searching)
            QCOMPARE(first, (std::vector{RunMessage::log("フォルダ内を検索中..."),
                                         RunMessage::state(RunState::start)}));
        else
            QCOMPARE(first[0], RunMessage::state(RunState::start));
        QCOMPARE(handled(messages), documents);
    }

    void fileChooserFilters_data()
    {
        QTest::addColumn<QString>("kinds");
        QTest::addColumn<QString>("filters");
        // QFileDialog separates filters with ";;", so each row expects two filters: the enabled
        // suffixes first, then all files. There is no row without a kind, because select_files
        // then warns and does not open the chooser.
        const QString all = ";;すべてのファイル (*.*)";
        QTest::newRow("all three") << "opa"
                                   << "対応ファイル (*.docx *.xlsx *.pptx *.pdf *.ai)" + all;
        QTest::newRow("all four") << "opam"
                                  << "対応ファイル (*.docx *.xlsx *.pptx *.pdf *.ai *.docm *.dotx "
                                     "*.dotm *.xlsm *.xltx *.xltm *.xlsb *.pptm *.potx *.potm "
                                     "*.ppsx *.ppsm *.doc *.dot *.xls *.xlt *.ppt *.pot *.pps "
                                     "*.odt *.ott *.ods *.ots *.odp *.otp *.odg *.epub)" +
                                         all;
        QTest::newRow("other documents") << "m"
                                         << "対応ファイル (*.docm *.dotx *.dotm *.xlsm *.xltx "
                                            "*.xltm *.xlsb *.pptm *.potx *.potm *.ppsx *.ppsm "
                                            "*.doc *.dot *.xls *.xlt *.ppt *.pot *.pps *.odt "
                                            "*.ott *.ods *.ots *.odp *.otp *.odg *.epub)" +
                                                all;
        QTest::newRow("office") << "o"
                                << "対応ファイル (*.docx *.xlsx *.pptx)" + all;
        QTest::newRow("pdf") << "p"
                             << "対応ファイル (*.pdf)" + all;
        QTest::newRow("ai") << "a"
                            << "対応ファイル (*.ai)" + all;
        QTest::newRow("office and pdf") << "op"
                                        << "対応ファイル (*.docx *.xlsx *.pptx *.pdf)" + all;
        QTest::newRow("office and ai") << "oa"
                                       << "対応ファイル (*.docx *.xlsx *.pptx *.ai)" + all;
        QTest::newRow("pdf and ai") << "pa"
                                    << "対応ファイル (*.pdf *.ai)" + all;
    }

    void fileChooserFilters()
    {
        QFETCH(QString, kinds);
        QFETCH(QString, filters);
        run::EnabledKinds enabled;
        enabled.set(run::KindChoice::Office, kinds.contains('o'))
            .set(run::KindChoice::Pdf, kinds.contains('p'))
            .set(run::KindChoice::Ai, kinds.contains('a'))
            .set(run::KindChoice::More, kinds.contains('m'));
        // Checks the filter text built directly from a set of kinds first, then the text the
        // window passes to its chooser. If only the second comparison fails, the fault lies in how
        // the window reads its settings.
        QCOMPARE(app::file_chooser_filters(run::get_allowed_extensions(enabled)), filters);
        // The window builds the chooser from its live settings.
        open_window();
        set_kinds(kinds);
        // The recorder answers with an empty list, so the call ends there and starts no run.
        window_->select_files();
        QCOMPARE(chooser_calls_, QStringList{"処理するファイルを選択|" + filters});
    }

    // Without a kind the file chooser is not opened at all. The folder chooser behaves
    // differently: it opens and the warning follows the choice, as
    // selectFolderOpensWithNoKindAndThenWarns shows.
    void selectFilesWarnsInsteadOfOpeningWithNoKind()
    {
        open_window();
        set_kinds("");
        window_->select_files();
        QVERIFY(chooser_calls_.isEmpty());
        QCOMPARE(warnings_.size(), size_t(1));
        QCOMPARE(warnings_[0].title, error_title);
        QCOMPARE(warnings_[0].text, no_kind_text);
    }

    void selectFilesStartsARunOverThePickedFilesInOrder()
    {
        auto* w = open_window();
        w->modal_boxes().choose_files = [this](const QString&, const QString&, const QString&) {
            return QStringList{fixture("REPORT.PDF"), fixture("notes.txt"), fixture("a.docx")};
        };
        // The kinds are not set here, so this relies on the default settings having office and PDF
        // documents on. notes.txt can be picked through the filter for all files and has to be
        // dropped from the run.
        w->select_files();
        QVERIFY(log_shown());
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(handled(take_run_messages()), (QStringList{"REPORT.PDF", "a.docx"}));
    }

    void aCancelledChooserDoesNothing_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::newRow("files") << false;
        QTest::newRow("folder") << true;
    }

    void aCancelledChooserDoesNothing()
    {
        QFETCH(bool, folder);
        auto* w = open_window();
        folder ? w->select_folder() : w->select_files();
        // Exactly one call proves that the chooser was reached. Without this check, a window that
        // refused before opening it would pass as well.
        QCOMPARE(chooser_calls_.size(), 1);
        QVERIFY(!started());
        QVERIFY(!log_shown());
        QVERIFY(warnings_.empty());
    }

    void selectFolderOpensWithNoKindAndThenWarns()
    {
        auto* w = open_window();
        set_kinds("");
        w->modal_boxes().choose_folder = [this](const QString& title, const QString&) {
            chooser_calls_ << title;
            return fixture("input");
        };
        // The folder is chosen first and the warning comes from the start that follows, so one
        // chooser call and one warning are both expected.
        w->select_folder();
        QCOMPARE(chooser_calls_, QStringList{"処理するフォルダを選択"});
        QCOMPARE(warnings_.size(), size_t(1));
        QCOMPARE(warnings_[0].text, no_kind_text);
        QVERIFY(!started());
    }

    void selectFolderStartsARunOverTheFolder()
    {
        auto* w = open_window();
        w->modal_boxes().choose_folder = [this](const QString&, const QString&) {
            return fixture("input");
        };
        w->select_folder();
        QCOMPARE(handled(take_run_messages()), (QStringList{"REPORT.PDF", "a.docx"}));
    }

    // The window's own boxes, as a user meets them.
    void theWarningIsAModalBoxWithOneOkButton()
    {
        auto* w = open_window(false);
        set_kinds("");
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        int buttons = 0;
        // Registered before select_files, which does not return until the box is closed. The box
        // may be gone by then, so the callback copies what the checks below need into locals.
        when_modal_opens([&](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                title = box->windowTitle();
                text = box->text();
                icon = box->icon();
                buttons = int(box->buttons().size());
                // Clicks Ok as a user would. If the widget is no message box or has no such
                // button, it is closed instead, so the test goes on to a failed comparison and
                // does not hang in the modal loop.
                if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                    return ok->click();
            }
            modal->close();
        });
        w->select_files();
        QCOMPARE(title, error_title);
        QCOMPARE(text, no_kind_text);
        QCOMPARE(icon, QMessageBox::Warning);
        QCOMPARE(buttons, 1);
        QVERIFY(!QApplication::activeModalWidget());
    }

    void theFileChooserTakesSeveralExistingFiles()
    {
        auto* w = open_window(false);
        QString title;
        QStringList filters;
        QString selected_filter;
        // Starts with a mode other than the expected one, so a callback that never saw a chooser
        // cannot pass the check by accident.
        QFileDialog::FileMode mode = QFileDialog::AnyFile;
        when_modal_opens([&](QWidget* modal) {
            // Another modal widget, such as a warning, is closed so that select_files can return.
            // The title then stays empty and the first comparison fails.
            auto* chooser = qobject_cast<QFileDialog*>(modal);
            if (!chooser)
                return (void)modal->close();
            title = chooser->windowTitle();
            filters = chooser->nameFilters();
            selected_filter = chooser->selectedNameFilter();
            mode = chooser->fileMode();
            // Several names go into the chooser's name field as quoted strings with blanks between
            // them, the form Qt's chooser itself uses for a multiple selection.
            accept_when_ready(chooser, fixture("input"), "\"a.docx\" \"REPORT.PDF\"");
        });
        w->select_files();
        QCOMPARE(title, QString("処理するファイルを選択"));
        QCOMPARE(filters,
                 (QStringList{"対応ファイル (*.docx *.xlsx *.pptx *.pdf *.ai *.docm *.dotx "
                              "*.dotm *.xlsm *.xltx *.xltm *.xlsb *.pptm *.potx *.potm "
                              "*.ppsx *.ppsm *.doc *.dot *.xls *.xlt *.ppt *.pot *.pps "
                              "*.odt *.ott *.ods *.ots *.odp *.otp *.odg *.epub)",
                              "すべてのファイル (*.*)"}));
        // value(0) gives an empty string for an empty list, where an index would assert. The
        // filter of the enabled suffixes has to be the one selected at the start.
        QCOMPARE(selected_filter, filters.value(0));
        QCOMPARE(mode, QFileDialog::ExistingFiles);
        QVERIFY(log_shown());
        auto names = handled(take_run_messages());
        // Sorted because the order in which the chooser returns its selection is not what this
        // test checks; selectFilesStartsARunOverThePickedFilesInOrder covers the order. Sorting by
        // character code puts the capital R ahead of the small a.
        names.sort();
        QCOMPARE(names, (QStringList{"REPORT.PDF", "a.docx"}));
    }

    void theFolderChooserTakesOneFolder()
    {
        auto* w = open_window(false);
        QString title;
        QFileDialog::FileMode mode = QFileDialog::AnyFile;
        when_modal_opens([&](QWidget* modal) {
            auto* chooser = qobject_cast<QFileDialog*>(modal);
            if (!chooser)
                return (void)modal->close();
            title = chooser->windowTitle();
            mode = chooser->fileMode();
            // With no name typed, the chooser takes the folder it shows.
            accept_when_ready(chooser, fixture("input"));
        });
        w->select_folder();
        QCOMPARE(title, QString("処理するフォルダを選択"));
        QCOMPARE(mode, QFileDialog::Directory);
        QCOMPARE(handled(take_run_messages()), (QStringList{"REPORT.PDF", "a.docx"}));
    }

    // Drops land on the window wherever they are let go, in both views and during a run.
    void dropsAreTakenAnywhere_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("running");
        QTest::newRow("welcome view") << "welcome" << false;
        QTest::newRow("chooser button") << "button" << false;
        QTest::newRow("status line") << "status" << false;
        QTest::newRow("bottom bar") << "progress" << false;
        QTest::newRow("log view") << "log" << false;
        QTest::newRow("log view during a run") << "log" << true;
    }

    void dropsAreTakenAnywhere()
    {
        QFETCH(QString, where);
        QFETCH(bool, running);
        auto* w = open_window();
        // The view is switched before the drag, as the log text has to be visible for childAt to
        // find it.
        if (where == "log")
            w->show_log_view();
        w->set_run_in_progress(running);
        // The log text is a scroll area whose viewport covers its contents, so the viewport is the
        // widget that really lies under the mouse there.
        QWidget* target = where == "welcome"    ? static_cast<QWidget*>(w->welcome_frame())
                          : where == "button"   ? w->select_folder_button()
                          : where == "status"   ? w->status_label()
                          : where == "progress" ? w->progress_bar()
                                                : w->log_text()->viewport();
        const auto data = url_data({fixture("a.docx")});
        const DropOutcome outcome = drag_and_drop(target, target->rect().center(), *data);
        QVERIFY(outcome.accepted);
        // The drag offers copy and move and proposes the move, so the copy must have been chosen
        // by the window.
        QCOMPARE(outcome.action, Qt::CopyAction);
        QCOMPARE(started(), running); // not yet: the drag source is not held up
        handle_drops();
        QVERIFY(warnings_.empty());
        // During a run the drop is still accepted, but it starts no second worker, posts nothing
        // and shows no warning.
        if (running) {
            QCOMPARE(run_workers_.running(), 0);
            QVERIFY(w->message_queue()->empty());
            return;
        }
        QVERIFY(log_shown());
        QCOMPARE(handled(take_run_messages()), QStringList{"a.docx"});
    }

    void aDropNeverMovesTheDocuments_data()
    {
        QTest::addColumn<int>("actions");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("action");
        // A drag source commonly deletes its originals after a move, so a move must not be
        // reported back. Copy is taken if it is offered, otherwise link, and a drag that offers
        // nothing but a move is refused.
        QTest::newRow("copy or move")
            << int(Qt::CopyAction | Qt::MoveAction) << true << int(Qt::CopyAction);
        QTest::newRow("link or move")
            << int(Qt::LinkAction | Qt::MoveAction) << true << int(Qt::LinkAction);
        QTest::newRow("move only") << int(Qt::MoveAction) << false << int(Qt::IgnoreAction);
    }

    void aDropNeverMovesTheDocuments()
    {
        QFETCH(int, actions);
        QFETCH(bool, accepted);
        QFETCH(int, action);
        auto* w = open_window();
        const auto data = url_data({fixture("a.docx")});
        const DropOutcome outcome =
            drag_and_drop(w->welcome_frame(), {5, 5}, *data, Qt::DropActions(actions));
        handle_drops();
        QCOMPARE(outcome.accepted, accepted);
        QCOMPARE(int(outcome.action), action);
        // The refused drag must not start a run either, even after the queued calls have been
        // delivered.
        QCOMPARE(started(), accepted);
    }

    // What a drop's data becomes. Braced paths may hold blanks; texts that mix braced and bare
    // paths keep every path.
    void dropDataGivesThePaths_data()
    {
        QTest::addColumn<QString>("kind"); // "urls" or "text"
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QStringList>("documents");

        // Placeholders for the fixture's paths, which exist only once the test runs.
        const QString in = "[input]", a = "[a.docx]", pdf = "[REPORT.PDF]", pptx = "[sub 1/c.pptx]";
        const QString bare = "[bare]";
        QTest::newRow("urls in order")
            << "urls" << QStringList{pdf, a} << true << QStringList{"REPORT.PDF", "a.docx"};
        QTest::newRow("url of a folder")
            << "urls" << QStringList{in} << true << QStringList{"REPORT.PDF", "a.docx"};
        QTest::newRow("remote urls are passed over")
            << "urls" << QStringList{"https://example.com/x.docx", a} << true
            << QStringList{"a.docx"};
        // Without a single local file the drag is refused outright, while one local file among
        // remote addresses is enough for it to be accepted.
        QTest::newRow("remote urls only")
            << "urls" << QStringList{"https://example.com/x.docx"} << false << QStringList();
        QTest::newRow("one braced path")
            << "text" << QStringList{"{" + pptx + "}"} << true << QStringList{"c.pptx"};
        QTest::newRow("braced folder with blanks around")
            << "text" << QStringList{"\r\n {" + in + "}\n"} << true
            << QStringList{"REPORT.PDF", "a.docx"};
        // This row and the next three mix braced and bare paths in changing positions. The
        // documents have to come out in the order of the text, so taking all braced paths first
        // and the bare ones after would fail.
        QTest::newRow("bare then braced") << "text" << QStringList{bare + " {" + pptx + "}"} << true
                                          << QStringList{"bare.pdf", "c.pptx"};
        QTest::newRow("braced then bare") << "text" << QStringList{"{" + pptx + "} " + bare} << true
                                          << QStringList{"c.pptx", "bare.pdf"};
        QTest::newRow("braced, bare, braced")
            << "text" << QStringList{"{" + pptx + "} " + bare + " {" + a + "}"} << true
            << QStringList{"c.pptx", "bare.pdf", "a.docx"};
        QTest::newRow("braced, braced, bare, braced")
            << "text" << QStringList{"{" + pptx + "} {" + a + "} " + bare + " {" + pdf + "}"}
            << true << QStringList{"c.pptx", "a.docx", "bare.pdf", "REPORT.PDF"};
        // The path has blanks in the folder's name and in "sub 1", so it is split into pieces that
        // name no file. The drop is accepted, as text is, but nothing starts and no warning
        // appears.
        QTest::newRow("a path with a blank, unbraced, falls apart")
            << "text" << QStringList{pptx} << true << QStringList();
        QTest::newRow("blanks only") << "text" << QStringList{" \n\t"} << true << QStringList();
    }

    void dropDataGivesThePaths()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, items);
        QFETCH(bool, accepted);
        QFETCH(QStringList, documents);
        auto* w = open_window();
        static const QRegularExpression placeholder("\\[([^\\]]+)\\]");
        for (QString& item : items) {
            QString filled;
            qsizetype from = 0;
            // Builds the item anew from the text between placeholders and the real paths. In
            // "{[sub 1/c.pptx]} [bare]" the first match spans 1 to 15, so "{" is copied, then the
            // path, then "} " from 15 to 17, then the path of bare.pdf. The item itself must stay
            // unchanged until the loop ends, because the offsets refer to the old text.
            for (auto it = placeholder.globalMatch(item); it.hasNext();) {
                const auto match = it.next();
                const QString key = match.captured(1);
                filled += item.mid(from, match.capturedStart() - from);
                filled += key == "bare"
                              ? QString::fromStdString(platform::to_utf8(*temp_ / "bare.pdf"))
                              : fixture(key);
                from = match.capturedEnd();
            }
            // Adds what follows the last placeholder. An item without any, such as a remote
            // address or plain blanks, passes through unchanged.
            item = filled + item.mid(from);
        }
        const auto data = kind == "urls" ? url_data(items) : text_data(items.join(""));
        QCOMPARE(drag_and_drop(w->welcome_frame(), {5, 5}, *data).accepted, accepted);
        handle_drops();
        QVERIFY(warnings_.empty());
        // Data that yields no usable path ends without a run and without a warning, whether the
        // drag was refused or accepted.
        QCOMPARE(started(), !documents.isEmpty());
        if (started())
            QCOMPARE(handled(take_run_messages()), documents);
    }

    // Settings changed once a run has started apply to the next run only.
    void aRunKeepsTheSettingsOfItsStart()
    {
        auto* w = open_window();
        // A real document is needed here: the made-up ones are reported as broken, and this test
        // has to look at extracted files.
        const auto document = input_ / "cmyk-jpeg.pdf";
        std::filesystem::copy_file(test::corpus_path("pdf/cmyk-jpeg.pdf"), document);
        const auto chosen = *temp_ / "出力 先";
        w->output_option()->set(std::string("custom"));
        w->custom_output_path()->set(platform::to_utf8(chosen));
        w->conversion_format()->set(std::string("PNG"));
        w->start_processing({document});
        // Changed straight after the start and before the join, while the worker may still be
        // busy. A worker that read the live settings could then write beside the document or in
        // the other format.
        w->output_option()->set(std::string("alongside"));
        w->custom_output_path()->set(std::string());
        w->conversion_format()->set(std::string("JPEG"));
        const auto messages = take_run_messages();
        QCOMPARE(handled(messages), QStringList{"cmyk-jpeg.pdf"});
        // The folder for a document's output is its name without the suffix plus "media". Beside
        // the document is where the later "alongside" setting would have put it.
        QVERIFY(!std::filesystem::exists(input_ / "cmyk-jpegmedia"));
        const auto names = test::list_names(chosen / "cmyk-jpegmedia");
        QVERIFY(!names.empty());
        // The check that the list is not empty comes first, since this loop would pass over an
        // empty folder without testing anything.
        for (const std::string& name : names)
            QVERIFY2(name.ends_with(".png"), name.c_str());
    }

    // A folder of real documents dropped onto the window, run to its end through the pump.
    void aDroppedFolderOfDocumentsRunsToItsEnd()
    {
        auto* w = open_window(false);
        const auto folder = temp_->path() / platform::from_utf8("資料 2024");
        std::filesystem::create_directories(folder / platform::from_utf8("古い 版"));
        const std::pair<const char*, const char*> copies[] = {
            {"office/crafted_日本語の資料 (コピー).docx", "crafted_日本語の資料 (コピー).docx"},
            {"pdf/cmyk-jpeg.pdf", "古い 版/cmyk-jpeg.pdf"}};
        // The names are UTF-8 text and go through from_utf8, because a path built from a narrow
        // string is read in the platform's native encoding, which need not be UTF-8.
        for (const auto& [source, target] : copies)
            std::filesystem::copy_file(test::corpus_path(source),
                                       folder / platform::from_utf8(target));
        // One of the two documents lies in a sub-folder, so its output further down exists only if
        // the search goes below the top level.
        w->recursive_search()->set(true);
        const auto data = url_data({QString::fromStdString(platform::to_utf8(folder))});
        QVERIFY(drag_and_drop(w->welcome_frame(), {5, 5}, *data).accepted);
        handle_drops();
        QVERIFY(log_shown());
        // Runs the event loop while it waits, which lets the window's pump take the worker's
        // messages and end the run. take_run_messages would empty the queue behind the pump's back
        // and must not be used here. The wait ends as soon as the flag falls, at the latest after
        // 60 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!w->run_in_progress(), 60000);
        // After the run the window is back in its resting state: welcome view, empty log, choosers
        // usable, nothing to cancel. The progress keeps its final 100 and is not reset until the
        // next start.
        QVERIFY(w->views()->currentWidget() == w->welcome_frame());
        QVERIFY(w->log_text()->toPlainText().isEmpty());
        QVERIFY(w->select_files_button()->isEnabled());
        QVERIFY(w->select_folder_button()->isEnabled());
        QVERIFY(!w->cancel_button()->isEnabled());
        QCOMPARE(w->progress_percent(), 100.0);
        // Each document's output lies beside that document, so the two folders are on different
        // levels.
        QVERIFY(
            !test::list_names(folder / platform::from_utf8("crafted_日本語の資料 (コピー)media"))
                 .empty());
        QVERIFY(!test::list_names(folder / platform::from_utf8("古い 版/cmyk-jpegmedia")).empty());
        // The same folder, whichever separators the dropped text and the search put in.
        QVERIFY2(platform::from_utf8(w->last_output_path()) ==
                     folder / platform::from_utf8("古い 版/cmyk-jpegmedia"),
                 w->last_output_path().c_str());
        QVERIFY(w->open_folder_button()->isEnabled());
    }
};

// Q_OBJECT in a source file needs the code that moc generates for it, which is why the .moc file
// is included below the class.
PIXELSIEVE_QTEST_MAIN(StartProcessingTest)
#include "StartProcessingTest.moc"
