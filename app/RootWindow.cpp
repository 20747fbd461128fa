#include "app/RootWindow.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <algorithm>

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

bool RootWindow::carries_local_paths(const QMimeData& data)
{
    if (data.hasUrls()) {
        const QList<QUrl> urls = data.urls();
        return std::any_of(urls.begin(), urls.end(),
                           [](const QUrl& url) { return url.isLocalFile(); });
    }
    return data.hasText();
}

bool RootWindow::accept_drag(QDropEvent* event) const
{
    if (!drop_handler_ || event->mimeData() == nullptr ||
        !carries_local_paths(*event->mimeData())) {
        event->ignore();
        return false;
    }
    // Never a move: a source that was told "moved" would delete the user's documents.
    for (const Qt::DropAction action : {Qt::CopyAction, Qt::LinkAction}) {
        if (event->possibleActions() & action) {
            event->setDropAction(action);
            event->accept();
            return true;
        }
    }
    event->ignore();
    return false;
}

void RootWindow::set_drag_hover(bool on)
{
    if (on == drag_hover_)
        return;
    drag_hover_ = on;
    if (drag_hover_handler_) {
        const auto handler = drag_hover_handler_;
        handler(on);
    }
}

void RootWindow::dragEnterEvent(QDragEnterEvent* event)
{
    set_drag_hover(accept_drag(event));
}

void RootWindow::dragMoveEvent(QDragMoveEvent* event)
{
    accept_drag(event);
}

void RootWindow::dragLeaveEvent(QDragLeaveEvent*)
{
    set_drag_hover(false);
}

void RootWindow::dropEvent(QDropEvent* event)
{
    set_drag_hover(false);
    if (!accept_drag(event))
        return;
    // A copy: the handler may replace itself.
    const auto handler = drop_handler_;
    handler(event);
}

} // namespace pixelsieve::app
