#include "app/ProgressBar.h"

#include <QStyleOptionProgressBar>
#include <QStylePainter>

#include <algorithm>
#include <cmath>

namespace pixelsieve::app {

namespace {

// Steps the bar is drawn in: hundredths of a percent.
constexpr int drawn_steps = 100 * 100;

} // namespace

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent)
{
    setRange(0, 100);
    setValue(0);
}

void ProgressBar::set_percent(double percent)
{
    const double clamped = std::clamp(percent, 0.0, 100.0);
    if (clamped == percent_)
        return;
    percent_ = clamped;
    setValue(int(std::floor(clamped)));
    update(); // a change within one percent leaves value() as it was
}

void ProgressBar::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    option.minimum = 0;
    option.maximum = drawn_steps;
    option.progress = int(std::lround(percent_ * drawn_steps / 100));
    painter.drawControl(QStyle::CE_ProgressBar, option);
}

} // namespace pixelsieve::app
