// The window as a person uses it beyond the menu texts and views: what assistive technology is
// told (dialog roles, the progress range), the last run's log after the window has emptied its
// own, the keyboard shortcuts, the drop area's highlight during a drag, Qt's own texts in
// Japanese, where the choosers open and the custom folder's field.

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/Application.h"
#include "app/DropArea.h"
#include "app/LastRunLogWindow.h"
#include "app/ProgressBar.h"
#include "app/RootWindow.h"
#include "app/StartUp.h"
#include "platform/Fonts.h"
#include "platform/ThreadGroup.h"
#include "platform/Utf8Path.h"
#include "run/RunMessage.h"
#include "settings/SettingsWindow.h"
#include "tests/app/WindowSuite.h"
#include "tests/settings/ScopedEnv.h"
#include "tests/support/FileBytes.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/TempDir.h"
#include "widgets/ChooserFolder.h"
#include "widgets/Theme.h"

using namespace pixelsieve;
using run::RunMessage;
using run::RunState;

namespace {

const QString completion_line = "--- すべての処理が完了しました ---";
const QString cancel_line = "--- 処理がキャンセルされました ---";

QString qt(const std::filesystem::path& path)
{
    return QString::fromStdString(platform::to_utf8(path));
}

// A folder as Qt's choosers give it: "/" between folders on every platform.
QString qt_folder(const std::filesystem::path& path)
{
    return QDir::fromNativeSeparators(qt(path));
}

QAccessibleInterface* accessible(QObject* object)
{
    return QAccessible::queryAccessibleInterface(object);
}

// The texts of a menu's entries in order, a separator as "-".
QStringList entry_texts(QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << (action->isSeparator() ? QString("-") : action->text());
    return texts;
}

// The menu whose title is `title` followed by its access key, "ファイル(&F)".
QMenu* menu_named(QMenuBar* bar, const QString& title)
{
    for (QAction* action : bar->actions())
        if (action->text().startsWith(title + "(&") && action->text().size() == title.size() + 4)
            return action->menu();
    return nullptr;
}

// How far apart two colours are, channel by channel.
int distance(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

} // namespace

class WindowUseTest : public test::WindowSuite {
    Q_OBJECT

  private:
    QStringList chooser_calls_; // "title|start folder", one per chooser opened

    std::filesystem::path scratch() const
    {
        return platform::from_utf8(appdata_->path().toStdString());
    }

    // A window with recorders for its choosers, which answer as the given functions do.
    app::Application* open_window(std::function<QStringList()> files = {},
                                  std::function<QString()> folder = {})
    {
        new_window();
        window_->modal_boxes().show_warning = [](const QString&, const QString&) {};
        window_->modal_boxes().choose_files = [this, files](const QString& title, const QString&,
                                                            const QString& start) {
            chooser_calls_ << title + "|" + start;
            return files ? files() : QStringList();
        };
        window_->modal_boxes().choose_folder = [this, folder](const QString& title,
                                                              const QString& start) {
            chooser_calls_ << title + "|" + start;
            return folder ? folder() : QString();
        };
        root_->resize(700, 500);
        root_->show();
        return window_;
    }

    void post(std::initializer_list<RunMessage> messages)
    {
        for (const auto& message : messages)
            window_->message_queue()->put(message);
        window_->process_message_queue();
    }

    // A copy of a small corpus document in a folder of its own; returns the copy.
    std::filesystem::path corpus_copy(const char* name, const char* folder)
    {
        const auto source = test::corpus_path(name);
        const auto target = scratch() / platform::from_utf8(folder) / source.filename();
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(source, target);
        return target;
    }

    // Runs `act` on the settings dialog while open_settings_window waits for it, then cancels.
    void with_settings_dialog(const std::function<void(settings::SettingsWindow*)>& act)
    {
        bool seen = false;
        QTimer::singleShot(0, root_.data(), [&] {
            auto* dialog = root_->findChild<settings::SettingsWindow*>();
            if (dialog == nullptr)
                return;
            seen = true;
            act(dialog);
            dialog->cancel();
        });
        window_->open_settings_window();
        QVERIFY(seen);
    }

    bool activate_root()
    {
        root_->activateWindow();
        return QTest::qWaitForWindowActive(root_.data());
    }

    void send_drag_enter(const QList<QUrl>& urls)
    {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(350, 200), Qt::CopyAction | Qt::MoveAction, &data,
                              Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(root_.data(), &enter);
    }

  private slots:
    void initTestCase() { use_program_fonts(); }

    void init()
    {
        use_fresh_appdata();
        chooser_calls_.clear();
    }

    void cleanup() { close_everything(); }

    // A screen reader announces a dialog for both dialogs of the window; the settings dialog
    // still closes only by its buttons and its close button, which cancels.
    void dialogsAreDialogsToAssistiveTechnology()
    {
        auto* w = open_window();
        with_settings_dialog([](settings::SettingsWindow* dialog) {
            QVERIFY(qobject_cast<QDialog*>(dialog));
            QCOMPARE(accessible(dialog)->role(), QAccessible::Dialog);
            QCOMPARE(accessible(dialog)->text(QAccessible::Name), QString("設定"));
            QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
            QCOMPARE(QApplication::activeModalWidget(), dialog);
        });

        post({RunMessage::state(RunState::start), RunMessage::log("x"),
              RunMessage::state(RunState::finished)});
        w->show_last_log_action()->trigger();
        QVERIFY(w->last_run_log_window());
        QCOMPARE(accessible(w->last_run_log_window())->role(), QAccessible::Dialog);
        QCOMPARE(accessible(w->last_run_log_window())->text(QAccessible::Name),
                 QString("前回のログ"));
        QVERIFY(!w->last_run_log_window()->isModal());
    }

    // The settings dialog's reject, which a dialog's own machinery calls, is its cancel.
    void settingsRejectCancelsAndAcceptKeeps_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("reject") << false;
        QTest::newRow("accept") << true;
    }

    void settingsRejectCancelsAndAcceptKeeps()
    {
        QFETCH(bool, accept);
        auto* w = open_window();
        QPointer<settings::SettingsWindow> dialog =
            new settings::SettingsWindow(root_, w->app_settings());
        w->target_pdf()->set(false);
        accept ? dialog->accept() : dialog->reject();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(dialog.isNull());
        QCOMPARE(w->target_pdf()->boolean(), !accept);
    }

    // The range is 0 to 100 as the reader tells it; the whole percent is cut toward 0, so 100
    // is read only at the end; the fraction is kept.
    void progressReadsZeroToHundred_data()
    {
        QTest::addColumn<double>("percent");
        QTest::addColumn<int>("read");
        QTest::addColumn<double>("kept");
        QTest::newRow("a fraction") << 38.81 << 38 << 38.81;
        QTest::newRow("a half") << 42.5 << 42 << 42.5;
        QTest::newRow("nearly done") << 99.99 << 99 << 99.99;
        QTest::newRow("done") << 100.0 << 100 << 100.0;
        QTest::newRow("below") << -5.0 << 0 << 0.0;
        QTest::newRow("above") << 150.0 << 100 << 100.0;
    }

    void progressReadsZeroToHundred()
    {
        QFETCH(double, percent);
        QFETCH(int, read);
        QFETCH(double, kept);
        auto* w = open_window();
        post({RunMessage::progress(percent)});
        QCOMPARE(w->progress_percent(), kept);
        QCOMPARE(w->progress_bar()->minimum(), 0);
        QCOMPARE(w->progress_bar()->maximum(), 100);
        QAccessibleValueInterface* value = accessible(w->progress_bar())->valueInterface();
        QVERIFY(value);
        QCOMPARE(value->minimumValue().toInt(), 0);
        QCOMPARE(value->maximumValue().toInt(), 100);
        QCOMPARE(value->currentValue().toInt(), read);
    }

    // Within one percent the reader's value stays, the drawn bar still moves.
    void progressIsDrawnWithItsFraction()
    {
        auto* w = open_window();
        root_->resize(900, 500);
        // The layout the resize asks for, before the bar is drawn.
        QCoreApplication::sendPostedEvents();
        post({RunMessage::progress(50.0)});
        const QImage at_50 = w->progress_bar()->grab().toImage();
        post({RunMessage::progress(50.9)});
        QCOMPARE(w->progress_bar()->value(), 50);
        const QImage at_50_9 = w->progress_bar()->grab().toImage();
        QVERIFY(at_50 != at_50_9);
        post({RunMessage::progress(50.0)});
        QCOMPARE(w->progress_bar()->grab().toImage(), at_50);
    }

    // The menu keeps its texts; the new entry stands last in "表示", after a separator. The
    // menus' titles carry access keys after their labels.
    void menusKeepTheirTextsAndGainTheLogEntry()
    {
        auto* w = open_window();
        QMenuBar* bar = root_->menuBar();
        QStringList titles;
        for (QAction* action : bar->actions())
            titles << action->text();
        QCOMPARE(titles, (QStringList{"ファイル(&F)", "表示(&V)", "ヘルプ(&H)"}));
        QCOMPARE(entry_texts(menu_named(bar, "ファイル")), (QStringList{"設定...", "-", "終了"}));
        QCOMPARE(entry_texts(menu_named(bar, "表示")),
                 (QStringList{"ダークモード", "ライトモード", "-", "前回のログを表示..."}));
        QCOMPARE(entry_texts(menu_named(bar, "ヘルプ")), QStringList{"このアプリについて"});
        QCOMPARE(w->exit_action()->shortcut(), QKeySequence("Ctrl+Q"));
        QVERIFY(!w->show_last_log_action()->isEnabled());
    }

    // The whole log of a real run, completion line included, stays reachable after the window
    // has gone back to its empty welcome view; it is read-only and selectable.
    void theLastRunsLogAfterARealRun()
    {
        auto* w = open_window();
        const auto document = corpus_copy("office/crafted_日本語の資料 (コピー).docx", "入力 1");
        QVERIFY(!w->show_last_log_action()->isEnabled());
        w->show_log_view();
        w->start_worker({document});
        QTRY_VERIFY_WITH_TIMEOUT(!w->run_in_progress(), 60000);
        QCOMPARE(w->views()->currentWidget(), w->welcome_frame());
        QVERIFY(w->log_text()->toPlainText().isEmpty());
        QVERIFY(w->show_last_log_action()->isEnabled());

        w->show_last_log_action()->trigger();
        app::LastRunLogWindow* log_window = w->last_run_log_window();
        QVERIFY(log_window);
        QVERIFY(log_window->isVisible());
        QCOMPARE(log_window->windowTitle(), QString("前回のログ"));
        const QStringList lines = log_window->log().split('\n');
        QVERIFY2(lines.contains("(1/1): crafted_日本語の資料 (コピー).docx"),
                 qPrintable(log_window->log()));
        QVERIFY2(lines.contains(completion_line), qPrintable(log_window->log()));
        // The completion line comes after the document's own lines.
        QVERIFY(lines.indexOf(completion_line) > lines.indexOf("(1/1): crafted_日本語の資料 "
                                                               "(コピー).docx"));
        QVERIFY(log_window->log_text->isReadOnly());
        QVERIFY(log_window->log_text->textInteractionFlags() & Qt::TextSelectableByMouse);
        QVERIFY(log_window->log_text->textInteractionFlags() & Qt::TextSelectableByKeyboard);
        log_window->log_text->setFocus();
        QTest::keyClick(log_window->log_text, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(log_window->log_text->textCursor().selectedText().size(),
                 log_window->log().size());
        QTest::keyClicks(log_window->log_text, "typed");
        QVERIFY(lines.contains(completion_line));
        QCOMPARE(log_window->log().split('\n'), lines);

        // A second run that ends replaces the shown log at once.
        const auto second = corpus_copy("pdf/cmyk-jpeg.pdf", "入力 2");
        w->show_log_view();
        w->start_worker({second});
        QTRY_VERIFY_WITH_TIMEOUT(!w->run_in_progress(), 60000);
        QVERIFY2(log_window->log().contains("(1/1): cmyk-jpeg.pdf"), qPrintable(log_window->log()));
        QVERIFY(!log_window->log().contains("crafted_"));
        w->show_last_log_action()->trigger();
        QCOMPARE(w->last_run_log_window().data(), log_window); // one window, raised again
    }

    // After a cancel the log holds the run's lines and the cancel line.
    void theLastRunsLogAfterACancel()
    {
        auto* w = open_window();
        w->show_log_view();
        post({RunMessage::state(RunState::start), RunMessage::log("--- 3個の対象を処理します ---"),
              RunMessage::log("(1/3): a.docx"), RunMessage::state(RunState::cancelled)});
        w->show_last_log_action()->trigger();
        QCOMPARE(w->last_run_log_window()->log(),
                 "--- 3個の対象を処理します ---\n(1/3): a.docx\n" + cancel_line + "\n\n");
    }

    // "ログを保存..." writes the shown log as UTF-8 text where the chooser says; the chooser
    // opens in the folder last used; a cancelled chooser writes nothing; a failure is told.
    void savingTheLog()
    {
        auto* w = open_window();
        post({RunMessage::state(RunState::start), RunMessage::log("(1/1): 報告書 ①.docx"),
              RunMessage::log("  -> 画像変換失敗: image3.emf (理由)"),
              RunMessage::log(completion_line.toStdString() + "\n"),
              RunMessage::state(RunState::finished)});
        w->show_last_log_action()->trigger();
        app::LastRunLogWindow* log_window = w->last_run_log_window();
        QVERIFY(log_window);
        w->chooser_folder().remember_folder("/where/the/documents/were");

        QStringList asked;
        QString answer;
        QStringList warnings;
        log_window->choose_save_file = [&](QWidget* parent, const QString& title,
                                           const QString& start, const QString& name) {
            asked << title + "|" + start + "|" + (parent == log_window ? "owned" : "stray") + "|" +
                         (name.endsWith(".txt") ? "txt" : name);
            return answer;
        };
        log_window->show_warning = [&](const QString& title, const QString& text) {
            warnings << title + "|" + text;
        };

        QTest::mouseClick(log_window->save_button, Qt::LeftButton); // cancelled
        QCOMPARE(asked, QStringList{"ログを保存|/where/the/documents/were|owned|txt"});

        const auto target = scratch() / platform::from_utf8("保存先 フォルダ") /
                            platform::from_utf8("前回 ログ.txt");
        std::filesystem::create_directories(target.parent_path());
        answer = qt(target);
        QTest::mouseClick(log_window->save_button, Qt::LeftButton);
        QVERIFY(warnings.isEmpty());
        const std::string expected = "(1/1): 報告書 ①.docx\n"
                                     "  -> 画像変換失敗: image3.emf (理由)\n" +
                                     completion_line.toStdString() + "\n\n";
        QCOMPARE(log_window->log().toStdString(), expected);
        QCOMPARE(test::read_bytes(target), test::with_text_file_line_ends(expected));
        QCOMPARE(w->chooser_folder().start(), qt_folder(target.parent_path()));

        answer = qt(scratch() / "no such folder" / "log.txt");
        QTest::mouseClick(log_window->save_button, Qt::LeftButton);
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings[0].startsWith("ログを保存|ログを保存できませんでした: "),
                 qPrintable(warnings[0]));
        QVERIFY(!std::filesystem::exists(scratch() / "no such folder"));
    }

    // "ログを保存..." adds ".txt" to a name typed without an extension; one with an extension
    // keeps it.
    void savingTheLogAddsTxtToABareName()
    {
        auto* w = open_window();
        post({RunMessage::state(RunState::start), RunMessage::log("(1/1): a.docx"),
              RunMessage::state(RunState::finished)});
        w->show_last_log_action()->trigger();
        app::LastRunLogWindow* log_window = w->last_run_log_window();
        QVERIFY(log_window);
        const auto folder = scratch() / platform::from_utf8("保存先");
        std::filesystem::create_directories(folder);
        QString answer;
        log_window->choose_save_file = [&](QWidget*, const QString&, const QString&,
                                           const QString&) { return answer; };
        log_window->show_warning = [](const QString& title, const QString& text) {
            QFAIL(qPrintable(title + ": " + text));
        };
        for (const auto& [typed, written] : {std::pair{"名前だけ", "名前だけ.txt"},
                                             {"記録.log", "記録.log"},
                                             {".隠し", ".隠し.txt"},
                                             {"版1.2.txt", "版1.2.txt"},
                                             {"末尾.", "末尾."}}) {
            answer = qt(folder / platform::from_utf8(typed));
            QTest::mouseClick(log_window->save_button, Qt::LeftButton);
            QVERIFY2(std::filesystem::exists(folder / platform::from_utf8(written)), typed);
            if (std::string(typed) != written)
                QVERIFY2(!std::filesystem::exists(folder / platform::from_utf8(typed)), typed);
        }
    }

    // Ctrl+O and Ctrl+Shift+O open the choosers as the buttons do, and only when the buttons
    // work; Ctrl+Q closes as "終了" does.
    void shortcuts_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("opened");
        const int ctrl = int(Qt::ControlModifier);
        const int ctrl_shift = int(Qt::ControlModifier | Qt::ShiftModifier);
        const QString documents = widgets::ChooserFolder::documents_folder();
        QTest::newRow("Ctrl+O") << int(Qt::Key_O) << ctrl << false
                                << "処理するファイルを選択|" + documents;
        QTest::newRow("Ctrl+Shift+O")
            << int(Qt::Key_O) << ctrl_shift << false << "処理するフォルダを選択|" + documents;
        QTest::newRow("Ctrl+O during a run") << int(Qt::Key_O) << ctrl << true << "";
        QTest::newRow("Ctrl+Shift+O during a run") << int(Qt::Key_O) << ctrl_shift << true << "";
        QTest::newRow("O alone") << int(Qt::Key_O) << 0 << false << "";
        // The buttons' access keys, "ファイルを選択(&O)" and "フォルダを選択(&D)".
        const int alt = int(Qt::AltModifier);
        QTest::newRow("Alt+O") << int(Qt::Key_O) << alt << false
                               << "処理するファイルを選択|" + documents;
        QTest::newRow("Alt+D") << int(Qt::Key_D) << alt << false
                               << "処理するフォルダを選択|" + documents;
        QTest::newRow("Alt+O during a run") << int(Qt::Key_O) << alt << true << "";
        QTest::newRow("Alt+D during a run") << int(Qt::Key_D) << alt << true << "";
    }

    void shortcuts()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, running);
        QFETCH(QString, opened);
        auto* w = open_window();
        QVERIFY(activate_root());
        if (running) {
            w->show_log_view();
            post({RunMessage::state(RunState::start)});
        }
        QTest::keyClick(root_.data(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // A button's shortcut clicks it after its pressed look has shown; a shortcut that must
        // click nothing can only be waited out.
        if (opened.isEmpty()) {
            QTest::qWait(300);
            QCOMPARE(chooser_calls_, QStringList());
        } else {
            QTRY_COMPARE(chooser_calls_, QStringList{opened});
        }
    }

    void ctrlQClosesAsExitDoes()
    {
        open_window();
        QVERIFY(activate_root());
        QTest::keyClick(root_.data(), Qt::Key_Q, Qt::ControlModifier);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(root_.isNull());
        QVERIFY(std::filesystem::exists(scratch() / "Pixelsieve" / "settings.json"));
        window_ = nullptr;
    }

    // Every button of the window and the status line explain themselves; the chooser buttons
    // name their shortcuts.
    void tooltips()
    {
        auto* w = open_window();
        for (QWidget* widget : std::initializer_list<QWidget*>{
                 w->select_files_button(), w->select_folder_button(), w->open_folder_button(),
                 w->cancel_button(), w->status_label()})
            QVERIFY2(!widget->toolTip().isEmpty(), qPrintable(widget->objectName()));
        QVERIFY(w->select_files_button()->toolTip().contains("Ctrl+O"));
        QVERIFY(w->select_folder_button()->toolTip().contains("Ctrl+Shift+O"));
        QCOMPARE(accessible(w->select_files_button())->text(QAccessible::Name),
                 QString("ファイルを選択"));
    }

    // The bottom bar's buttons and the chooser buttons show their access keys after their
    // labels; screen readers read the labels, and the parts without a text of their own have
    // names.
    void accessKeysAndNames()
    {
        auto* w = open_window();
        const std::pair<QPushButton*, const char*> buttons[] = {
            {w->select_files_button(), "ファイルを選択(&O)"},
            {w->select_folder_button(), "フォルダを選択(&D)"},
            {w->open_folder_button(), "出力先を開く(&E)"},
            {w->cancel_button(), "キャンセル(&C)"}};
        for (auto [button, text] : buttons)
            QCOMPARE(button->text(), QString(text));
        QCOMPARE(accessible(w->open_folder_button())->text(QAccessible::Name),
                 QString("出力先を開く"));
        QCOMPARE(accessible(w->progress_bar())->text(QAccessible::Name), QString("処理の進捗"));
        QCOMPARE(accessible(w->log_text())->text(QAccessible::Name), QString("処理ログ"));
        // The bottom bar's access keys work while their buttons do.
        w->show_log_view();
        post({RunMessage::state(RunState::start)});
        w->set_run_in_progress(true);
        QVERIFY(activate_root());
        QTest::keyClick(root_.data(), Qt::Key_C, Qt::AltModifier);
        QTRY_VERIFY(w->cancel_requested()->is_set());
        with_settings_dialog([](settings::SettingsWindow* dialog) {
            QCOMPARE(accessible(dialog->custom_path_entry)->text(QAccessible::Name),
                     QString("保存先フォルダ"));
        });
    }

    // A drag of files over the window highlights the drop area in either theme; leaving or
    // dropping draws it as before. A drag the window would refuse, or one during a run, shows
    // nothing.
    void dragHighlight_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("end");
        for (const char* theme : {"dark", "light"})
            for (const char* end : {"leave", "drop"})
                QTest::addRow("%s, %s", theme, end) << theme << end;
    }

    void dragHighlight()
    {
        QFETCH(QString, theme);
        QFETCH(QString, end);
        auto* w = open_window();
        w->theme_var()->set(theme.toStdString());
        w->toggle_theme();
        QCoreApplication::sendPostedEvents();
        const QImage before = w->main_content()->grab().toImage();
        const QColor highlight = w->main_content()->palette().color(QPalette::Highlight);
        const QPoint corner(10, 10); // inside the border, outside the views' controls

        send_drag_enter({QUrl::fromLocalFile(qt(scratch()))});
        QVERIFY(w->main_content()->highlighted());
        const QImage during = w->main_content()->grab().toImage();
        QVERIFY(during != before);
        QVERIFY(distance(during.pixelColor(corner), highlight) <
                distance(before.pixelColor(corner), highlight));

        if (end == "leave") {
            QDragLeaveEvent leave;
            QApplication::sendEvent(root_.data(), &leave);
        } else {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(qt(scratch() / "nothing here.docx"))});
            QDropEvent drop(QPointF(350, 200), Qt::CopyAction, &data, Qt::LeftButton,
                            Qt::NoModifier);
            QApplication::sendEvent(root_.data(), &drop);
        }
        QVERIFY(!w->main_content()->highlighted());
        QCOMPARE(w->main_content()->grab().toImage(), before);

        send_drag_enter({QUrl("https://example.com/a.docx")});
        QVERIFY(!w->main_content()->highlighted());
        QDragLeaveEvent leave;
        QApplication::sendEvent(root_.data(), &leave);

        w->set_run_in_progress(true);
        send_drag_enter({QUrl::fromLocalFile(qt(scratch()))});
        QVERIFY(!w->main_content()->highlighted());
        QApplication::sendEvent(root_.data(), &leave);
        w->set_run_in_progress(false);
    }

    // Qt's own chooser speaks Japanese once its texts are loaded.
    void qtsOwnTextsAreJapanese()
    {
        const bool loaded = app::install_qt_translations();
#ifdef _WIN32
        if (!loaded)
            QSKIP("Qt's translations are not in the Windows package: its native choosers are used");
#endif
        QVERIFY2(loaded, "qtbase_ja.qm (qt6-translations-l10n) missing");
        for (const char* text : {"Look in:", "&Choose", "Directory:", "File &name:"})
            QVERIFY2(QCoreApplication::translate("QFileDialog", text) != QString(text), text);
        QFileDialog chooser(nullptr, "処理するフォルダを選択");
        chooser.setOption(QFileDialog::DontUseNativeDialog);
        chooser.setFileMode(QFileDialog::Directory);
        const QStringList english{"Look in:", "Directory:", "Choose",      "&Choose",
                                  "Cancel",   "&Cancel",    "File &name:", "Files of type:"};
        int texts = 0;
        for (QLabel* label : chooser.findChildren<QLabel*>()) {
            texts += !label->text().isEmpty();
            QVERIFY2(!english.contains(label->text()), qPrintable(label->text()));
        }
        for (QPushButton* button : chooser.findChildren<QPushButton*>()) {
            texts += !button->text().isEmpty();
            QVERIFY2(!english.contains(button->text()), qPrintable(button->text()));
        }
        QVERIFY(texts >= 4);
    }

    // Each chooser opens in the folder that the last choice of this session used, the first in
    // the Documents folder (not the working directory); the settings dialog's opens in the
    // output folder set. A cancelled chooser changes nothing.
    void choosersOpenWhereTheLastOneWasLeft()
    {
        const auto first = scratch() / platform::from_utf8("一つ目 フォルダ");
        const auto second = scratch() / platform::from_utf8("二つ目");
        std::filesystem::create_directories(first);
        std::filesystem::create_directories(second);
        QStringList files;
        QString folder;
        auto* w = open_window([&] { return files; }, [&] { return folder; });

        w->select_folder(); // cancelled
        files = {qt(first / "a.txt"), qt(first / "b.txt")};
        w->select_files();
        w->select_files();
        folder = qt(second);
        w->select_folder();
        files.clear();
        w->select_files(); // cancelled
        w->select_files();
        QStringList settings_start;
        with_settings_dialog([&](settings::SettingsWindow* dialog) {
            dialog->choose_folder = [&](QWidget*, const QString&, const QString& start) {
                settings_start << start;
                return qt(first);
            };
            dialog->select_custom_output_folder();
            dialog->select_custom_output_folder();
        });
        const QString documents = widgets::ChooserFolder::documents_folder();
        QCOMPARE(chooser_calls_, (QStringList{"処理するフォルダを選択|" + documents,
                                              "処理するファイルを選択|" + documents,
                                              "処理するファイルを選択|" + qt_folder(first),
                                              "処理するフォルダを選択|" + qt_folder(first),
                                              "処理するファイルを選択|" + qt_folder(second),
                                              "処理するファイルを選択|" + qt_folder(second)}));
        QCOMPARE(settings_start, (QStringList{documents, QDir::toNativeSeparators(qt(first))}));
        QCOMPARE(w->chooser_folder().start(), qt_folder(first));
    }

    // The custom folder's field, narrower than the path, shows its end (the folder's own name)
    // and the whole path as its tooltip, as it opens and after a folder was chosen.
    void customFolderFieldShowsTheEnd()
    {
        auto* w = open_window();
        const QString opening = "/home/利用者/とても長いフォルダの名前/さらに深い階層/出力先_前回";
        const QString chosen = "/srv/共有/部署の資料/二〇二六年/抽出した画像_今回";
        w->custom_output_path()->set(opening.toStdString());
        with_settings_dialog([&](settings::SettingsWindow* dialog) {
            dialog->findChild<QTabWidget*>()->setCurrentIndex(1);
            QLineEdit* entry = dialog->custom_path_entry;
            // Once the tab is laid out, the field's end (the folder's own name) is in view.
            const auto end_in_view = [entry](const QString& path) {
                const QRect cursor = entry->inputMethodQuery(Qt::ImCursorRectangle).toRect();
                return cursor.left() > entry->width() / 2 &&
                       entry->rect().contains(cursor.center()) &&
                       cursor.left() -
                               entry->fontMetrics().horizontalAdvance(path.section('/', -1)) >
                           0;
            };
            QTRY_VERIFY(end_in_view(opening));
            for (const QString& path : {opening, chosen}) {
                if (path == chosen) {
                    dialog->choose_folder = [&](QWidget*, const QString&, const QString&) {
                        return chosen;
                    };
                    dialog->select_custom_output_folder();
                    QTRY_VERIFY(end_in_view(chosen));
                }
                // Shown with Windows' separators there.
                QCOMPARE(entry->text(), QDir::toNativeSeparators(path));
                QCOMPARE(entry->toolTip(), QDir::toNativeSeparators(path));
                QVERIFY2(entry->fontMetrics().horizontalAdvance(path) > entry->width(),
                         qPrintable(QString("the path fits in %1 px: the test shows nothing")
                                        .arg(entry->width())));
                // The text's end is where the cursor is drawn: at the field's right end.
                const QRect cursor = entry->inputMethodQuery(Qt::ImCursorRectangle).toRect();
                QVERIFY2(cursor.left() > entry->width() / 2,
                         qPrintable(
                             QString("cursor at %1 of %2").arg(cursor.left()).arg(entry->width())));
                QVERIFY(entry->rect().contains(cursor.center()));
                // The folder's own name is in view whole, from its first character.
                const QString name = path.section('/', -1);
                QVERIFY2(cursor.left() - entry->fontMetrics().horizontalAdvance(name) > 0,
                         qPrintable(QString("%1 px wide").arg(entry->width())));
            }
        });
    }
};

PIXELSIEVE_QTEST_MAIN(WindowUseTest)
#include "WindowUseTest.moc"
