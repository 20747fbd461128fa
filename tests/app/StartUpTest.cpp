// Start-up: the wait before the main window, the splash position, the initial geometry,
// the resource folder and the exit that waits for a running worker.

#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <variant>

#include "app/RootWindow.h"
#include "app/SplashScreen.h"
#include "app/StartUp.h"
#include "platform/ResourcePath.h"
#include "platform/Utf8Path.h"
#include "tests/support/FileBytes.h"
#include "tests/support/QtTestMain.h"

using namespace pixelsieve;

// Checks start-up calculations with tables of values, and the parts that need a real widget, icon
// or folder with single cases. A slot ending in _data fills the columns that the slot of the same
// name fetches, and QTest runs that slot once per row, so names and types must agree in both. The
// cases share no members; each builds the splash, window or temporary folder it needs. The macro
// makes the optional string a metatype, as the geometry table uses it for a column.
Q_DECLARE_METATYPE(std::optional<std::string>)

class StartUpTest : public QObject {
    Q_OBJECT

  private slots:
    // The rows follow 3000 ms less the elapsed time, as a whole number and not below 0: 3000 -
    // 1234.7 = 1765.3 gives 1765.
    void delayMs_data()
    {
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<int>("expected");
        QTest::newRow("1234.7 ms") << 1234.7 << 1765;
        QTest::newRow("nothing yet") << 0.0 << 3000;
        // 0.4 ms remain here; rounding up would give 1.
        QTest::newRow("0.4 ms left cuts to 0") << 2999.6 << 0;
        // This would be -0.5 ms and the next row -1000 ms; both must come out as 0, not as a
        // negative wait.
        QTest::newRow("3000.5 ms") << 3000.5 << 0;
        QTest::newRow("4000 ms") << 4000.0 << 0;
    }
    void delayMs()
    {
        QFETCH(double, elapsed);
        QFETCH(int, expected);
        QCOMPARE(app::delay_ms(elapsed), expected);
    }

    void splashPosition_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QPoint>("expected");
        // Odd sizes show the order of the halving: 683 - 300 = 383 and 384 - 200 = 184. Halving
        // the difference instead, 765 / 2 cut to a whole number, would give 382.
        QTest::newRow("601x401 on 1366x768")
            << QSize(1366, 768) << QSize(601, 401) << QPoint(383, 184);
        QTest::newRow("600x360 on 1920x1080")
            << QSize(1920, 1080) << QSize(600, 360) << QPoint(660, 360);
        // A window that is too large still gets centred, so the position is negative: 400 - 500 =
        // -100 and 300 - 350 = -50.
        QTest::newRow("larger than the screen")
            << QSize(800, 600) << QSize(1001, 701) << QPoint(-100, -50);
    }
    void splashPosition()
    {
        QFETCH(QSize, screen);
        QFETCH(QSize, window);
        QFETCH(QPoint, expected);
        QCOMPARE(app::splash_position(screen, window), expected);
    }

    void splashShowsThePictureCentred()
    {
        const std::string picture = PIXELSIEVE_SOURCE_DIR "/resources/splash.png";
        auto opened = app::SplashScreen::open(nullptr, picture);
        // The result holds either the widget or a message, so the kind is checked before std::get,
        // which throws on the wrong one.
        QVERIFY(std::holds_alternative<app::SplashScreen*>(opened));
        // Opened without a parent, the splash has no Qt owner to delete it, so the test takes it
        // over.
        std::unique_ptr<app::SplashScreen> splash(std::get<app::SplashScreen*>(opened));
        QVERIFY(splash->isVisible());
        QVERIFY(!splash->image.isNull());
        QCOMPARE(splash->size(), splash->image.size());
        QCOMPARE(splash->pos(),
                 app::splash_position(QGuiApplication::primaryScreen()->size(), splash->size()));
        QVERIFY(splash->windowFlags() & Qt::FramelessWindowHint);
    }

    void theIconFileHoldsEverySizeTheDesktopAsksFor()
    {
        const QIcon icon(PIXELSIEVE_SOURCE_DIR "/resources/app_icon.ico");
        const QList<QSize> sizes = icon.availableSizes();
        for (int side : {16, 32, 48, 256})
            QVERIFY2(sizes.contains(QSize(side, side)), qPrintable(QString::number(side)));
    }

    void aPictureThatCantBeLoadedIsAMessage()
    {
        QTemporaryDir dir;
        const std::string path = dir.filePath("splash.png").toStdString();
        // The file exists and has a picture's name, so what fails is reading its contents, not
        // finding it.
        QVERIFY(test::write_bytes(platform::from_utf8(path), "not a picture"));
        auto opened = app::SplashScreen::open(nullptr, path);
        QVERIFY(std::holds_alternative<std::string>(opened));
        QVERIFY(!std::get<std::string>(opened).empty());
    }

    void initialGeometry_data()
    {
        QTest::addColumn<std::optional<std::string>>("geometry");
        QTest::addColumn<QSize>("size");
        // The marker works because no row expects a real position of (-1, -1).
        QTest::addColumn<QPoint>("position"); // (-1, -1): left to the window system
        QTest::newRow("none") << std::optional<std::string>() << QSize(700, 500) << QPoint(-1, -1);
        QTest::newRow("empty") << std::optional<std::string>("") << QSize(700, 500)
                               << QPoint(-1, -1);
        QTest::newRow("damaged") << std::optional<std::string>("700x500+abc") << QSize(700, 500)
                                 << QPoint(-1, -1);
        QTest::newRow("size and position")
            << std::optional<std::string>("640x480+120+80") << QSize(640, 480) << QPoint(120, 80);
        // The window stays whole on the screen's available area (offscreen: 800 x 800 at 0, 0).
        QTest::newRow("negative position comes onto the screen")
            << std::optional<std::string>("700x500+-8+-8") << QSize(700, 500) << QPoint(0, 0);
        // Moved back until it just fits, the window ends in the lower right corner: 800 - 700 =
        // 100 and 800 - 500 = 300.
        QTest::newRow("off every screen") << std::optional<std::string>("700x500+5000+5000")
                                          << QSize(700, 500) << QPoint(100, 300);
        // The size is cut to the available 800 x 800 first, which leaves (0, 0) as the one
        // position that fits.
        QTest::newRow("larger than the screen")
            << std::optional<std::string>("1600x1200+10+10") << QSize(800, 800) << QPoint(0, 0);
    }
    void initialGeometry()
    {
        QFETCH(std::optional<std::string>, geometry);
        QFETCH(QSize, size);
        QFETCH(QPoint, position);
        app::RootWindow root;
        app::apply_initial_geometry(root, geometry);
        QCOMPARE(root.size(), size);
        if (position != QPoint(-1, -1)) {
            QCOMPARE(root.pos(), position);
            // Qt sets WA_Moved once a window has been given a position, so the attribute tells a
            // chosen place from one left open, which pos() alone can't.
            QVERIFY(root.testAttribute(Qt::WA_Moved));
        } else {
            QVERIFY(!root.testAttribute(Qt::WA_Moved));
        }
    }

    void resourcesComeFromTheFolderBesideTheProgram()
    {
        QTemporaryDir dir;
        const auto base = platform::from_utf8(dir.path().toStdString()) /
                          platform::from_utf8("プログラム フォルダ");
        const auto bin = base / "bin";
        std::filesystem::create_directories(bin);
        // The folders are created from the last choice to the first, so each check sees a better
        // one appear. With neither resource folder there, the program's own folder is the answer.
        QCOMPARE(platform::resource_dir_for(bin), bin);
        std::filesystem::create_directories(base / "share" / "pixelsieve" / "resources");
        QCOMPARE(platform::resource_dir_for(bin), base / "share" / "pixelsieve" / "resources");
        std::filesystem::create_directories(bin / "resources");
        // The share folder still exists, so this shows that the one beside the program wins.
        QCOMPARE(platform::resource_dir_for(bin), bin / "resources");

        QCOMPARE(platform::program_dir(),
                 platform::from_utf8(QCoreApplication::applicationDirPath().toStdString()));
        QCOMPARE(platform::get_resource_path("app_icon.ico"),
                 platform::resource_dir_for(platform::program_dir()) / "app_icon.ico");
    }
};

PIXELSIEVE_QTEST_MAIN(StartUpTest)
#include "StartUpTest.moc"
