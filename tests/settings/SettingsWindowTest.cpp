// The settings dialog against live settings of its own: bindings, closing ways, the folder
// chooser, values from outside the lists, structure and accessibility.

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/RootWindow.h"
#include "platform/Fonts.h"
#include "platform/ThreadGroup.h"
#include "run/DocumentKinds.h"
#include "settings/LiveSetting.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsWindow.h"
#include "tests/settings/ScopedEnv.h"
#include "tests/support/QtTestMain.h"
#include "widgets/ChooserFolder.h"
#include "widgets/Theme.h"

namespace pixelsieve::test {

using settings::LiveSetting;
using settings::SettingsWindow;

namespace {

// These captions serve as keys for find_by_text, which compares whole texts. A changed caption in
// the dialog has to be changed here too, or the lookup returns nullptr.
const QString other_documents_text = "その他の文書 (.docm .xlsm .doc .xls .ppt .odt .epub など)";
const QString keep_transparency_text = "PDFの画像の透明部分を保つ";
const QString skip_duplicates_text = "同じ画像は1回だけ保存する";
const QString write_manifest_text = "画像の一覧を書き出す";

// Values the dialog starts from in most tests: none of them all defaults, so that a restore
// to the defaults instead of the opening values shows.
struct Values {
    // The member order is relied on by RunSettings::values(), which fills this struct by position.
    // A new setting also needs a place in add(), operator==, describe() and edited().
    bool target_office = true;
    bool target_pdf = true;
    bool target_ai = false;
    bool target_more = false;
    std::string output_option = "alongside";
    // Has Japanese letters and a space on purpose, so that a path that suffers in a conversion
    // between QString and UTF-8 text shows up.
    std::string custom_output_path = "/home/利用者/出力 フォルダ/前回";
    bool recursive_search = true;
    std::string conversion_format = "JPEG";
    bool pdf_keep_transparency = false;
    bool skip_duplicates = false;
    bool write_manifest = true;
};

// The eight run settings and their map, as the main window holds them.
struct RunSettings {
    // Creates one live setting per field, starting from the values given, or from those above when
    // none are.
    explicit RunSettings(const Values& v = {})
    {
        // The order of these calls becomes the order of the map, and window() checks the dialog's
        // backup by position: target_more at 3, output_option at 4, write_manifest at 10.
        add("target_office", v.target_office);
        add("target_pdf", v.target_pdf);
        add("target_ai", v.target_ai);
        add("target_more", v.target_more);
        add("output_option", v.output_option);
        add("custom_output_path", v.custom_output_path);
        add("recursive_search", v.recursive_search);
        add("conversion_format", v.conversion_format);
        add("pdf_keep_transparency", v.pdf_keep_transparency);
        add("skip_duplicates", v.skip_duplicates);
        add("write_manifest", v.write_manifest);
    }

    // Stores the setting on the heap and records its address under the key. The address stays
    // valid while owned grows, because only the unique_ptr moves, not the setting it points to.
    void add(const std::string& key, LiveSetting::Value value)
    {
        owned.push_back(std::make_unique<LiveSetting>(std::move(value)));
        map.emplace_back(key, owned.back().get());
    }

    // Searches the map from the front and gives nullptr for a key that isn't there. Callers
    // dereference the result unchecked, so the key has to be spelled as in the constructor.
    LiveSetting* operator[](const std::string& key) const
    {
        for (const auto& [name, live] : map)
            if (name == key)
                return live;
        return nullptr;
    }

    // Reads all settings back into a plain struct, in the member order of Values, so that a test
    // can compare the state before, during and after a dialog with one expression.
    Values values() const
    {
        return {(*this)["target_office"]->boolean(),
                (*this)["target_pdf"]->boolean(),
                (*this)["target_ai"]->boolean(),
                (*this)["target_more"]->boolean(),
                (*this)["output_option"]->text(),
                (*this)["custom_output_path"]->text(),
                (*this)["recursive_search"]->boolean(),
                (*this)["conversion_format"]->text(),
                (*this)["pdf_keep_transparency"]->boolean(),
                (*this)["skip_duplicates"]->boolean(),
                (*this)["write_manifest"]->boolean()};
    }

    // Keeps the settings alive; map holds bare pointers to them. A RunSettings therefore has to
    // live as long as a dialog works on its settings.
    std::vector<std::unique_ptr<LiveSetting>> owned;
    settings::SettingsMap map;
};

// Compares every field. A setting left out here could change without a test noticing.
bool operator==(const Values& a, const Values& b)
{
    return a.target_office == b.target_office && a.target_pdf == b.target_pdf &&
           a.target_ai == b.target_ai && a.target_more == b.target_more &&
           a.output_option == b.output_option && a.custom_output_path == b.custom_output_path &&
           a.recursive_search == b.recursive_search && a.conversion_format == b.conversion_format &&
           a.pdf_keep_transparency == b.pdf_keep_transparency &&
           a.skip_duplicates == b.skip_duplicates && a.write_manifest == b.write_manifest;
}

// Gives the text for a failed comparison, with flags shown as 0 or 1.
QString describe(const Values& v)
{
    // Each arg() fills the lowest marker still open, so the values go in by marker number, not by
    // their place in the text: target_more is passed eighth for %8, although it is printed fourth.
    return QString(
               "office=%1 pdf=%2 ai=%3 more=%8 option=%4 path=%5 recursive=%6 format=%7 keep=%9")
               .arg(v.target_office)
               .arg(v.target_pdf)
               .arg(v.target_ai)
               .arg(QString::fromStdString(v.output_option))
               .arg(QString::fromStdString(v.custom_output_path))
               .arg(v.recursive_search)
               .arg(QString::fromStdString(v.conversion_format))
               .arg(v.target_more)
               .arg(v.pdf_keep_transparency) +
           QString(" duplicates=%1 manifest=%2").arg(v.skip_duplicates).arg(v.write_manifest);
}

// Goes through all descendants of the given type, at any depth, and returns the first whose text
// is exactly the one asked for, or nullptr. QAbstractButton as the type finds push buttons, check
// boxes and radio buttons alike.
template <typename Widget> Widget* find_by_text(QWidget* root, const QString& text)
{
    for (Widget* widget : root->findChildren<Widget*>())
        if (widget->text() == text)
            return widget;
    return nullptr;
}

// The dialog has a single tab widget. Its pages are used by index throughout: 0 is "一般", 1 is "出力"
// and 2 is "変換".
QTabWidget* notebook(QWidget* dialog)
{
    return dialog->findChild<QTabWidget*>();
}

// Runs the deferred deletions; true when the dialog is gone.
bool is_gone(const QPointer<SettingsWindow>& dialog)
{
    // An object given to deleteLater() lives until its DeferredDelete event is delivered. Sending
    // those events here does that without waiting for an event loop, and the QPointer then turns
    // null. For the same reason "not gone" means that no deletion was pending either.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return dialog.isNull();
}

// Must equal the title that the dialog hands to its folder chooser; browse() compares it.
const QString chooser_title = "出力先フォルダを選択";
// Written with "/" as Qt's choosers return paths. Expected values go through shown() first.
const QString chosen_folder = "/home/利用者/画像 まとめ/抽出先";

// A path as the dialog shows and stores it: with Windows' separators there.
QString shown(const QString& path)
{
    // On Windows each "/" becomes a backslash; on other platforms the path comes back unchanged,
    // so the same expectations hold everywhere.
    return QDir::toNativeSeparators(path);
}

QString shown(const std::string& path)
{
    // For paths kept as UTF-8 in a setting, which need converting to a QString first.
    return shown(QString::fromStdString(path));
}

// The edits a user can make, one bit each.
enum Edit {
    // Each value is a separate power of two, so edits can be combined with | into one int of a
    // data row and tested with &. For example 40 means pick_custom (8) together with browse_folder
    // (32).
    clear_pdf = 1,
    flip_kinds = 2,         // Office off, AI on
    flip_recursive = 4,     // search without sub-folders
    pick_custom = 8,        // the "custom" radio button
    pick_png = 16,          // "PNG" from the combo box
    browse_folder = 32,     // "参照..." returning chosen_folder
    keep_transparency = 64, // "PDFの画像の透明部分を保つ" ticked
    flip_duplicates = 128,  // "同じ画像は1回だけ保存する" clicked
    flip_manifest = 256,    // "画像の一覧を書き出す" clicked
};

// Goes through the data tables as an int, which Qt Test can store without registering a type.
enum Closing { by_ok, by_cancel, by_close_button };

} // namespace

// Qt Test runs each private slot as a test; a slot with a matching "_data" slot runs once per row.
// Most tests build their own RunSettings, open a real dialog on it, work its widgets with
// simulated input and compare the settings afterwards. They share only the parent window and the
// scratch folder, which initTestCase() creates.
class SettingsWindowTest : public QObject {
    Q_OBJECT

  private:
    // The visible window that the dialogs are opened over. It stands for the main window except in
    // open_settings_window(), which uses a real one.
    std::unique_ptr<QWidget> master;
    // Holds the folders for browse_start(). The directory is deleted from the disk together with
    // this object.
    std::unique_ptr<QTemporaryDir> scratch_;

    // Returns a plain pointer, since the dialog deletes itself after closing. Callers keep it in a
    // QPointer, which becomes null at that moment instead of dangling.
    SettingsWindow* open(RunSettings& run) { return new SettingsWindow(master.get(), run.map); }

    // Carries out the chosen edits as a user would, with clicks and keys on the widgets. edited()
    // below predicts their result and has to be kept in step. The order follows the pages: a new
    // dialog shows "一般", so that page's edits come first, and the others switch to their page
    // before clicking.
    static void make_edits(SettingsWindow* dialog, int edits)
    {
        QTabWidget* tabs = notebook(dialog);
        if (edits & clear_pdf)
            QTest::mouseClick(find_by_text<QCheckBox>(dialog, "PDF (.pdf)"), Qt::LeftButton);
        // One edit moves two boxes in opposite directions, so mixed-up bindings between the kinds
        // show in the result.
        if (edits & flip_kinds) {
            QTest::mouseClick(find_by_text<QCheckBox>(dialog, "Office (.docx, .xlsx, .pptx)"),
                              Qt::LeftButton);
            QTest::mouseClick(find_by_text<QCheckBox>(dialog, "Illustrator (.ai)"), Qt::LeftButton);
        }
        if (edits & flip_recursive)
            QTest::mouseClick(
                find_by_text<QCheckBox>(dialog, "サブフォルダ内も検索する (フォルダ選択時)"),
                Qt::LeftButton);
        // Both edits work on the "出力" page, so the switch is shared.
        if (edits & (pick_custom | browse_folder))
            tabs->setCurrentIndex(1);
        if (edits & pick_custom)
            QTest::mouseClick(find_by_text<QRadioButton>(dialog, "指定フォルダにまとめて保存:"),
                              Qt::LeftButton);
        // The chooser is a replaceable function of the dialog. Putting a lambda in its place
        // before the click gives a fixed answer at once and opens no chooser that would wait for a
        // user.
        if (edits & browse_folder) {
            dialog->choose_folder = [](QWidget*, const QString&, const QString&) {
                return chosen_folder;
            };
            QTest::mouseClick(dialog->custom_path_button, Qt::LeftButton);
        }
        // End selects the last entry of a combo box that has the focus. The list is None, JPEG,
        // PNG, so this picks "PNG" without opening the popup.
        if (edits & pick_png) {
            tabs->setCurrentIndex(2);
            dialog->format_combo->setFocus();
            QTest::keyClick(dialog->format_combo, Qt::Key_End);
        }
        // Switches the page again, because this edit can be asked for without pick_png.
        if (edits & keep_transparency) {
            tabs->setCurrentIndex(2);
            QTest::mouseClick(find_by_text<QCheckBox>(dialog, keep_transparency_text),
                              Qt::LeftButton);
        }
        // Goes back to "出力", as the two edits before may have left "変換" in front.
        if (edits & (flip_duplicates | flip_manifest))
            tabs->setCurrentIndex(1);
        if (edits & flip_duplicates)
            QTest::mouseClick(find_by_text<QCheckBox>(dialog, skip_duplicates_text),
                              Qt::LeftButton);
        if (edits & flip_manifest)
            QTest::mouseClick(find_by_text<QCheckBox>(dialog, write_manifest_text), Qt::LeftButton);
    }

    // Works out what make_edits() should lead to, starting from a copy of the opening values and
    // without touching a widget.
    static Values edited(Values v, int edits)
    {
        // Set to false rather than flipped: the opening values used here have PDF ticked, so one
        // click clears it.
        if (edits & clear_pdf)
            v.target_pdf = false;
        if (edits & flip_kinds) {
            v.target_office = !v.target_office;
            v.target_ai = !v.target_ai;
        }
        if (edits & flip_recursive)
            v.recursive_search = !v.recursive_search;
        // Choosing a folder counts as choosing "custom" as well, so either edit gives this option.
        if (edits & (pick_custom | browse_folder))
            v.output_option = "custom";
        // The dialog stores the folder with the platform's own separators, not as the chooser
        // returned it.
        if (edits & browse_folder)
            v.custom_output_path = shown(chosen_folder).toStdString();
        if (edits & pick_png)
            v.conversion_format = "PNG";
        if (edits & keep_transparency)
            v.pdf_keep_transparency = !v.pdf_keep_transparency;
        if (edits & flip_duplicates)
            v.skip_duplicates = !v.skip_duplicates;
        if (edits & flip_manifest)
            v.write_manifest = !v.write_manifest;
        return v;
    }

    // Closes the dialog in one of the three ways open to the user. Afterwards the object may still
    // exist until its deferred deletion runs, so callers follow up with is_gone().
    static void close_by(SettingsWindow* dialog, int closing)
    {
        switch (closing) {
        case by_ok:
            QTest::mouseClick(find_by_text<QPushButton>(dialog, "OK"), Qt::LeftButton);
            break;
        case by_cancel:
            QTest::mouseClick(find_by_text<QPushButton>(dialog, "キャンセル"), Qt::LeftButton);
            break;
        case by_close_button:
            // What the title bar's close button asks of the window.
            dialog->windowHandle()->close();
            break;
        }
    }

  private slots:
    // Runs once before all tests. The substitutes and the theme's fonts are set up before any
    // window exists, so master and every dialog are built with them.
    void initTestCase()
    {
        platform::install_font_substitutes();
        widgets::apply_theme_variant(widgets::ThemeVariant::dark);
        widgets::apply_theme_fonts();
        scratch_ = std::make_unique<QTemporaryDir>();
        master = std::make_unique<QWidget>();
        // The macro has to be a string literal: the compiler joins the two into one title.
        master->setWindowTitle("Pixelsieve v" PIXELSIEVE_VERSION);
        // Showing the window creates its native window. Without that windowHandle() would be null,
        // and window() couldn't compare it with the dialog's transient parent.
        master->show();
    }

    // The window is destroyed here, while QApplication still exists, because a widget must not
    // outlive it.
    void cleanupTestCase() { master.reset(); }

    // A failed check leaves its dialog open; it must not block the next test.
    void cleanup()
    {
        // Runs after every test and every data row. Deleting the dialog outright doesn't depend on
        // its closing code, which may be the very thing that failed. The loop goes over a list
        // returned by value, so the deletion doesn't disturb it.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<SettingsWindow*>(widget))
                delete dialog;
    }

    // Every edit is in force while the dialog is open; OK keeps the edits, "キャンセル" and the
    // close button bring back the values from the opening.
    void closing_data()
    {
        // The values streamed into a row must have exactly the column's type, hence the int(...)
        // around the enumerators.
        QTest::addColumn<bool>("no_folder");
        QTest::addColumn<int>("edits");
        QTest::addColumn<int>("closing");
        // These three rows make no edit: opening and closing alone must not change a setting,
        // whichever way is taken.
        QTest::newRow("cancel at once") << false << 0 << int(by_cancel);
        QTest::newRow("close button at once") << false << 0 << int(by_close_button);
        QTest::newRow("OK at once") << false << 0 << int(by_ok);
        QTest::newRow("close button after clearing PDF")
            << false << int(clear_pdf) << int(by_close_button);
        // Combines all edits except browse_folder, which gives 479. The folder chooser has rows of
        // its own, so here "custom" is chosen by its radio button and the old folder must stay.
        const int all = clear_pdf | flip_kinds | flip_recursive | pick_custom | pick_png |
                        keep_transparency | flip_duplicates | flip_manifest;
        QTest::newRow("cancel after edits") << false << all << int(by_cancel);
        QTest::newRow("close button after edits") << false << all << int(by_close_button);
        QTest::newRow("OK after edits") << false << all << int(by_ok);
        QTest::newRow("cancel after a chosen folder")
            << false << int(browse_folder) << int(by_cancel);
        QTest::newRow("OK after a chosen folder") << false << int(browse_folder) << int(by_ok);
        // Accepting "custom" without a folder is allowed: OK closes the dialog and leaves the path
        // empty.
        QTest::newRow("OK with custom and no folder") << true << int(pick_custom) << int(by_ok);
        QTest::newRow("cancel with no folder chosen")
            << true << int(browse_folder) << int(by_cancel);
    }

    // Compares the settings twice. The first check, with the dialog still open, shows that edits
    // take effect immediately; the second shows what remains after closing.
    void closing()
    {
        QFETCH(bool, no_folder);
        QFETCH(int, edits);
        QFETCH(int, closing);
        Values opening;
        // An empty path is the state before the user has ever chosen an output folder.
        if (no_folder)
            opening.custom_output_path.clear();
        RunSettings run(opening);
        QPointer<SettingsWindow> dialog = open(run);

        make_edits(dialog, edits);
        // For the row with all edits the opening values turn into Office and PDF off, AI on,
        // "custom", no recursive search, PNG, transparency kept, duplicates skipped and no list
        // written. The fourth kind and the folder stay as they were.
        const Values expected_edits = edited(opening, edits);
        QVERIFY2(run.values() == expected_edits, qPrintable(describe(run.values())));

        close_by(dialog, closing);
        QVERIFY(is_gone(dialog));
        // OK leaves the edits in place; the other two ways must bring back every opening value,
        // not the defaults. The opening values differ from the defaults in several fields, so the
        // two can be told apart.
        const Values expected = closing == by_ok ? expected_edits : opening;
        QVERIFY2(run.values() == expected, qPrintable(describe(run.values())));
    }

    // The widgets follow the settings when something else writes them.
    void widgets_follow_settings()
    {
        // Writes to the settings directly and watches the widgets, the opposite direction to
        // closing(). Both together show that the bindings work two ways.
        RunSettings run;
        QPointer<SettingsWindow> dialog = open(run);
        auto* pdf = find_by_text<QCheckBox>(dialog, "PDF (.pdf)");
        auto* alongside = find_by_text<QRadioButton>(dialog, "元のファイルと同じ場所に保存");
        auto* custom = find_by_text<QRadioButton>(dialog, "指定フォルダにまとめて保存:");

        run["target_pdf"]->set(false);
        QVERIFY(!pdf->isChecked());
        run["output_option"]->set(std::string("custom"));
        QVERIFY(custom->isChecked());
        QVERIFY(!alongside->isChecked());
        // With a value that fits neither button, both must be unticked. Radio buttons that exclude
        // each other don't allow this by clicking, so the dialog has to do it itself.
        run["output_option"]->set(std::string("elsewhere"));
        QVERIFY(!custom->isChecked());
        QVERIFY(!alongside->isChecked());
        // The path is written with "/", but the field must show it with the platform's separators.
        run["custom_output_path"]->set(chosen_folder.toStdString());
        QCOMPARE(dialog->custom_path_entry->text(), shown(chosen_folder));
        run["conversion_format"]->set(std::string("PNG"));
        QCOMPARE(dialog->format_combo->currentText(), QString("PNG"));
        dialog->cancel();
        QVERIFY(is_gone(dialog));
    }

    // A radio button chosen again stays chosen; the text field takes no typing.
    void output_widgets()
    {
        RunSettings run;
        QPointer<SettingsWindow> dialog = open(run);
        notebook(dialog)->setCurrentIndex(1);
        auto* alongside = find_by_text<QRadioButton>(dialog, "元のファイルと同じ場所に保存");
        // The button is already chosen. The click must neither untick it nor change the setting
        // behind it.
        QTest::mouseClick(alongside, Qt::LeftButton);
        QVERIFY(alongside->isChecked());
        QCOMPARE(run["output_option"]->text(), std::string("alongside"));

        QLineEdit* entry = dialog->custom_path_entry;
        QVERIFY(entry->isReadOnly());
        // Besides reading the flag, the test really types: End and Backspace would cut the last
        // letter and "x" would add one if the field took input.
        entry->setFocus();
        QTest::keyClick(entry, Qt::Key_End);
        QTest::keyClick(entry, Qt::Key_Backspace);
        QTest::keyClicks(entry, "x");
        QCOMPARE(entry->text(), shown(Values{}.custom_output_path));
        // The setting is compared too, since the field is bound to it and the text alone wouldn't
        // prove that nothing was written.
        QCOMPARE(run["custom_output_path"]->text(), Values{}.custom_output_path);
        dialog->close_dialog();
        QVERIFY(is_gone(dialog));
    }

    // "参照...": the chooser with its title and the dialog as parent; a folder selects
    // "custom" as well, a cancelled chooser changes nothing. Qt's choosers write "/": on
    // Windows the folder is shown and stored as Explorer writes it, C:\...
    void browse_data()
    {
        // An empty answer is how a cancelled chooser reports itself.
        QTest::addColumn<QString>("answer");
        QTest::newRow("cancelled") << QString();
        QTest::newRow("a folder") << chosen_folder;
        // The drive letter and "/" are what Qt returns on Windows. On other platforms shown()
        // leaves this text alone, and the row passes as just another folder.
        QTest::newRow("a Windows folder") << QString("C:/Users/利用者/Documents/抽出先");
    }

    // Follows one click on "参照..." from the question asked of the chooser to the settings, the
    // text field and the radio buttons.
    void browse()
    {
        QFETCH(QString, answer);
        RunSettings run;
        QPointer<SettingsWindow> dialog = open(run);
        notebook(dialog)->setCurrentIndex(1);
        QWidget* asked_parent = nullptr;
        QString asked_title;
        int calls = 0;
        // Records what the dialog asks for and returns the row's answer. It captures locals by
        // reference, which works because the dialog is closed before this function ends.
        dialog->choose_folder = [&](QWidget* parent, const QString& title, const QString&) {
            ++calls;
            asked_parent = parent;
            asked_title = title;
            return answer;
        };
        QTest::mouseClick(dialog->custom_path_button, Qt::LeftButton);
        // One click must open one chooser, not several.
        QCOMPARE(calls, 1);
        // With the dialog as its parent, the chooser comes up over the dialog and not behind it.
        QCOMPARE(asked_parent, dialog.data());
        QCOMPARE(asked_title, chooser_title);

        // The checks below serve both cases: a chosen folder sets path and option together, and a
        // cancelled chooser leaves both at their opening values.
        const bool chosen = !answer.isEmpty();
        const Values opening;
        QCOMPARE(run["output_option"]->text(),
                 chosen ? std::string("custom") : opening.output_option);
        QCOMPARE(run["custom_output_path"]->text(),
                 chosen ? shown(answer).toStdString() : opening.custom_output_path);
        QCOMPARE(dialog->custom_path_entry->text(),
                 shown(chosen ? answer.toStdString() : opening.custom_output_path));
#ifdef _WIN32
        if (chosen) {
            QVERIFY(!dialog->custom_path_entry->text().contains('/'));
            // The settings file holds it so, each backslash doubled as JSON writes it.
            settings::LiveSetting theme(std::string("dark"));
            const std::string file =
                settings::settings_file_text("700x500+0+0", theme, run.map).text;
            std::string escaped = shown(answer).toStdString();
            // Doubles each backslash. For C:\Users the first is found at 2, another is inserted
            // there, and the search goes on at 4, behind the pair. Without the step of two it
            // would find the inserted one again and never end.
            for (std::size_t i = 0; (i = escaped.find('\\', i)) != std::string::npos; i += 2)
                escaped.insert(i, 1, '\\');
            QVERIFY2(file.find("\"" + escaped + "\"") != std::string::npos, file.c_str());
        }
#endif
        QCOMPARE(find_by_text<QRadioButton>(dialog, "指定フォルダにまとめて保存:")->isChecked(),
                 chosen);
        QCOMPARE(find_by_text<QRadioButton>(dialog, "元のファイルと同じ場所に保存")->isChecked(),
                 !chosen);
        // The dialog must stay open after the chooser, whether or not a folder was picked.
        QVERIFY(!is_gone(dialog));

        // Going back to "alongside" keeps the folder: nothing in the dialog empties it.
        QTest::mouseClick(find_by_text<QRadioButton>(dialog, "元のファイルと同じ場所に保存"),
                          Qt::LeftButton);
        QCOMPARE(run["output_option"]->text(), std::string("alongside"));
        QCOMPARE(run["custom_output_path"]->text(),
                 chosen ? shown(answer).toStdString() : opening.custom_output_path);
        dialog->cancel();
        QVERIFY(is_gone(dialog));
    }

    // "参照..." opens in the output folder already set; with none, or one that is gone, in the
    // user's Documents folder, never in the working directory (the install folder).
    void browse_start_data()
    {
        // "there" tells the test whether to create the folder. The paths go through shown()
        // because they are compared with what the dialog passes on, which has the platform's
        // separators.
        QTest::addColumn<QString>("output_folder");
        QTest::addColumn<bool>("there");
        QTest::newRow("none set") << QString() << false;
        QTest::newRow("a folder set") << shown(scratch_->path() + "/出力 先") << true;
        QTest::newRow("a folder gone") << shown(scratch_->path() + "/消えた フォルダ") << false;
    }

    void browse_start()
    {
        QFETCH(QString, output_folder);
        QFETCH(bool, there);
        // Only the row with an existing folder creates it; the "gone" row relies on its folder
        // never having been made.
        if (there)
            QVERIFY(QDir().mkpath(output_folder));
        RunSettings run;
        // Set before the dialog opens, so the folder counts as chosen earlier and not during this
        // visit.
        run["custom_output_path"]->set(output_folder.toStdString());
        QPointer<SettingsWindow> dialog = open(run);
        QString asked_start;
        // Notes the start folder and answers like a cancelled chooser, so the settings stay as
        // they are.
        dialog->choose_folder = [&](QWidget*, const QString&, const QString& start) {
            asked_start = start;
            return QString();
        };
        // Calls the button's action directly, which needs no switch to the "出力" page.
        dialog->select_custom_output_folder();
        if (there) {
            QCOMPARE(asked_start, output_folder);
        } else {
            QCOMPARE(asked_start, widgets::ChooserFolder::documents_folder());
            QVERIFY(QFileInfo(asked_start).isDir());
            // Comparing QDir objects compares the folders rather than their spelling.
            QVERIFY(QDir(asked_start) != QDir::current());
            const QString documents =
                QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
            // The system may name a Documents folder that doesn't exist. The chooser then has to
            // start somewhere else, so the exact comparison applies only when the folder is there.
            if (QFileInfo(documents).isDir())
                QCOMPARE(QDir(asked_start), QDir(documents));
        }
        dialog->cancel();
        QVERIFY(is_gone(dialog));
    }

    // A hand-edited format is shown as its own text and stays until the user picks an entry.
    void format_outside_list_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("another format") << "WEBP";
        // Differs from a list entry only in case: the match is exact, so "png" is not taken for
        // "PNG".
        QTest::newRow("lower case") << "png";
        QTest::newRow("Japanese") << "変換なし";
    }

    // Checks that a text outside the list survives opening and cancelling, is visible meanwhile,
    // and gives way once the user picks an entry.
    void format_outside_list()
    {
        QFETCH(QString, format);
        Values opening;
        opening.conversion_format = format.toStdString();
        RunSettings run(opening);
        QPointer<SettingsWindow> dialog = open(run);
        QComboBox* combo = dialog->format_combo;
        // Index -1 means no entry is selected. The combo box then draws its placeholder, which is
        // how the dialog shows the unknown text without adding it to the list.
        QCOMPARE(combo->currentIndex(), -1);
        QCOMPARE(combo->placeholderText(), format);
        // Opening the dialog must not replace the value by a list entry.
        QCOMPARE(run["conversion_format"]->text(), format.toStdString());
        // Shown in the colour of a value, not greyed.
        QCOMPARE(combo->palette().color(QPalette::PlaceholderText),
                 combo->palette().color(QPalette::ButtonText));

        notebook(dialog)->setCurrentIndex(2);
        combo->setFocus();
        // Home picks the first entry, "None". This is a real choice by the user, so now the
        // setting changes.
        QTest::keyClick(combo, Qt::Key_Home);
        QCOMPARE(run["conversion_format"]->text(), std::string("None"));
        QCOMPARE(combo->currentText(), QString("None"));

        // Written back by cancel, the text shows again.
        run["conversion_format"]->set(format.toStdString());
        // Reached through the binding: the setting was written from outside and the combo box
        // returned to the placeholder.
        QCOMPARE(combo->currentIndex(), -1);
        QCOMPARE(combo->placeholderText(), format);
        dialog->cancel();
        QVERIFY(is_gone(dialog));
        QCOMPARE(run["conversion_format"]->text(), format.toStdString());
    }

    // A hand-edited output option ticks neither radio button until the user chooses one.
    void option_outside_list_data()
    {
        QTest::addColumn<QString>("option");
        QTest::newRow("another word") << "beside";
        // "Custom" with a capital letter is not "custom"; the words are compared exactly.
        QTest::newRow("capitalised") << "Custom";
        QTest::newRow("empty") << "";
    }

    // The two buttons must be usable from the unticked state, and closing without OK must bring
    // the unknown word back.
    void option_outside_list()
    {
        QFETCH(QString, option);
        Values opening;
        opening.output_option = option.toStdString();
        RunSettings run(opening);
        QPointer<SettingsWindow> dialog = open(run);
        notebook(dialog)->setCurrentIndex(1);
        auto* alongside = find_by_text<QRadioButton>(dialog, "元のファイルと同じ場所に保存");
        auto* custom = find_by_text<QRadioButton>(dialog, "指定フォルダにまとめて保存:");
        QVERIFY(!alongside->isChecked());
        QVERIFY(!custom->isChecked());
        QCOMPARE(run["output_option"]->text(), option.toStdString());

        QTest::mouseClick(custom, Qt::LeftButton);
        QCOMPARE(run["output_option"]->text(), std::string("custom"));
        QVERIFY(custom->isChecked());
        QTest::mouseClick(alongside, Qt::LeftButton);
        QCOMPARE(run["output_option"]->text(), std::string("alongside"));
        // After the first click the pair behaves as usual: choosing one unticks the other.
        QVERIFY(!custom->isChecked());

        close_by(dialog, by_close_button);
        QVERIFY(is_gone(dialog));
        // The opening value returns as it was, even if empty, and is not replaced by one of the
        // two known words.
        QCOMPARE(run["output_option"]->text(), option.toStdString());
    }

    // Each opening is a new dialog on "一般", whichever tab the last one was left on.
    void opens_on_general()
    {
        RunSettings run;
        // Each round opens a dialog after the previous one was left on another tab: the second
        // follows tab 2, the third follows tab 1. A remembered tab would show in the index check.
        for (int left_on : {2, 1, 0}) {
            QPointer<SettingsWindow> dialog = open(run);
            QVERIFY(dialog->isVisible());
            QCOMPARE(notebook(dialog)->currentIndex(), 0);
            QCOMPARE(notebook(dialog)->tabText(notebook(dialog)->currentIndex()), QString("一般"));
            notebook(dialog)->setCurrentIndex(left_on);
            // Uses cancel once and OK otherwise, so the check doesn't rest on a single way of
            // closing.
            close_by(dialog, left_on == 1 ? by_cancel : by_ok);
            QVERIFY(is_gone(dialog));
        }
    }

    // The fourth kind stands under the three, is bound to target_more like them (a cancel
    // restores it) and names every extension it takes in its tooltip.
    void other_documents()
    {
        // The opening values have target_more off, so the first click turns it on and the final
        // cancel must turn it off again.
        RunSettings run;
        QPointer<SettingsWindow> dialog = open(run);
        auto* three = find_by_text<QCheckBox>(dialog, "Illustrator (.ai)");
        auto* more = find_by_text<QCheckBox>(dialog, other_documents_text);
        QVERIFY(more);
        // Positions are compared in global coordinates, so the check doesn't depend on which
        // parent widgets the two boxes have.
        QVERIFY(more->mapToGlobal(QPoint(0, 0)).y() > three->mapToGlobal(QPoint(0, 0)).y());
        QCOMPARE(more->mapToGlobal(QPoint(0, 0)).x(), three->mapToGlobal(QPoint(0, 0)).x());
        const QString tip = more->toolTip();
        // Splitting at any run of white space leaves the tooltip free to wrap its lines where it
        // likes.
        const QStringList listed = tip.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
        QStringList expected;
        // The list comes from run::extensions_of, so the tooltip is checked against the kinds the
        // program handles. The local variable is called run too, but a name before "::" is looked
        // up only among namespaces and types. The order of the extensions counts as well.
        for (const std::string& extension : run::extensions_of(run::KindChoice::More))
            expected << QString::fromStdString(extension);
        QCOMPARE(listed, expected);
        QVERIFY(!more->isChecked());
        QTest::mouseClick(more, Qt::LeftButton);
        QCOMPARE(run["target_more"]->boolean(), true);
        run["target_more"]->set(false);
        QVERIFY(!more->isChecked());
        // Left on before the cancel, so the restored false can't be mistaken for the value just
        // written.
        run["target_more"]->set(true);
        QTest::mouseClick(find_by_text<QPushButton>(dialog, "キャンセル"), Qt::LeftButton);
        QVERIFY(is_gone(dialog));
        QCOMPARE(run["target_more"]->boolean(), false);
    }

    // "変換" holds the check box under the format, bound to pdf_keep_transparency: it shows
    // the setting, a click flips it, and a cancel restores it.
    void keep_transparency_check_box()
    {
        Values opening;
        // Starts from true, the opposite of the default in Values: a box that ignored its setting
        // would appear unticked.
        opening.pdf_keep_transparency = true;
        RunSettings run(opening);
        QPointer<SettingsWindow> dialog = open(run);
        notebook(dialog)->setCurrentIndex(2);
        auto* keep = find_by_text<QCheckBox>(dialog, keep_transparency_text);
        QVERIFY(keep);
        QCOMPARE(keep->parentWidget(), dialog->format_combo->parentWidget());
        // The top edge of the box must lie below the bottom edge of the combo box; the point at
        // the combo box's height marks that edge.
        QVERIFY(keep->mapToGlobal(QPoint(0, 0)).y() >
                dialog->format_combo->mapToGlobal(QPoint(0, dialog->format_combo->height())).y());
        QVERIFY(keep->isChecked());
        QTest::mouseClick(keep, Qt::LeftButton);
        QCOMPARE(run["pdf_keep_transparency"]->boolean(), false);
        run["pdf_keep_transparency"]->set(true);
        QVERIFY(keep->isChecked());
        // The value is moved away from the opening one, so that the cancel has something to
        // restore.
        run["pdf_keep_transparency"]->set(false);
        QTest::mouseClick(find_by_text<QPushButton>(dialog, "キャンセル"), Qt::LeftButton);
        QVERIFY(is_gone(dialog));
        QCOMPARE(run["pdf_keep_transparency"]->boolean(), true);
    }

    // A map without the picture settings (a caller that has none) shows no boxes for them.
    void picture_boxes_only_for_settings_in_the_map()
    {
        RunSettings run;
        // The shortened map shares its pointers with run.map; only the two entries are missing,
        // not the settings.
        settings::SettingsMap without;
        for (const auto& entry : run.map)
            if (entry.first != "skip_duplicates" && entry.first != "write_manifest")
                without.push_back(entry);
        QPointer<SettingsWindow> dialog = new SettingsWindow(master.get(), without);
        // The cast gives nullptr the type of the other operand, as QCOMPARE wants both sides to
        // have the same type.
        QCOMPARE(find_by_text<QCheckBox>(dialog, skip_duplicates_text),
                 static_cast<QCheckBox*>(nullptr));
        QCOMPARE(find_by_text<QCheckBox>(dialog, write_manifest_text),
                 static_cast<QCheckBox*>(nullptr));
        QStringList captions;
        for (auto* frame : notebook(dialog)->widget(1)->findChildren<QGroupBox*>())
            captions << frame->title();
        // Without its two boxes the frame "画像の保存" must disappear too and not stay as an empty
        // frame.
        QCOMPARE(captions, QStringList{"出力先"});
        dialog->close_dialog();
        QVERIFY(is_gone(dialog));
    }

    // The tabs in their order, with the captions of their labelled frames and their controls.
    void tabs_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QStringList>("controls");
        // Controls are listed in reading order, which tabs() rebuilds from their positions. Only
        // buttons and labels are collected, so the path field and the combo box don't appear in
        // any row.
        QTest::newRow("general") << 0 << "一般" << QStringList{"対象ファイル形式", "検索オプション"}
                                 << QStringList{"Office (.docx, .xlsx, .pptx)", "PDF (.pdf)",
                                                "Illustrator (.ai)", other_documents_text,
                                                "サブフォルダ内も検索する (フォルダ選択時)"};
        QTest::newRow("output") << 1 << "出力" << QStringList{"出力先", "画像の保存"}
                                << QStringList{"元のファイルと同じ場所に保存",
                                               "指定フォルダにまとめて保存:", "参照...",
                                               skip_duplicates_text, write_manifest_text};
        QTest::newRow("conversion")
            << 2 << "変換" << QStringList{"画像形式の変換"}
            << QStringList{"抽出した画像を自動で変換する形式を選択:", keep_transparency_text};
    }

    // Compares one page with its row: its title, its frame captions and the texts of its controls
    // in the order seen on screen.
    void tabs()
    {
        QFETCH(int, index);
        QFETCH(QString, title);
        QFETCH(QStringList, captions);
        QFETCH(QStringList, controls);
        RunSettings run;
        QPointer<SettingsWindow> dialog = open(run);
        QTabWidget* tabs = notebook(dialog);
        QCOMPARE(tabs->count(), 3);
        QCOMPARE(tabs->tabText(index), title);
        QWidget* tab = tabs->widget(index);

        QStringList found_captions;
        for (auto* frame : tab->findChildren<QGroupBox*>())
            found_captions << frame->title();
        QCOMPARE(found_captions, captions);

        // Top to bottom, then left to right within a row, as the user reads them.
        tabs->setCurrentIndex(index);
        // Holds each control's rectangle in the page's coordinates along with its text. Controls
        // lie in different frames, so their own positions couldn't be compared directly.
        std::vector<std::pair<QRect, QString>> placed;
        auto place = [&](QWidget* widget, const QString& text) {
            placed.emplace_back(QRect(widget->mapTo(tab, QPoint(0, 0)), widget->size()), text);
        };
        for (auto* button : tab->findChildren<QAbstractButton*>())
            place(button, button->text());
        for (auto* label : tab->findChildren<QLabel*>())
            place(label, label->text());
        std::sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) {
            // Two controls whose heights don't overlap are ordered by their top edge; otherwise
            // they share a row and the left edge decides. One spanning 10 to 29 and one spanning
            // 12 to 31 form a row, while one starting at 40 comes after both.
            if (a.first.bottom() < b.first.top() || b.first.bottom() < a.first.top())
                return a.first.top() < b.first.top();
            return a.first.left() < b.first.left();
        });
        QStringList found_controls;
        for (const auto& p : placed)
            found_controls << p.second;
        QCOMPARE(found_controls, controls);
        dialog->close_dialog();
        QVERIFY(is_gone(dialog));
    }

    // The distances between frames and controls, measured on the laid-out dialog.
    void spacing()
    {
        RunSettings run;
        QPointer<SettingsWindow> dialog = open(run);
        // Translates a widget's rectangle into the coordinates of an ancestor, so that distances
        // across several levels of nesting can be measured.
        auto in = [](QWidget* widget, QWidget* ancestor) {
            return QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
        };
        QTabWidget* tabs = notebook(dialog);
        const QRect pane = in(tabs, dialog);
        QCOMPARE(pane.topLeft(), QPoint(15, 15));
        // QRect::right() is the last column inside, that is left + width - 1, and the extra 1
        // makes up for it. In a dialog 400 wide, a pane from 15 with width 370 ends at 384, and
        // 400 - 1 - 384 gives 15.
        QCOMPARE(dialog->width() - 1 - pane.right(), 15);
        auto* ok = find_by_text<QPushButton>(dialog, "OK");
        auto* cancel = find_by_text<QPushButton>(dialog, "キャンセル");
        const QRect buttons = in(ok->parentWidget(), dialog);
        // Between two rectangles the gap is top minus bottom minus 1, for the same reason. The
        // checks below all count this way.
        QCOMPARE(buttons.top() - pane.bottom() - 1, 15);
        QCOMPARE(dialog->height() - 1 - buttons.bottom(), 15);
        QCOMPARE(buttons.width(), pane.width());
        QCOMPARE(cancel->geometry().left() - ok->geometry().right() - 1, 10);

        for (int index = 0; index < tabs->count(); ++index) {
            // A page gets its final layout when it is shown, so each is brought to the front
            // before it is measured.
            tabs->setCurrentIndex(index);
            QWidget* tab = tabs->widget(index);
            const QList<QGroupBox*> frames = tab->findChildren<QGroupBox*>();
            for (QGroupBox* frame : frames) {
                const QRect r = in(frame, tab);
                QCOMPARE(r.left(), 10);
                QCOMPARE(tab->width() - 1 - r.right(), 10);
                // A frame keeps its natural height: spare room in the pane must not stretch it.
                QCOMPARE(r.height(), frame->sizeHint().height());
            }
            // One pixel of tolerance, because an odd amount of spare height can't be divided
            // evenly.
            if (frames.size() == 1) // centred in the height that "一般" gives the pane
                QVERIFY(qAbs(in(frames[0], tab).center().y() - tab->rect().center().y()) <= 1);
        }
        QWidget* general = tabs->widget(0);
        const QList<QGroupBox*> general_frames = general->findChildren<QGroupBox*>();
        QCOMPARE(general_frames.size(), 2);
        // At least 10, not exactly 10: the two frames may move further apart when the pane is
        // higher than they need.
        QVERIFY(in(general_frames[1], general).top() - in(general_frames[0], general).bottom() -
                    1 >=
                10);

        auto* custom = find_by_text<QRadioButton>(dialog, "指定フォルダにまとめて保存:");
        // geometry() is relative to the parent, so these comparisons hold because the radio
        // button, the field and the button lie in the same row widget. The loop above has already
        // shown each page once, so their positions are final.
        const QRect entry = dialog->custom_path_entry->geometry();
        QCOMPARE(entry.left() - custom->geometry().right() - 1, 5);
        QCOMPARE(dialog->custom_path_button->geometry().left() - entry.right() - 1, 5);
        // The button must end flush with its row; the text field takes up the remaining width.
        QCOMPARE(dialog->custom_path_button->geometry().right(),
                 dialog->custom_path_button->parentWidget()->rect().right());

        QWidget* conversion = tabs->widget(2);
        auto* label = conversion->findChild<QLabel*>();
        QCOMPARE(in(dialog->format_combo, conversion).top() - in(label, conversion).bottom() - 1,
                 5);
        // The combo box keeps its natural width instead of filling the frame.
        QCOMPARE(dialog->format_combo->width(), dialog->format_combo->sizeHint().width());
        dialog->close_dialog();
        QVERIFY(is_gone(dialog));
    }

    // The main window's menu entry: the dialog over the root window, the status line rebuilt
    // only once it has closed, however it was closed.
    void open_settings_window_data()
    {
        QTest::addColumn<int>("closing");
        QTest::addColumn<QString>("status");
        // The status line for the settings a fresh main window starts with. Cancel and the close
        // button have to end with this same text.
        const QString kept =
            "対象: Office, PDF, AI, その他の文書  |  出力: 元のファイルと同じ場所  |  変換: None";
        // The OK row expects the two edits made in the test: PDF is gone from the kinds, and the
        // output is the chosen folder.
        QTest::newRow("OK")
            << int(by_ok) << "対象: Office, AI, その他の文書  |  出力: 指定フォルダ  |  変換: None";
        QTest::newRow("キャンセル") << int(by_cancel) << kept;
        QTest::newRow("close button") << int(by_close_button) << kept;
    }

    // Drives the dialog from the real main window. open_settings_window() returns only after the
    // dialog has closed, so the clicks are queued beforehand and run while it waits.
    void open_settings_window()
    {
        QFETCH(int, closing);
        QFETCH(QString, status);
        QTemporaryDir appdata(QDir::tempPath() + "/アプリ データ-XXXXXX");
        QVERIFY(appdata.isValid());
        ScopedEnv env;
        // Set before the Application is built, so that one sees the empty temporary folder from
        // its start, and each row has its own. ScopedEnv puts the old value back at the end of the
        // test.
        env.set("APPDATA", appdata.path().toStdString());
        // Declared before root, so it is destroyed after it: the Application keeps working with
        // this group.
        platform::ThreadGroup run_workers;
        auto root = std::make_unique<app::RootWindow>();
        auto* window = new app::Application(root.get(), run_workers);
        root->show();
        const std::string before = window->status_text_var()->text();

        QPointer<SettingsWindow> seen;
        std::string while_open;
        // Runs inside the wait, so the event loop is going on while the dialog is open.
        QTimer::singleShot(0, root.get(), [&] {
            seen = root->findChild<SettingsWindow*>();
            if (!seen)
                return;
            QTest::mouseClick(find_by_text<QCheckBox>(seen, "PDF (.pdf)"), Qt::LeftButton);
            notebook(seen)->setCurrentIndex(1);
            QTest::mouseClick(find_by_text<QRadioButton>(seen, "指定フォルダにまとめて保存:"),
                              Qt::LeftButton);
            // Read after both edits and before closing. It must still equal the old text, although
            // the settings themselves have already changed.
            while_open = window->status_text_var()->text();
            close_by(seen, closing);
        });
        window->open_settings_window();

        // Unlike in the other tests no is_gone() is needed: the dialog must already be destroyed
        // when the call returns.
        QVERIFY(seen.isNull());
        QCOMPARE(while_open, before);
        QCOMPARE(QString::fromStdString(window->status_text_var()->text()), status);
        // No modal window may remain, or the main window would stay blocked.
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    // The window: title, owner, modality, the combo box's list and the two buttons.
    void window()
    {
        RunSettings run;
        QPointer<SettingsWindow> dialog = open(run);
        QCOMPARE(dialog->windowTitle(), QString("設定"));
        QVERIFY(dialog->isWindow());
        QCOMPARE(dialog->master, master.get());
        // The transient parent is what tells the window system to keep the dialog above its owner.
        QCOMPARE(dialog->windowHandle()->transientParent(), master->windowHandle());
        QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
        QCOMPARE(QApplication::activeModalWidget(), dialog.data());

        QStringList formats;
        for (int i = 0; i < dialog->format_combo->count(); ++i)
            formats << dialog->format_combo->itemText(i);
        QCOMPARE(formats, (QStringList{"None", "JPEG", "PNG"}));
        QVERIFY(!dialog->format_combo->isEditable());

        auto* ok = find_by_text<QPushButton>(dialog, "OK");
        auto* cancel = find_by_text<QPushButton>(dialog, "キャンセル");
        // OK is marked as the main action by its style alone; no_keys() checks that it isn't the
        // default button.
        QVERIFY(widgets::has_accent_style(ok));
        QVERIFY(!widgets::has_accent_style(cancel));
        QVERIFY(ok->geometry().right() < cancel->geometry().left());
        QCOMPARE(cancel->geometry().right(), cancel->parentWidget()->rect().right());
        // The backup holds the opening value of each setting in the map, with its key, in the
        // map's order. A cancel writes these back, so a setting missing here would keep its edit.
        QCOMPARE(dialog->backup.size(), std::size_t(11));
        QCOMPARE(dialog->backup[3].first, std::string("target_more"));
        QCOMPARE(dialog->backup[4].first, std::string("output_option"));
        QCOMPARE(dialog->backup[8].first, std::string("pdf_keep_transparency"));
        QCOMPARE(dialog->backup[9].first, std::string("skip_duplicates"));
        QCOMPARE(dialog->backup[10].first, std::string("write_manifest"));

        dialog->close_dialog();
        QVERIFY(is_gone(dialog));
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    // No keys of the dialog's own: Enter and Escape close nothing, wherever the focus is.
    void no_keys_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        // Three widgets times three keys give nine rows, named after both, such as "Escape on OK".
        for (const QString& focus : {QString("OK"), QString("キャンセル"), QString("PDF (.pdf)")})
            for (auto [name, key] : {std::pair{"Return", Qt::Key_Return},
                                     {"Enter", Qt::Key_Enter},
                                     {"Escape", Qt::Key_Escape}})
                QTest::addRow("%s on %s", name, qPrintable(focus)) << focus << int(key);
    }

    // Presses a key on a focused control and checks that the dialog is still there with its edit
    // in force.
    void no_keys()
    {
        QFETCH(QString, focus);
        QFETCH(int, key);
        RunSettings run;
        QPointer<SettingsWindow> dialog = open(run);
        auto* target = find_by_text<QAbstractButton>(dialog, focus);
        target->setFocus();
        // In a QDialog, Enter presses the default button, and an auto-default button takes that
        // role when it has the focus. Both properties must be off on every push button.
        for (auto* button : dialog->findChildren<QPushButton*>()) {
            QVERIFY(!button->isDefault());
            QVERIFY(!button->autoDefault());
        }
        // Changed from its opening value first: if a key triggered a cancel, the setting would
        // jump back to true and the check at the end would fail.
        run["target_pdf"]->set(false);
        QTest::keyClick(target, Qt::Key(key));
        // is_gone() also delivers pending deletions, so a dialog that had closed and was waiting
        // for its deletion would be caught.
        QVERIFY(!is_gone(dialog));
        QVERIFY(dialog->isVisible());
        QCOMPARE(run["target_pdf"]->boolean(), false);
        dialog->close_dialog();
        QVERIFY(is_gone(dialog));
    }

    // Assistive tools read every control by the text it shows; every text is in the UI font.
    void accessibility_and_fonts()
    {
        RunSettings run;
        QPointer<SettingsWindow> dialog = open(run);
        QStringList names;
        for (auto* button : dialog->findChildren<QAbstractButton*>()) {
            // QTabBar has arrow buttons of its own for scrolling. They carry no caption, so they
            // are left out of the names and the count.
            if (qobject_cast<QTabBar*>(button->parentWidget()))
                continue; // the tab bar's scroll arrows
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button);
            QVERIFY(a);
            QCOMPARE(a->text(QAccessible::Name), button->text());
            names << button->text();
        }
        // Five boxes on "一般", five controls on "出力", one box on "変換", and OK with "キャンセル" make 13.
        // A new button in the dialog changes this number.
        QCOMPARE(names.size(), 13);
        QVERIFY(names.contains(keep_transparency_text));
        QVERIFY(names.contains(skip_duplicates_text));
        QVERIFY(names.contains(write_manifest_text));
        QTabBar* bar = notebook(dialog)->tabBar();
        QAccessibleInterface* bar_a = QAccessible::queryAccessibleInterface(bar);
        QVERIFY(bar_a);
        // The tab bar can report other children than its tabs to assistive tools, so the role
        // picks out the tabs before their names are compared.
        QStringList tab_names;
        for (int i = 0; i < bar_a->childCount(); ++i)
            if (bar_a->child(i)->role() == QAccessible::PageTab)
                tab_names << bar_a->child(i)->text(QAccessible::Name);
        QCOMPARE(tab_names, (QStringList{"一般", "出力", "変換"}));

        // Goes through every child widget, not just those with text, so a part that sets a font of
        // its own is noticed wherever it sits.
        for (auto* widget : dialog->findChildren<QWidget*>()) {
            QCOMPARE(widget->font().family(), QString(platform::ui_font_family));
            QCOMPARE(widget->font().pointSize(), 10);
        }
        dialog->close_dialog();
        QVERIFY(is_gone(dialog));
    }
};

} // namespace pixelsieve::test

// The include after this line brings in the code that moc generates for the class. It is needed
// here because a class with Q_OBJECT is defined in this source file and not in a header.
PIXELSIEVE_QTEST_MAIN(pixelsieve::test::SettingsWindowTest)
#include "SettingsWindowTest.moc"
