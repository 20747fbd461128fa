// Contrast in both variants, as WCAG 2.1 AA asks: text at least 4.5:1 and controls and focus
// rings at least 3:1 against what is behind them. Once from the theme's own colours (a table of
// pairs), once from what the style really draws (the widgets rendered and their pixels read).

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/Application.h"
#include "app/ProgressBar.h"
#include "app/RootWindow.h"
#include "run/RunMessage.h"
#include "settings/SettingsWindow.h"
#include "tests/app/WindowSuite.h"
#include "tests/support/QtTestMain.h"
#include "widgets/Theme.h"

using namespace pixelsieve;

namespace {

// Holds colours to a minimum contrast ratio, which is worked out from the luminance of the two
// colours. One case compares pairs from the theme's palette and needs no window. The other opens a
// window in one theme, renders widgets to images and scans them, mostly for the strongest pixel
// against a background colour that is either the palette's or the commonest in an area. Marks that
// appear on focus or on Alt are found by comparing pictures taken before and after. That case runs
// on a single window, so its steps depend on the focus, dialogs and menus the earlier ones leave
// behind.
double luminance(QColor colour)
{
    // Undoes the sRGB curve, so that the weights below apply to linear light: a channel of 0.5
    // becomes about 0.21.
    const auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so black gives 0 and white gives 1.
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

// WCAG 2.1's contrast ratio, 1 to 21.
double contrast(QColor a, QColor b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // Taking the larger one first makes the order of the arguments irrelevant. The 0.05 keeps
    // black from dividing by zero: white on black is 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most pixels of `area` have.
QColor commonest(const QImage& image, const QRect& area)
{
    // The alpha bits are forced on when counting, so that pixels differing only in alpha count as
    // one colour.
    QHash<QRgb, int> counts;
    // QRect's bottom() and right() are the last row and column inside the area, hence <= in both
    // loops.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    QRgb best = 0;
    // Starting below 0 lets the first colour win. On a tie the hash's order decides, and an empty
    // area gives black.
    int most = -1;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() > most) {
            best = it.key();
            most = it.value();
        }
    return QColor::fromRgb(best);
}

// The highest contrast of any pixel of `area` against `against`.
double strongest(const QImage& image, const QRect& area, QColor against)
{
    // 1 is the lowest ratio there is, so an empty area fails every minimum used here. Taking the
    // maximum skips the blended edge pixels of smoothed text, which are weaker than the strokes
    // themselves.
    double best = 1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, contrast(image.pixelColor(x, y), against));
    return best;
}

// Renders the widget with its children and drops alpha. Callers use widget coordinates as pixel
// positions in the picture, which fits a device pixel ratio of 1.
QImage picture(QWidget* widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

// Each data row runs with its own settings folder and window, so neither the theme nor the focus
// of one row reaches the next.
class ThemeContrastTest : public test::WindowSuite {
    Q_OBJECT

  private:
    app::Application* open_window(const char* theme)
    {
        new_window();
        window_->theme_var()->set(std::string(theme));
        window_->toggle_theme();
        root_->resize(700, 500);
        root_->show();
        root_->activateWindow();
        // The result is left unchecked on purpose: without an active window the hasFocus() waits
        // in the case fail anyway.
        [[maybe_unused]] const bool active = QTest::qWaitForWindowActive(root_.data());
        return window_;
    }

    // QVERIFY2 returns from this helper alone. A ratio that is too low fails the case, but the
    // caller goes on and the remaining ratios are still printed.
    void report(const char* what, double ratio, double minimum)
    {
        qInfo("%-44s %5.2f:1 (at least %.1f)", what, ratio, minimum);
        QVERIFY2(ratio >= minimum, what);
    }

  private slots:
    void initTestCase() { use_program_fonts(); }
    void init() { use_fresh_appdata(); }
    void cleanup() { close_everything(); }

    void themeColours_data()
    {
        QTest::addColumn<QColor>("foreground");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<double>("minimum");
        // Both variants go through the same 17 pairs, which makes 34 rows.
        for (const auto variant : {widgets::ThemeVariant::dark, widgets::ThemeVariant::light}) {
            const widgets::ThemeColours c = widgets::theme_colours(variant);
            const char* name = variant == widgets::ThemeVariant::dark ? "dark" : "light";
            // Some colour pairs appear more than once under different uses, so that the row's name
            // says which use has failed.
            const struct {
                const char* what;
                QColor foreground, background;
                double minimum;
            } pairs[] = {
                // Text: 4.5:1.
                {"window text on the window", c.window_text, c.window, 4.5},
                {"text on the base (the log)", c.text, c.base, 4.5},
                {"text on the alternate base", c.text, c.alternate_base, 4.5},
                {"button text on a button", c.button_text, c.button, 4.5},
                {"accent text on the accent button", c.accent_text, c.accent, 4.5},
                {"selected text on its highlight", c.highlighted_text, c.highlight, 4.5},
                {"tooltip text", c.window_text, c.tooltip_base, 4.5},
                {"a link on the base", c.link, c.base, 4.5},
                {"failure lines on the log", c.error, c.base, 4.5},
                // Controls and focus rings: 3:1.
                {"box and bar edges on the window", c.control_border, c.window, 3.0},
                {"box edges on the box's fill", c.control_border, c.base, 3.0},
                {"button edges on the window", c.control_border, c.window, 3.0},
                {"accent button on the window", c.accent, c.window, 3.0},
                {"progress on the empty bar", c.highlight, c.base, 3.0},
                {"marked menu bar entry on the bar", c.highlight, c.window, 3.0},
                {"focus ring on a button", c.button_text, c.button, 3.0},
                {"focus ring on the accent button", c.accent_text, c.accent, 3.0},
            };
            for (const auto& pair : pairs)
                QTest::addRow("%s: %s", name, pair.what)
                    << pair.foreground << pair.background << pair.minimum;
        }
    }

    // The theme's pairs of colours, foreground against background.
    void themeColours()
    {
        QFETCH(QColor, foreground);
        QFETCH(QColor, background);
        QFETCH(double, minimum);
        const double ratio = contrast(foreground, background);
        // The message is rounded but the comparison isn't: 4.497 fails a minimum of 4.5 although
        // it prints as 4.50:1.
        QVERIFY2(ratio >= minimum, qPrintable(QString("%1:1").arg(ratio, 0, 'f', 2)));
    }

    void drawnContrast_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("dark") << "dark";
        QTest::newRow("light") << "light";
    }

    // What the style draws: the accent button's text and its focus ring, an unchecked box, the
    // empty progress bar, the menu bar focused by Alt, and a disabled menu entry beside an
    // enabled one.
    void drawnContrast()
    {
        QFETCH(QString, theme);
        // The temporary byte array lives until the call returns, and open_window copies the text
        // into a std::string.
        auto* w = open_window(theme.toUtf8().constData());
        const QColor window_colour = root_->palette().color(QPalette::Window);

        QPushButton* accent = w->select_files_button();
        // Focus goes to the other button first, so that the plain picture has no ring on it.
        w->select_folder_button()->setFocus();
        QTRY_VERIFY(w->select_folder_button()->hasFocus());
        const QImage plain = picture(accent);
        // Six pixels off each side keep the button's edge out of both the fill and the text
        // measurement.
        const QRect inside = plain.rect().adjusted(6, 6, -6, -6);
        // The text covers fewer pixels than the fill, so the commonest colour is the fill.
        const QColor fill = commonest(plain, inside);
        report("accent button: text on its fill", strongest(plain, inside, fill), 4.5);
        accent->setFocus();
        QTRY_VERIFY(accent->hasFocus());
        const QImage focused = picture(accent);
        // The ring: what focus changed, against what was drawn there before.
        double ring = 1;
        // An unchanged pixel has a ratio of 1, so only what focus has redrawn can raise the
        // result. If no ring is drawn, it stays at 1 and fails.
        for (int y = 0; y < focused.height(); ++y)
            for (int x = 0; x < focused.width(); ++x)
                ring = std::max(ring, contrast(focused.pixelColor(x, y), plain.pixelColor(x, y)));
        report("accent button: focus ring on what it covers", ring, 3.0);

        // The box lives on the stack although it has a parent: it is destroyed at the end of the
        // case, before cleanup deletes the window, and so isn't deleted twice.
        QCheckBox box("PDF (.pdf)", root_.data());
        box.move(20, 20);
        box.show();
        QTRY_VERIFY(box.isVisible());
        QCoreApplication::sendPostedEvents();
        QStyleOptionButton option;
        // Gives the style the box's size and state, from which it works out where the indicator
        // stands.
        option.initFrom(&box);
        const QRect indicator =
            box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
        report("unchecked box: its border on the window",
               strongest(picture(&box), indicator, window_colour), 3.0);

        // In the settings dialog the boxes stand on its tab's lighter group.
        QPointer<settings::SettingsWindow> dialog =
            new settings::SettingsWindow(root_, w->app_settings());
        QCoreApplication::sendPostedEvents();
        // The whole dialog is rendered, as the background around a box belongs to the widgets
        // behind it.
        const QImage whole = picture(dialog);
        for (QCheckBox* setting : dialog->findChildren<QCheckBox*>()) {
            // A checked box isn't the border on a plain fill that is measured here, and a box on a
            // hidden tab page isn't in the picture.
            if (setting->isChecked() || !setting->isVisible())
                continue;
            QStyleOptionButton in_dialog;
            in_dialog.initFrom(setting);
            // The style answers in the check box's own coordinates, and mapTo moves the rectangle
            // into those of the dialog's picture. The four pixels added on each side below bring
            // in the surroundings: around a 16 pixel box they are 24 * 24 - 16 * 16 = 320 pixels
            // against the box's 256.
            const QRect edge =
                setting->style()
                    ->subElementRect(QStyle::SE_CheckBoxIndicator, &in_dialog, setting)
                    .translated(setting->mapTo(dialog.data(), QPoint(0, 0)));
            // What stands around the box: the group it is drawn on.
            const QColor group = commonest(whole, edge.adjusted(-4, -4, 4, 4));
            report("unchecked box in the settings dialog", strongest(whole, edge, group), 3.0);
        }
        dialog->reject();
        // A deferred delete waits for an event loop; sending it here removes the dialog before the
        // menu bar is tested.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // At 0 percent no filled part can supply the contrast, so the groove has to.
        w->progress_bar()->set_percent(0);
        const QImage bar = picture(w->progress_bar());
        report("empty progress bar: its groove on the window",
               strongest(bar, bar.rect(), window_colour), 3.0);

        QMenuBar* menu_bar = root_->menuBar();
        // Taken before Alt, this picture serves both to notice the mark and to measure it.
        const QImage bar_before = picture(menu_bar);
        QTest::keyClick(root_.data(), Qt::Key_Alt);
        // The bar marks its keys once the release of Alt has been seen.
        QTRY_VERIFY(picture(menu_bar) != bar_before);
        const QImage bar_after = picture(menu_bar);
        double alt = 1;
        for (int y = 0; y < bar_after.height(); ++y)
            for (int x = 0; x < bar_after.width(); ++x)
                alt = std::max(alt,
                               contrast(bar_after.pixelColor(x, y), bar_before.pixelColor(x, y)));
        report("menu bar after Alt: the mark on the bar", alt, 3.0);
        // Leaves the menu bar's keyboard mode before a menu is opened directly.
        QTest::keyClick(root_.data(), Qt::Key_Escape);

        // The menu is found by the entry it holds, so its title may change without breaking the
        // search.
        QMenu* view = nullptr;
        for (QAction* action : menu_bar->actions())
            if (action->menu() && action->menu()->actions().contains(w->show_last_log_action()))
                view = action->menu();
        QVERIFY(view);
        // popup() returns at once, whereas exec() would block until the menu closes.
        view->popup(QPoint(0, 0));
        QTRY_VERIFY(view->isVisible());
        QCoreApplication::sendPostedEvents();
        const QImage menu = picture(view);
        const QRect enabled = view->actionGeometry(w->dark_mode_action());
        const QRect disabled = view->actionGeometry(w->show_last_log_action());
        // Both entries are measured against this one fill, so their two ratios can be compared.
        const QColor menu_fill = commonest(menu, disabled);
        const double enabled_text = strongest(menu, enabled, menu_fill);
        const double disabled_text = strongest(menu, disabled, menu_fill);
        qInfo("menu entries: enabled text %.2f:1, disabled %.2f:1", enabled_text, disabled_text);
        // WCAG sets no minimum for disabled controls, so only the gap is checked: with enabled
        // text at 12:1, the disabled text must stay below 8:1.
        QVERIFY2(disabled_text < enabled_text / 1.5, "the disabled entry looks enabled");
        view->close();
    }
};

// The test class is declared in a .cpp file, so its moc output is included below, after the class
// it refers to.
PIXELSIEVE_QTEST_MAIN(ThemeContrastTest)
#include "ThemeContrastTest.moc"
