#include "app/DropArea.h"

#include <QPainter>
#include <QPen>

namespace pixelsieve::app {

DropArea::DropArea(QWidget* parent) : QWidget(parent) {}

void DropArea::set_highlighted(bool on)
{
    if (on == highlighted_)
        return;
    highlighted_ = on;
    update();
}

void DropArea::paintEvent(QPaintEvent*)
{
    if (!highlighted_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = palette().color(QPalette::Active, QPalette::Highlight);
    QColor tint = colour;
    tint.setAlpha(48);
    QPen border(colour, 2, Qt::DashLine);
    painter.setPen(border);
    painter.setBrush(tint);
    // Inside the area's 15-pixel margin, so that the log view's text field leaves it visible.
    painter.drawRoundedRect(QRectF(rect()).adjusted(4, 4, -4, -4), 8, 8);
}

} // namespace pixelsieve::app
