#pragma once
// The borderless splash window shown while the main window is being built.

#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QWidget>

#include <string>
#include <variant>

namespace pixelsieve::app {

class SplashScreen : public QWidget {
    Q_OBJECT

  public:
    // Builds the splash window, a child of `master`, from the picture at `image_path` (UTF-8),
    // centred on the primary screen, and puts it on screen before returning. The failure's
    // message when the picture can't be loaded; no window is left then.
    static std::variant<SplashScreen*, std::string> open(QWidget* master,
                                                         const std::string& image_path);

    QPixmap image;

  private:
    SplashScreen(QWidget* master, QPixmap picture);
};

// Top-left corner for a window of `window` size centred on a screen of `screen` size: each half
// is cut down to a whole number before the subtraction, so offsets may be negative.
QPoint splash_position(QSize screen, QSize window);

} // namespace pixelsieve::app
