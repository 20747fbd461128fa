#pragma once
// The window's content area, which holds the welcome and the log view. While files are dragged
// over the window it is drawn highlighted: a dashed border and a tint in the theme's highlight
// colour, which both variants set.

#include <QWidget>

namespace pixelsieve::app {

class DropArea : public QWidget {
    Q_OBJECT

  public:
    explicit DropArea(QWidget* parent = nullptr);

    // Draws the highlight while `on`, the plain area otherwise.
    void set_highlighted(bool on);
    bool highlighted() const { return highlighted_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool highlighted_ = false;
};

} // namespace pixelsieve::app
