/*
 * Colours whole log lines that count as failures, working block by block as the log's document
 * changes.
 */
#include "app/FailureHighlighter.h"

#include <QPlainTextEdit>

#include "app/LogLines.h"
#include "widgets/Theme.h"

namespace pixelsieve::app {

FailureHighlighter::FailureHighlighter(QPlainTextEdit* log) : QSyntaxHighlighter(log->document()) {}

void FailureHighlighter::recolour(QPlainTextEdit* log)
{
    // The highlighter is a child of the document, so it is found there without a stored pointer.
    if (auto* highlighter = log->document()->findChild<FailureHighlighter*>())
        highlighter->rehighlight();
}

void FailureHighlighter::highlightBlock(const QString& text)
{
    if (is_failure_line(text))
        setFormat(0, int(text.size()), widgets::error_colour(widgets::applied_theme_variant()));
}

} // namespace pixelsieve::app
