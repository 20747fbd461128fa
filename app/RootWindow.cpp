#include "app/RootWindow.h"

#include <QCloseEvent>

namespace pixelsieve::app {

RootWindow::RootWindow(QWidget* parent) : QMainWindow(parent) {}

void RootWindow::closeEvent(QCloseEvent* event)
{
    if (!close_handler_) {
        QMainWindow::closeEvent(event);
        return;
    }
    // The handler saves and destroys the window itself, and may replace itself on the way:
    // call a copy.
    event->ignore();
    const auto handler = close_handler_;
    handler();
}

} // namespace pixelsieve::app
