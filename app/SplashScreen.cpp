/*
 * Loads a picture and shows it in a frameless window in the middle of the primary screen. open
 * loads the picture first, so a failure returns before a window exists; the constructor then does
 * the layout, placing and painting in one go.
 */
#include "app/SplashScreen.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace pixelsieve::app {

namespace {

// Halves rounding down for negative values too, where plain division cuts toward zero: 5 gives 2,
// -3 gives -2.
int half_down(int value)
{
    return value >= 0 ? value / 2 : -((-value + 1) / 2);
}

} // namespace

QPoint splash_position(QSize screen, QSize window)
{
    return {half_down(screen.width()) - half_down(window.width()),
            half_down(screen.height()) - half_down(window.height())};
}

SplashScreen::SplashScreen(QWidget* master, QPixmap picture)
    : QWidget(master, Qt::SplashScreen | Qt::FramelessWindowHint), image(std::move(picture))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(this);
    label->setPixmap(image);
    label->setAccessibleName("Pixelsieve");
    layout->addWidget(label);
    layout->activate();
    // The window takes the label's size here, before that size is used for centring.
    adjustSize();

    const QSize size = this->size();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize screen_size = screen != nullptr ? screen->size() : QSize(0, 0);
    resize(size);
    move(splash_position(screen_size, size));
    show();
    // Paints at once, as the event loop may not be running yet and the caller goes on with
    // blocking work.
    repaint();
    QCoreApplication::processEvents();
}

std::variant<SplashScreen*, std::string> SplashScreen::open(QWidget* master,
                                                            const std::string& image_path)
{
    QPixmap picture;
    if (!picture.load(QString::fromStdString(image_path)))
        return std::string("画像を読み込めません: ") + image_path;
    return new SplashScreen(master, std::move(picture));
}

} // namespace pixelsieve::app
