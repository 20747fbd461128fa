#pragma once
// Draws the log's failure lines (is_failure_line) in the theme's error colour. Only the drawing
// changes: the text, and so what is copied or saved, stays as it is.

#include <QSyntaxHighlighter>

class QPlainTextEdit;

namespace pixelsieve::app {

class FailureHighlighter : public QSyntaxHighlighter {
    Q_OBJECT

  public:
    // Colours `log`'s lines from now on, in the colour of the theme applied when each line
    // comes. Owned by `log`'s document.
    explicit FailureHighlighter(QPlainTextEdit* log);

    // Draws the failure lines of `log` again in the colour of the theme now applied (after a
    // theme switch); nothing for a log without a highlighter.
    static void recolour(QPlainTextEdit* log);

  protected:
    void highlightBlock(const QString& text) override;
};

} // namespace pixelsieve::app
