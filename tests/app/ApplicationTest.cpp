// The main window: views, status line, theme and fonts, settings file at start and close, and the
// reactions of the message pump.

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRawFont>
#include <QScreen>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include "app/Application.h"
#include "app/LicenceWindow.h"
#include "app/ProgressBar.h"
#include "app/RootWindow.h"
#include "app/RunDisplay.h"
#include "app/StartUp.h"
#include "platform/Fonts.h"
#include "platform/ThreadGroup.h"
#include "platform/Utf8Path.h"
#include "run/ProcessingThread.h"
#include "run/RunMessage.h"
#include "settings/GeometryText.h"
#include "tests/app/WindowSuite.h"
#include "tests/settings/ScopedEnv.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/PdfBuilder.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipBuilder.h"
#include "widgets/Theme.h"

using namespace pixelsieve;
using run::RunMessage;
using run::RunState;

namespace {

// Decodes the bytes as UTF-8, which is what QString::fromStdString assumes, so Japanese paths and
// saved texts compare as characters and not as bytes.
QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// Catches what the window writes to standard output.
class CapturedStdout {
  public:
    // `rdbuf(new)` installs the new buffer and returns the previous one, so one expression both
    // redirects std::cout and remembers what to put back.
    CapturedStdout() : old_(std::cout.rdbuf(buffer_.rdbuf())) {}
    // The body of a destructor runs before the members are destroyed, so std::cout has its old
    // buffer back before `buffer_` goes away.
    ~CapturedStdout() { std::cout.rdbuf(old_); }
    std::string text() const { return buffer_.str(); }

  private:
    // Must stay declared before `old_`: members are initialised in declaration order, and the
    // initialiser of `old_` already uses this buffer.
    std::ostringstream buffer_;
    std::streambuf* old_;
};

} // namespace

// Takes the place of the desktop when the window opens a folder: registered with QDesktopServices,
// it records the URLs in order of arrival and nothing is really opened. Q_OBJECT is needed because
// the handler is found through the meta-object.
class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> opened;
  public slots:
    // Looked up at run time by the string "open" given to setUrlHandler, so it must remain a slot
    // with this name and a single QUrl argument; a rename here alone would still compile.
    void open(const QUrl& url) { opened.append(url); }
};

// The private slots are the tests, and Qt Test runs them in declaration order; a slot ending in
// `_data` supplies the rows for the test it is named after. Before a test or row `init` gives a
// fresh application data folder, and `cleanup` closes what is left. The helpers sit in the plain
// private section so that they are not run as tests. They work on the inherited `window_`, `root_`
// and `appdata_`, so a window must be open before `post`, `log` or the state checks are called.
class ApplicationTest : public test::WindowSuite {
    Q_OBJECT

  private:
    // The path goes through from_utf8 because a std::filesystem::path built straight from a narrow
    // string is read in the ANSI code page on Windows.
    std::filesystem::path settings_folder() const
    {
        return platform::from_utf8(appdata_->path().toStdString()) / "Pixelsieve";
    }
    std::filesystem::path settings_file() const { return settings_folder() / "settings.json"; }

    // Call it before open_window, because the settings are read while the window is being made. A
    // failing QVERIFY returns from this helper only: the test is marked failed, but its caller
    // runs on.
    void write_settings(const std::string& content)
    {
        std::filesystem::create_directories(settings_folder());
        QVERIFY(test::write_bytes(settings_file(), content));
    }

    app::Application* open_window() { return new_window(); }

    // Closes through the window's close request and lets the deferred delete happen.
    void close_window()
    {
        // Goes through the close request, and not through `delete`, because the settings file is
        // written on that path.
        root_->close();
        // A test slot runs outside an event loop, where an ordinary processEvents need not carry
        // out deleteLater; naming DeferredDelete forces it. The null receiver means objects of all
        // kinds, so the root window is gone when this returns.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // `root_` turns null by itself when the window dies, but this pointer has to be cleared by
        // hand. A `w` that a test got from open_window is stale from here on as well.
        window_ = nullptr;
    }

    // Queues the whole list first and then makes one pass, so a test sees the state after a burst
    // and not after its single messages. To look in between, post them one at a time, as
    // theBarMovesWithinLongDocuments does.
    void post(std::initializer_list<RunMessage> messages)
    {
        for (const auto& message : messages)
            window_->message_queue()->put(message);
        // Called directly and not left to the pump timer, so the effects are there when `post`
        // returns and the tests need no waiting.
        window_->process_message_queue();
    }

    // A logged line reads back with its line end: logging "残る行" gives "残る行\n".
    std::string log() const { return window_->log_text()->toPlainText().toStdString(); }

    // The button that opens the output folder is left out on purpose: it depends on whether a run
    // has named a folder, not on whether one is going on.
    bool idle_buttons() const
    {
        return window_->select_files_button()->isEnabled() &&
               window_->select_folder_button()->isEnabled() &&
               !window_->cancel_button()->isEnabled();
    }

    bool welcome_shown() const
    {
        return window_->views()->currentWidget() == window_->welcome_frame();
    }

  private slots:
    // Runs once, ahead of all tests, so the program's fonts are in place before the first window
    // is made.
    void initTestCase() { use_program_fonts(); }

    // Runs again for every data row too, so no row sees a settings file left by the one before it.
    void init() { use_fresh_appdata(); }

    // Closing belongs here and not at the end of the tests, because a failing QVERIFY or QCOMPARE
    // returns from the test at once and would skip it.
    void cleanup() { close_everything(); }

    void firstStartShowsTheDefaultsAndWritesNoFileYet()
    {
        auto* w = open_window();
        QVERIFY(std::filesystem::is_directory(settings_folder()));
        // Starting creates the folder only; the file first appears when the window closes.
        QVERIFY(!std::filesystem::exists(settings_file()));
        // The title relies on the joining of neighbouring literals, so PIXELSIEVE_VERSION must be
        // a string literal.
        QCOMPARE(root_->windowTitle(), QString("Pixelsieve v" PIXELSIEVE_VERSION));
        QVERIFY(welcome_shown());
        QVERIFY(w->log_text()->toPlainText().isEmpty());
        QVERIFY(w->log_text()->isReadOnly());
        QVERIFY(idle_buttons());
        QVERIFY(!w->open_folder_button()->isEnabled());
        QCOMPARE(w->progress_percent(), 0.0);
        QCOMPARE(w->status_label()->text(),
                 QString("対象: Office, PDF, AI, その他の文書  |  出力: 元のファイルと同じ場所  |  "
                         "変換: None"));
        QCOMPARE(widgets::applied_theme_variant(), widgets::ThemeVariant::dark);
        QVERIFY(w->dark_mode_action()->isChecked());
        QVERIFY(!w->light_mode_action()->isChecked());
        // An empty optional says that no geometry was saved, which is different from a saved but
        // empty text.
        QVERIFY(!w->initial_geometry());
    }

    // The column names and types must match the QFETCH calls in statusLine exactly; a mismatch
    // shows up only when the test runs.
    void statusLine_data()
    {
        QTest::addColumn<bool>("office");
        QTest::addColumn<bool>("pdf");
        QTest::addColumn<bool>("ai");
        QTest::addColumn<bool>("more");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("expected");
        QTest::newRow("all kinds") << true << true << true << true << "alongside"
                                   << "None"
                                   << "対象: Office, PDF, AI, その他の文書  |  出力: "
                                      "元のファイルと同じ場所  |  変換: None";
        QTest::newRow("other documents only")
            << false << false << false << true << "alongside"
            << "None"
            << "対象: その他の文書  |  出力: 元のファイルと同じ場所  |  変換: None";
        QTest::newRow("the three")
            << true << true << true << false << "alongside"
            << "None"
            << "対象: Office, PDF, AI  |  出力: 元のファイルと同じ場所  |  変換: None";
        // With the four kinds off the line says なし, so the part after 対象: is never blank.
        QTest::newRow("no kind") << false << false << false << false << "alongside"
                                 << "JPEG"
                                 << "対象: なし  |  出力: 元のファイルと同じ場所  |  変換: JPEG";
        QTest::newRow("pdf and ai") << false << true << true << false << "custom"
                                    << "PNG"
                                    << "対象: PDF, AI  |  出力: 指定フォルダ  |  変換: PNG";
        QTest::newRow("office only") << true << false << false << false << "custom"
                                     << "None"
                                     << "対象: Office  |  出力: 指定フォルダ  |  変換: None";
        // Anything but "alongside" is shown as 指定フォルダ, and the format's text is shown as it
        // stands, known or not: "elsewhere" and "GIF" give 出力: 指定フォルダ and 変換: GIF.
        QTest::newRow("unknown option and format")
            << true << false << true << false << "elsewhere"
            << "GIF"
            << "対象: Office, AI  |  出力: 指定フォルダ  |  変換: GIF";
    }

    void statusLine()
    {
        QFETCH(bool, office);
        QFETCH(bool, pdf);
        QFETCH(bool, ai);
        QFETCH(bool, more);
        QFETCH(QString, output);
        QFETCH(QString, format);
        QFETCH(QString, expected);
        auto* w = open_window();
        w->target_office()->set(office);
        w->target_pdf()->set(pdf);
        w->target_ai()->set(ai);
        w->target_more()->set(more);
        w->output_option()->set(output.toStdString());
        w->conversion_format()->set(format.toStdString());
        w->custom_output_path()->set(
            std::string()); // "custom" without a folder still says 指定フォルダ
        // Asks for the refresh explicitly, so the check holds whether or not setting a value
        // redraws the line by itself.
        w->update_status_display();
        QCOMPARE(w->status_label()->text(), expected);
    }

    // `reports` says whether loading prints a failure line. The other columns give what is in
    // force afterwards, because a file that fails may still have changed some settings before the
    // failure.
    void loadAppliesTheFileOrReports_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("reports");
        QTest::addColumn<bool>("light");
        QTest::addColumn<QString>("geometry");
        QTest::addColumn<QString>("status");
        const QString defaults =
            "対象: Office, PDF, AI, その他の文書  |  出力: 元のファイルと同じ場所  |  変換: None";
        QTest::newRow("only theme light")
            << QByteArray(R"({"theme": "light"})") << false << true << QString() << defaults;
        // A byte-order mark makes the whole file unreadable, so the light theme in it is not
        // taken. The literal is correct as written: "{" is no hex digit, so the escape \xBF ends
        // before it.
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{\"theme\": \"light\"}") << true
                                         << false << QString() << defaults;
        // Well-formed JSON, but not an object, so it is reported like a broken file and the
        // defaults stay.
        QTest::newRow("array") << QByteArray(R"(["light"])") << true << false << QString()
                               << defaults;
        // Shows a load that stops half way. The geometry and `target_office` = false are kept,
        // `target_pdf` fails on "abc" and stays on, so the status line names PDF, AI and the other
        // documents. The window stays dark although the file says light.
        QTest::newRow("abc for target_pdf")
            << QByteArray(R"({"window_geometry": "640x480+5+6", "theme": "light",
                             "target_office": false, "target_pdf": "abc"})")
            << true << false << QString("640x480+5+6")
            << QString(
                   "対象: PDF, AI, その他の文書  |  出力: 元のファイルと同じ場所  |  変換: None");
        // An unknown theme is no failure: nothing is printed, dark is shown, and the other
        // settings of the file still count, here PNG.
        QTest::newRow("unknown theme shows dark")
            << QByteArray(R"({"theme": "sepia", "conversion_format": "PNG"})") << false << false
            << QString()
            << QString("対象: Office, PDF, AI, その他の文書  |  出力: 元のファイルと同じ場所  |  "
                       "変換: PNG");
    }

    void loadAppliesTheFileOrReports()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, reports);
        QFETCH(bool, light);
        QFETCH(QString, geometry);
        QFETCH(QString, status);
        write_settings(content.toStdString());
        // Has to start before the window is made, as the failure line is printed during loading.
        CapturedStdout out;
        auto* w = open_window();
        const std::string printed = out.text();
        // `rfind(text, 0) == 0` is a starts-with test: the search may begin at position 0 only, so
        // a match further in does not count.
        QCOMPARE(printed.rfind("設定の読み込みに失敗しました: ", 0) == 0, reports);
        // Exactly one line end means one report per load, with an error text that does not spread
        // over several lines.
        if (reports)
            QCOMPARE(std::count(printed.begin(), printed.end(), '\n'), 1);
        else
            QCOMPARE(printed, std::string());
        QCOMPARE(widgets::applied_theme_variant(),
                 light ? widgets::ThemeVariant::light : widgets::ThemeVariant::dark);
        QCOMPARE(w->light_mode_action()->isChecked(), light);
        // A missing geometry is turned into a null QString, which equals the QString() that the
        // rows without one hold.
        QCOMPARE(w->initial_geometry() ? qs(*w->initial_geometry()) : QString(), geometry);
        QCOMPARE(w->status_label()->text(), status);
    }

    void closingWritesTheFileWithTheWindowsGeometry()
    {
        // "colour" is a key the program doesn't know; it is absent from the expected text below,
        // so closing drops unknown keys and does not carry them over.
        write_settings(R"({"colour": "red", "theme": "dark"})");
        open_window();
        root_->resize(640, 420);
        // QWidget::move places the corner of the frame. A negative offset keeps the "+" separator
        // in front of its sign, so x = -8 is saved as "+-8".
        root_->move(-8, 30);
        close_window();
        QVERIFY(root_.isNull());
        const std::string text = test::read_bytes(settings_file());
        // Pins the file byte by byte: the order of the keys, four spaces of indent, and no line
        // end after the closing brace. A new setting has to be added here at the place where it is
        // written.
        const std::string expected = "{\n"
                                     "    \"window_geometry\": \"640x420+-8+30\",\n"
                                     "    \"theme\": \"dark\",\n"
                                     "    \"target_office\": true,\n"
                                     "    \"target_pdf\": true,\n"
                                     "    \"target_ai\": true,\n"
                                     "    \"target_more\": true,\n"
                                     "    \"output_option\": \"alongside\",\n"
                                     "    \"custom_output_path\": \"\",\n"
                                     "    \"recursive_search\": false,\n"
                                     "    \"conversion_format\": \"None\",\n"
                                     "    \"pdf_keep_transparency\": false,\n"
                                     "    \"skip_duplicates\": false,\n"
                                     "    \"write_manifest\": false\n"
                                     "}";
        // read_bytes gives the raw bytes, so the expected text must first get the line ends that a
        // text file has on this platform.
        QCOMPARE(text, test::with_text_file_line_ends(expected));
    }

    // The picture settings: off in a file of an earlier version, read as the other booleans.
    void pictureSettingsLoad_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("skip");
        QTest::addColumn<bool>("manifest");
        // Keys missing from the file leave both settings off, and that is not reported.
        QTest::newRow("earlier version")
            << QByteArray(R"({"conversion_format": "PNG"})") << false << false;
        // Booleans are read leniently: the word "yes" and the number 1 both count as true, without
        // a report. Compare "abc" for `target_pdf` in loadAppliesTheFileOrReports_data, which
        // fails.
        QTest::newRow("words and numbers")
            << QByteArray(R"({"skip_duplicates": "yes", "write_manifest": 1})") << true << true;
        QTest::newRow("one of them") << QByteArray(R"({"write_manifest": true})") << false << true;
    }

    void pictureSettingsLoad()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, skip);
        QFETCH(bool, manifest);
        write_settings(content.toStdString());
        CapturedStdout out;
        auto* w = open_window();
        QCOMPARE(out.text(), std::string());
        QCOMPARE(w->skip_duplicates()->boolean(), skip);
        QCOMPARE(w->write_manifest()->boolean(), manifest);
    }

    void saveThenLoadGivesBackEverySetting()
    {
        auto* w = open_window();
        w->target_pdf()->set(false);
        w->output_option()->set(std::string("custom"));
        // Holds a space, Japanese text and one backslash (written twice for C++), which JSON must
        // escape on saving and restore on loading.
        w->custom_output_path()->set(std::string("/srv/出力 先\\画像"));
        w->recursive_search()->set(true);
        w->conversion_format()->set(std::string("PNG"));
        w->pdf_keep_transparency()->set(true);
        w->skip_duplicates()->set(true);
        w->write_manifest()->set(true);
        // Goes through the menu entry and not through the setting, so it also checks that choosing
        // a theme updates the value that is saved.
        w->light_mode_action()->trigger();
        root_->resize(820, 610);
        root_->move(33, 44);
        close_window();

        // A second window reads the file that the first one wrote. `w` must be assigned anew,
        // because the old window was destroyed by close_window.
        w = open_window();
        QCOMPARE(w->target_office()->boolean(), true);
        QCOMPARE(w->target_pdf()->boolean(), false);
        QCOMPARE(w->output_option()->text(), std::string("custom"));
        QCOMPARE(w->custom_output_path()->text(), std::string("/srv/出力 先\\画像"));
        QCOMPARE(w->recursive_search()->boolean(), true);
        QCOMPARE(w->conversion_format()->text(), std::string("PNG"));
        QCOMPARE(w->pdf_keep_transparency()->boolean(), true);
        QCOMPARE(w->skip_duplicates()->boolean(), true);
        QCOMPARE(w->write_manifest()->boolean(), true);
        QCOMPARE(w->theme_var()->text(), std::string("light"));
        // Compared as an optional, so a geometry that was not loaded fails the check and is not
        // mistaken for an empty one. The text joins the size 820x610 and the position 33, 44 set
        // above.
        QCOMPARE(w->initial_geometry(), std::optional<std::string>("820x610+33+44"));
    }

    // Starts the window as the program does (its saved geometry, shown, framed), then quits it;
    // the geometry the next start will read.
    std::string start_and_quit()
    {
        auto* w = open_window();
        app::show_main_window(nullptr, *w);
        // QVERIFY can't be used here, since it expands to a bare `return` and this function
        // returns a string. The text "not exposed" fails the caller's comparison and names the
        // reason.
        if (!QTest::qWaitForWindowExposed(root_.data()))
            return "not exposed";
        // Handles the events that showing the window has queued, so the geometry is settled before
        // it is saved.
        QCoreApplication::processEvents();
        close_window();
        // Cuts the value out without a JSON parser: `section` with the key keeps what follows it,
        // 640x420+120+90", and so on, and the second `section` keeps what stands before the next
        // quote, 640x420+120+90. If the key is missing the result is empty.
        return std::string(qs(test::read_bytes(settings_file()))
                               .section("\"window_geometry\": \"", 1)
                               .section('"', 0, 0)
                               .toUtf8());
    }

    // The frame's corner is what is saved, so it is what a start must restore: restoring it as
    // the inside's corner moved the window by its title bar on every start.
    void tenStartsAndQuitsEndWhereTheyBegan()
    {
        // Written once only: from the second cycle on, a start reads what the previous quit saved,
        // so even a shift of one pixel per start would show.
        write_settings(R"({"window_geometry": "640x420+120+90"})");
        for (int cycle = 1; cycle <= 10; ++cycle)
            QCOMPARE(start_and_quit(), std::string("640x420+120+90"));
    }

    void aGeometryOffEveryScreenComesBackWholeOnOne_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::newRow("right of and below every screen") << "700x500+5000+4000";
        // Negative offsets in the saved notation: "+-3000+-2000" is x = -3000, y = -2000.
        QTest::newRow("left of and above every screen") << "700x500+-3000+-2000";
        // Most of this window would be visible, but with y = -30 its title bar would be out of
        // reach, so being partly on a screen is not enough.
        QTest::newRow("title bar above the screen") << "600x400+50+-30";
        // Where the screen is smaller than 3000x2000, moving can't make the window fit; it has to
        // shrink too.
        QTest::newRow("larger than the screen (another scale)") << "3000x2000+100+100";
    }
    void aGeometryOffEveryScreenComesBackWholeOnOne()
    {
        QFETCH(QString, saved);
        write_settings("{\"window_geometry\": \"" + saved.toStdString() + "\"}");
        open_window();
        app::show_main_window(nullptr, *window_);
        QVERIFY(QTest::qWaitForWindowExposed(root_.data()));
        QCoreApplication::processEvents();
        // The frame includes the title bar and borders, and the available area leaves out such
        // things as a taskbar. Using the inner size or the whole screen would let a partly covered
        // window pass.
        const QRect frame = root_->frameGeometry();
        const QRect area = root_->screen()->availableGeometry();
        QVERIFY2(area.contains(frame), qPrintable(QString("%1,%2 %3x%4")
                                                      .arg(frame.x())
                                                      .arg(frame.y())
                                                      .arg(frame.width())
                                                      .arg(frame.height())));
    }

    void menuExitSavesAndDestroysLikeTheCloseButton()
    {
        open_window();
        QAction* exit = nullptr;
        // Looks one level below the menu bar, by the exact visible text. Each top-level entry must
        // therefore have a menu, and a changed label for 終了 makes the check after the loop fail.
        for (QAction* menu : root_->menuBar()->actions())
            for (QAction* entry : menu->menu()->actions())
                if (entry->text() == "終了")
                    exit = entry;
        QVERIFY(exit);
        exit->trigger();
        // The exit entry ends in the same deferred delete as closing, so the event must be
        // delivered here before `root_` can be null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(root_.isNull());
        QVERIFY(std::filesystem::exists(settings_file()));
    }

    // The four lines stay as they are; below them the licence, and a button that shows it
    // with the notices of what the program carries.
    void theAboutBoxKeepsItsTextAndShowsTheLicence()
    {
        auto* w = open_window();
        // Gets the box without running it; a modal exec would block the test before it could click
        // anything.
        QMessageBox* box = w->make_about_box();
        QCOMPARE(box->windowTitle(), QString("このアプリについて"));
        QCOMPARE(box->text(), QString("Pixelsieve v" PIXELSIEVE_VERSION
                                      "\n\n多形式対応の画像抽出アプリケーションです。\n"
                                      "Officeのベクター画像(EMF/WMF)の抽出にも対応しました。"));
        QVERIFY(box->informativeText().contains("GNU Affero General Public License"));
        QAbstractButton* licences = nullptr;
        for (QAbstractButton* button : box->buttons())
            if (button->text() == "ライセンス...")
                licences = button;
        QVERIFY(licences);
        box->show();
        licences->click();
        // The click closes the box and opens the licence window, possibly only after further
        // events, so both are waited for and not checked at once.
        QTRY_VERIFY(!box->isVisible());
        app::LicenceWindow* window = nullptr;
        QTRY_VERIFY((window = root_->findChild<app::LicenceWindow*>()) != nullptr);
        QCOMPARE(window->windowTitle(), QString("ライセンス"));
        const QString text = window->text_view->toPlainText();
        QVERIFY(text.contains("GNU AFFERO GENERAL PUBLIC LICENSE"));
        QVERIFY(text.contains("MuPDF"));
        QVERIFY(window->where_label->text().contains("ソースコード"));
        window->close();
    }

    void aFailedSaveReportsAndTheWindowStillCloses()
    {
        open_window();
        // A non-empty folder where the file belongs can't be replaced.
        std::filesystem::create_directories(settings_file() / "x");
        // Starts after the window was opened, so only what the save prints is caught.
        CapturedStdout out;
        close_window();
        // A failed save must not keep the window open, or a user with an unwritable settings file
        // could not leave the program.
        QVERIFY(root_.isNull());
        QVERIFY(out.text().rfind("設定の保存に失敗しました: ", 0) == 0);
    }

    void viewsSwitchAndTheWelcomeViewEmptiesTheLog()
    {
        auto* w = open_window();
        w->show_log_view();
        QCOMPARE(w->views()->currentWidget(), w->log_frame());
        w->log_message("一行目");
        // Going to the welcome view is what empties the log; going to the log view keeps it, as
        // the second half of the test shows with 残る行.
        w->show_welcome_view();
        QVERIFY(welcome_shown());
        QCOMPARE(log(), std::string());
        w->show_log_view();
        QCOMPARE(log(), std::string());
        w->log_message("残る行");
        w->show_log_view();
        QCOMPARE(log(), std::string("残る行\n"));
        QVERIFY(w->log_text()->isReadOnly());
    }

    void aBurstIsHandledInOnePassInOrder()
    {
        auto* w = open_window();
        w->show_log_view();
        const std::string folder = appdata_->path().toStdString() + "/報告書media";
        // Mixes log lines with other kinds of message on purpose: the three lines must come out in
        // their order although the progress and the folder stand between them.
        post({RunMessage::log("(1/2): 報告書.docx"), RunMessage::log("  -> 完了"),
              RunMessage::progress(42.5), RunMessage::enable_open_folder(folder),
              RunMessage::log("(2/2): b.pdf")});
        QVERIFY(w->message_queue()->empty());
        QCOMPARE(log(), std::string("(1/2): 報告書.docx\n  -> 完了\n(2/2): b.pdf\n"));
        QCOMPARE(w->progress_percent(), 42.5);
        QCOMPARE(w->last_output_path(), folder);
        // The folder was never created here: the message alone enables the button, and whether the
        // folder exists is looked at when it is opened.
        QVERIFY(w->open_folder_button()->isEnabled());
        // No finishing state has arrived, so the pump must go on looking for messages, ten times a
        // second.
        QVERIFY(w->run_display()->pump_timer()->isActive());
        QCOMPARE(w->run_display()->pump_timer()->interval(), 100);
    }

    // A PDF of many pages and an Office file of many entries move the bar while they are
    // read, forward only, and each document still ends exactly at its share.
    void theBarMovesWithinLongDocuments()
    {
        auto* w = open_window();
        const std::filesystem::path folder = platform::from_utf8(appdata_->path().toStdString());
        test::PdfBuilder pdf;
        // The page number goes into the picture's data, so the sixty pages hold different
        // pictures.
        for (int page = 0; page < 60; ++page)
            pdf.add_page_with({pdf.add_rgb_image(2, 2, 0, 0, static_cast<unsigned char>(page))});
        const std::vector<std::filesystem::path> files{folder / "長い.pdf", folder / "多い.docx"};
        QVERIFY(test::write_bytes(files[0], pdf.build()));
        std::vector<std::pair<std::string, std::string>> media;
        for (int i = 1; i <= 60; ++i)
            media.emplace_back("image" + std::to_string(i) + ".png", test::png_bytes(2, 2));
        std::string error;
        QVERIFY2(test::docx_with_media(media).write(files[1], &error), error.c_str());
        run::MessageQueue worker_queue;
        run::EventFlag cancel;
        // Called as a plain function on this thread, with its own queue: it returns when both
        // documents are done, and the messages are then all waiting to be replayed.
        run::processing_thread(files, run::OutputPlace::alongside, {},
                               engine::ConversionFormat::none, worker_queue, cancel);

        std::vector<double> bar;  // after each message
        std::vector<double> ends; // after each document's "progress"
        int within[2] = {0, 0};   // bar values strictly inside each document's share
        // Replays the messages one at a time through the window's queue, so that the bar can be
        // read after each of them.
        for (const RunMessage& message : worker_queue.drain()) {
            post({message});
            bar.push_back(w->progress_percent());
            // A ProgressMessage marks the end of a document, so `ends.size()` is also the index of
            // the document being read. With one end noted, the share runs from 50 to 100: a bar at
            // 62.5 counts for `within[1]`, one at exactly 50 counts for neither.
            if (message.as<run::ProgressMessage>())
                ends.push_back(bar.back());
            else if (ends.size() < 2 && bar.back() > ends.size() * 50.0 &&
                     bar.back() < (ends.size() + 1) * 50.0)
                ++within[ends.size()];
        }
        QVERIFY2(within[0] >= 10, std::to_string(within[0]).c_str());
        QVERIFY2(within[1] >= 10, std::to_string(within[1]).c_str());
        // is_sorted accepts equal neighbours, so a message that leaves the bar where it is passes;
        // a step back fails.
        QVERIFY(std::is_sorted(bar.begin(), bar.end()));
        // Two documents have 50 percent each, and the comparison is exact: movement within a
        // document must not shift its end.
        QCOMPARE(ends, (std::vector<double>{50.0, 100.0}));
    }

    void aFinishedRunReturnsToAnEmptyWelcomeView()
    {
        auto* w = open_window();
        // No worker is started in this test, so the flag that start_worker would raise is set by
        // hand.
        w->set_run_in_progress(true);
        w->show_log_view();
        post({RunMessage::state(RunState::start)});
        QVERIFY(!w->select_files_button()->isEnabled());
        QVERIFY(!w->select_folder_button()->isEnabled());
        QVERIFY(w->cancel_button()->isEnabled());
        QCOMPARE(w->views()->currentWidget(), w->log_frame());
        // The last lines and the finished state arrive in one pass. The state is handled last and
        // empties the log, so none of these lines remains.
        post({RunMessage::log("--- 1個の対象を処理します ---"), RunMessage::progress(100.0),
              RunMessage::log("--- すべての処理が完了しました ---\n"),
              RunMessage::state(RunState::finished)});
        QVERIFY(!w->run_in_progress());
        QVERIFY(welcome_shown());
        QCOMPARE(log(), std::string());
        QVERIFY(idle_buttons());
        // Finishing leaves the bar full; it is not put back to zero.
        QCOMPARE(w->progress_percent(), 100.0);
        QVERIFY(!w->open_folder_button()->isEnabled()); // no run gave a folder
    }

    void aCancelLeavesItsLineAndAnEmptyLineForTheNextRun()
    {
        auto* w = open_window();
        w->set_run_in_progress(true);
        w->show_log_view();
        // The cancelled state replaces the run's own log lines by a single note, so "(1/5):
        // a.docx" is gone afterwards.
        post({RunMessage::state(RunState::start), RunMessage::log("(1/5): a.docx"),
              RunMessage::progress(20.0), RunMessage::state(RunState::cancelled)});
        QVERIFY(!w->run_in_progress());
        QVERIFY(welcome_shown());
        QVERIFY(idle_buttons());
        // Two line ends: one closes the note, the other is the empty line that sets it apart from
        // the next run.
        QCOMPARE(log(), std::string("--- 処理がキャンセルされました ---\n\n"));
        QCOMPARE(w->progress_percent(), 20.0);
        w->show_log_view();
        post(
            {RunMessage::state(RunState::start), RunMessage::log("--- 1個の対象を処理します ---")});
        // A start does not empty the log, so the note on the cancelled run stays above the first
        // line of the new one.
        QCOMPARE(log(), std::string("--- 処理がキャンセルされました ---\n\n"
                                    "--- 1個の対象を処理します ---\n"));
    }

    void unknownKindsAndStatesChangeNothing()
    {
        auto* w = open_window();
        w->show_log_view();
        post({RunMessage::log("keep"), RunMessage::progress(12.0)});
        w->set_run_in_progress(true);
        // Kinds and states are types now: a message of another kind, or a state of another
        // name, cannot be made at all, and a pass over an empty queue keeps everything.
        static_assert(!std::is_constructible_v<RunMessage, std::string, std::string>);
        static_assert(!std::is_constructible_v<RunMessage, std::string, double>);
        static_assert(!std::is_constructible_v<run::StateMessage, std::string>);
        // Counts the kinds of message at compile time: adding a sixth stops the build here, which
        // is the reminder to decide what the window does with it.
        static_assert(std::variant_size_v<RunMessage::Content> == 5);
        post({});
        QCOMPARE(log(), std::string("keep\n"));
        QCOMPARE(w->progress_percent(), 12.0);
        QVERIFY(w->run_in_progress());
        // The run flag alone does not touch the buttons; they change with the start message, which
        // was not sent here. So a window with a run in progress can still show idle buttons.
        QVERIFY(idle_buttons());
        QVERIFY(!w->open_folder_button()->isEnabled());
        QCOMPARE(w->views()->currentWidget(), w->log_frame());
        QCOMPARE(w->last_output_path(), std::string());
    }

    void thePumpPicksUpMessagesFromAnotherThread()
    {
        auto* w = open_window();
        w->show_log_view();
        // The lambda copies the queue pointer on the main thread, so the worker touches the queue
        // and no widget.
        std::thread producer(
            [queue = w->message_queue()] { queue->put(RunMessage::log("from the worker")); });
        producer.join();
        // `post` is not used here, so nothing calls the pump directly: the waiting macro runs the
        // event loop, and the pump has to find the message by itself within five seconds.
        QTRY_COMPARE_WITH_TIMEOUT(log(), std::string("from the worker\n"), 5000);
    }

    void anEmptyRunEndsIdle()
    {
        auto* w = open_window();
        w->show_log_view();
        w->start_worker({});
        // Holds even if the worker has already finished, because the flag is lowered by the pump
        // on this thread, and no events have been handled since the start.
        QVERIFY(w->run_in_progress());
        // Waits for the thread only. Its last messages are still in the queue, so the run counts
        // as going on until the event loop below has handled them.
        run_workers_.join_all();
        QTRY_VERIFY_WITH_TIMEOUT(!w->run_in_progress(), 5000);
        QVERIFY(welcome_shown());
        QVERIFY(idle_buttons());
    }

    // Outside a run no timer fires; the next run's messages wake the pump again.
    void thePumpSleepsBetweenRunsAndRunsAgainOnTheNext()
    {
        auto* w = open_window();
        // The second round is the real check: the pump has gone to sleep after the first run and
        // must be woken by the next one.
        for (int run = 0; run < 2; ++run) {
            w->show_log_view();
            w->start_worker({});
            run_workers_.join_all();
            QTRY_VERIFY_WITH_TIMEOUT(!w->run_in_progress(), 5000);
            QTRY_VERIFY_WITH_TIMEOUT(!w->run_display()->pump_timer()->isActive(), 5000);
            QCoreApplication::processEvents();
            // Looked at again after handling pending events, in case one of them starts the timer
            // anew.
            QVERIFY(!w->run_display()->pump_timer()->isActive());
            QVERIFY(welcome_shown());
        }
        QVERIFY(w->message_queue()->empty());
    }

    void aRealRunOverCorpusDocumentsEndsIdleWithItsOutputFolder()
    {
        auto* w = open_window();
        const auto input = settings_folder().parent_path() / platform::from_utf8("入力 フォルダ");
        std::filesystem::create_directories(input);
        std::vector<std::filesystem::path> files;
        for (const char* name :
             {"office/crafted_日本語の資料 (コピー).docx", "pdf/cmyk-jpeg.pdf"}) {
            const auto source = test::corpus_path(name);
            // The run writes its output beside the source, so it gets copies in the temporary
            // folder and the shared corpus stays unchanged.
            const auto copy = input / source.filename();
            std::filesystem::copy_file(source, copy);
            files.push_back(copy);
        }
        w->show_log_view();
        w->start_worker(files);
        // The minute is an upper limit, not a delay: the macro goes on as soon as the flag drops.
        QTRY_VERIFY_WITH_TIMEOUT(!w->run_in_progress(), 60000);
        QVERIFY(welcome_shown());
        QCOMPARE(log(), std::string());
        QVERIFY(idle_buttons());
        QCOMPARE(w->progress_percent(), 100.0);
        QVERIFY(w->open_folder_button()->isEnabled());
        // The folder remembered is that of the last document. Its name is the file's name without
        // the extension plus "media", so cmyk-jpeg.pdf gives cmyk-jpegmedia.
        QCOMPARE(w->last_output_path(), platform::to_utf8(input / "cmyk-jpegmedia"));
        QVERIFY(!test::list_names(input / "cmyk-jpegmedia").empty());
        QVERIFY(!test::list_names(input / platform::from_utf8("crafted_日本語の資料 (コピー)media"))
                     .empty());
    }

    // The run takes "PDFの画像の透明部分を保つ" as it stands when it starts: a PDF logo with a soft
    // mask comes out as an RGBA PNG with it on, as RGB without.
    void aRunKeepsPdfTransparencyWhenTheSettingIsOn()
    {
        auto* w = open_window();
        const auto input = settings_folder().parent_path() / platform::from_utf8("透明 ロゴ");
        std::filesystem::create_directories(input);
        test::PdfBuilder pdf;
        // The lambda gives the bytes of one row. The mask has one byte per pixel, so 4 per row:
        // 0xFF, opaque, in rows 0 and 1, and 0, transparent, in rows 2 and 3. The RGB picture
        // below needs 4 x 3 = 12 bytes per row.
        const int mask = pdf.add_flate_image(4, 4, 8, "/ColorSpace /DeviceGray", [](int y) {
            return std::string(4, y < 2 ? '\xFF' : '\0');
        });
        // The picture refers to the mask by its object number, so the mask has to be added first.
        pdf.add_page_with({pdf.add_flate_image(
            4, 4, 8,
            "/Type /XObject /Subtype /Image /ColorSpace /DeviceRGB /SMask " + test::ref(mask),
            [](int) { return std::string(12, '\x40'); })});
        const auto document = input / "logo.pdf";
        QVERIFY(test::write_bytes(document, pdf.build()));
        // Both runs write to the same folder, so the second must replace the first one's file; if
        // it did not, the old RGBA picture would be read again and the check for RGB would fail.
        for (const bool keep : {true, false}) {
            w->pdf_keep_transparency()->set(keep);
            w->start_worker({document});
            QTRY_VERIFY_WITH_TIMEOUT(!w->run_in_progress(), 60000);
            const std::string png = test::read_bytes(input / "logomedia" / "img_1_1.png");
            // Guards the index used in the next line.
            QVERIFY(png.size() > 25);
            // Byte 25 follows from the layout of a PNG: 8 bytes of signature, 4 of chunk length, 4
            // of chunk type, 4 of width, 4 of height and 1 of bit depth come before it.
            QCOMPARE(int(png[25]), keep ? 6 : 2); // the PNG's colour type: RGBA or RGB
        }
    }

    // The two picture settings reach the run: equal pictures once, and the folder's manifest.
    void aRunWithThePictureSettingsWritesOnceAndListsEveryPicture()
    {
        auto* w = open_window();
        w->skip_duplicates()->set(true);
        w->write_manifest()->set(true);
        const auto input = settings_folder().parent_path() / platform::from_utf8("入力 フォルダ");
        std::filesystem::create_directories(input);
        const auto document = input / platform::from_utf8("同じ絵.docx");
        // The entries are plain words and not real pictures. What matters is that the first and
        // third have equal bytes under different names.
        QVERIFY(test::docx_with_media(
                    {{"image1.png", "same"}, {"image2.png", "other"}, {"image3.png", "same"}})
                    .write(document));
        w->show_log_view();
        w->start_worker({document});
        QTRY_VERIFY_WITH_TIMEOUT(!w->run_in_progress(), 60000);
        const auto folder = input / platform::from_utf8("同じ絵media");
        // image3.png is missing from the folder because its bytes equal those of image1.png, which
        // was written first and keeps its name.
        QCOMPARE(test::list_names(folder),
                 (std::vector<std::string>{"image1.png", "image2.png", "manifest.jsonl"}));
        const std::string manifest = test::read_bytes(folder / "manifest.jsonl");
        // Three lines for two written pictures: a skipped duplicate is still listed, with the name
        // of the file that holds its content.
        QCOMPARE(std::count(manifest.begin(), manifest.end(), '\n'), 3);
        QVERIFY(manifest.find(R"("duplicate_of":"image1.png")") != std::string::npos);
    }

    void cancelSetsTheFlagOnlyAndTwiceIsOnce()
    {
        auto* w = open_window();
        // Only the start message is sent and no worker runs, so nothing answers the request and
        // the flag can be looked at by itself.
        post({RunMessage::state(RunState::start)});
        w->request_cancel();
        w->request_cancel();
        QVERIFY(w->cancel_requested()->is_set());
        // Asking for a cancel leaves the buttons alone; they go back when the worker's cancelled
        // state arrives.
        QVERIFY(w->cancel_button()->isEnabled());
    }

    void openOutputFolderOpensOnlyAnExistingFolder()
    {
        UrlCatcher catcher;
        // Catches file URLs for the whole process, so it must be undone before `catcher` goes out
        // of scope.
        QDesktopServices::setUrlHandler("file", &catcher, "open");
        auto* w = open_window();
        w->open_last_output_folder(); // nothing yet
        const auto folder = settings_folder() / platform::from_utf8("第一 media");
        std::filesystem::create_directories(folder);
        post({RunMessage::enable_open_folder(platform::to_utf8(folder))});
        // The only one of the three calls that may open something: before it no folder was known,
        // and after it the folder is deleted although its path is still remembered.
        w->open_last_output_folder();
        std::filesystem::remove_all(folder);
        w->open_last_output_folder();
        // Comes before the comparisons, because a failing QCOMPARE returns at once and would leave
        // the handler pointing at a destroyed object.
        QDesktopServices::unsetUrlHandler("file");
        QCOMPARE(catcher.opened.size(), 1);
        // A file URL's path has "/" on every platform.
        QCOMPARE(catcher.opened.front().toLocalFile(),
                 QDir::fromNativeSeparators(qs(platform::to_utf8(folder))));
    }

    void aThemeSwitchKeepsMeiryoUi10()
    {
        auto* w = open_window();
        // Widgets made later (the settings dialog's) get the fonts as well.
        QCheckBox check("PDF (.pdf)");
        // Like the check box, it has no parent and is no part of the window, so it shows that the
        // fonts are set for the application and not for the window's own widgets.
        QRadioButton radio("元のファイルと同じ場所に保存");
        w->light_mode_action()->trigger();
        QCOMPARE(w->theme_var()->text(), std::string("light"));
        QCOMPARE(widgets::applied_theme_variant(), widgets::ThemeVariant::light);
        QVERIFY(w->light_mode_action()->isChecked());
        QVERIFY(!w->dark_mode_action()->isChecked());
        w->dark_mode_action()->trigger();
        QCOMPARE(widgets::applied_theme_variant(), widgets::ThemeVariant::dark);
        QVERIFY(w->dark_mode_action()->isChecked());
        w->dark_mode_action()->trigger(); // choosing the marked entry again keeps its mark
        QVERIFY(w->dark_mode_action()->isChecked());
        // Ends on the light theme after several switches, so the font checks below cover widgets
        // that were restyled more than once.
        w->light_mode_action()->trigger();

        const QList<QWidget*> themed = {w->select_files_button(),
                                        w->select_folder_button(),
                                        w->open_folder_button(),
                                        w->cancel_button(),
                                        w->status_label(),
                                        w->status_display_frame(),
                                        w->log_text(),
                                        &check,
                                        &radio};
        for (QWidget* widget : themed) {
            // `family()` is the family asked for, not the one found on the machine; whether the
            // font in use can draw the texts is the matter of japaneseTextHasGlyphs.
            QCOMPARE(widget->font().family(), QString("Meiryo UI"));
            QCOMPARE(widget->font().pointSize(), 10);
        }
        QVERIFY(widgets::has_accent_style(w->select_files_button()));
        QVERIFY(!widgets::has_accent_style(w->select_folder_button()));
        QVERIFY(w->select_files_button()->palette().color(QPalette::Button) !=
                w->select_folder_button()->palette().color(QPalette::Button));
        bool glyph_kept = false;
        // The big symbol is an exception to the common font. Its label is found by its text, whose
        // four UTF-8 bytes are the character U+1F4E5, and `glyph_kept` stays false if no label has
        // that text.
        for (auto* label : w->welcome_frame()->findChildren<QLabel*>())
            if (label->text() == QString::fromUtf8("\xF0\x9F\x93\xA5"))
                glyph_kept =
                    label->font().family() == "Segoe UI Symbol" && label->font().pointSize() == 60;
        QVERIFY(glyph_kept);
    }

    void japaneseTextHasGlyphs()
    {
        auto* w = open_window();
        // QRawFont stands for the font really chosen, so a substitute without Japanese fails here.
        // The two characters tested are 対, with which the status line begins, and こ, as samples of
        // kanji and kana.
        const QRawFont raw = QRawFont::fromFont(w->status_label()->font());
        QVERIFY2(raw.supportsCharacter(QChar(0x5bfe)) && raw.supportsCharacter(QChar(0x3053)),
                 qPrintable(QFontInfo(w->status_label()->font()).family()));
        const QRawFont symbols = QRawFont::fromFont(QFont(platform::symbol_font_family, 60));
        // Passed as a number, because a QChar has 16 bits and can't hold a character above U+FFFF.
        QVERIFY2(symbols.supportsCharacter(0x1F4E5u), qPrintable(symbols.familyName()));
    }

    void screenReadersGetTheVisibleTexts()
    {
        auto* w = open_window();
        // Reads the name through Qt's accessibility interface, which is where a screen reader gets
        // it, and not from the widget's own properties.
        auto name = [](QObject* object) {
            return QAccessible::queryAccessibleInterface(object)->text(QAccessible::Name);
        };
        QCOMPARE(name(w->select_files_button()), QString("ファイルを選択"));
        QCOMPARE(name(w->select_folder_button()), QString("フォルダを選択"));
        QCOMPARE(name(w->open_folder_button()), QString("出力先を開く"));
        QCOMPARE(name(w->cancel_button()), QString("キャンセル"));
        // The label's name must be the current status text, so a fixed accessible name would hide
        // the settings from a screen reader.
        QCOMPARE(name(w->status_label()), w->status_label()->text());
        // For the descriptions only their presence is checked, so their wording can change without
        // touching this test.
        QVERIFY(!w->status_label()->accessibleDescription().isEmpty());
        QVERIFY(!w->log_text()->accessibleDescription().isEmpty());
        QVERIFY(!w->progress_bar()->accessibleDescription().isEmpty());
    }
};

// The include after this line brings in the meta-object code for the two Q_OBJECT classes defined
// in this source file, so it must come after both of them.
PIXELSIEVE_QTEST_MAIN(ApplicationTest)
#include "ApplicationTest.moc"
