#pragma once
// The run's progress bar: its range is 0 to 100, which is what assistive technology reads, and
// it draws the fraction of a percent as well, so the bar moves smoothly over long runs.

#include <QProgressBar>

namespace pixelsieve::app {

class ProgressBar : public QProgressBar {
    Q_OBJECT

  public:
    explicit ProgressBar(QWidget* parent = nullptr);

    // Sets the progress, clamped to 0..100; value() becomes its whole percent, cut toward 0, so
    // 100 is read only once everything is done.
    void set_percent(double percent);
    // The progress as last set, fraction included.
    double percent() const { return percent_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double percent_ = 0;
};

} // namespace pixelsieve::app
