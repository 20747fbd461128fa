/*
 * Classifies log lines purely by their text, so the wording here must match what is written to the
 * log, character for character.
 */
#include "app/LogLines.h"

#include <QString>

namespace pixelsieve::app {

namespace {

constexpr QStringView outcome_indent = u"  -> ";

// The rest of an outcome line after its indent; empty for any other line.
QStringView outcome(QStringView line)
{
    return line.startsWith(outcome_indent) ? line.mid(outcome_indent.size()) : QStringView();
}

} // namespace

bool is_document_failure_line(QStringView line)
{
    const QStringView text = outcome(line);
    // The first two texts must match whole; the others are prefixes, since details follow them.
    return text == u"Office形式ではないか、ファイルが破損しています。" ||
           text == u"サポートされていないファイル形式です。" || text.startsWith(u"エラー: ") ||
           text.startsWith(u"PDF/AIの解析エラー: ");
}

bool is_conversion_failure_line(QStringView line)
{
    return outcome(line).startsWith(u"画像変換失敗");
}

bool is_failure_line(QStringView line)
{
    return is_document_failure_line(line) || is_conversion_failure_line(line);
}

// For "(3/12): a.docx", pos stops at the slash (2), then at the closing bracket (5), where "): "
// must follow.
bool is_document_heading(QStringView line)
{
    if (!line.startsWith(u'('))
        return false;
    qsizetype pos = 1;
    const auto digits = [&] {
        const qsizetype start = pos;
        // isDigit also accepts digits of other scripts; the 0x80 limit keeps ASCII only.
        while (pos < line.size() && line[pos].isDigit() && line[pos].unicode() < 0x80)
            ++pos;
        return pos > start;
    };
    if (!digits() || pos >= line.size() || line[pos] != u'/')
        return false;
    ++pos;
    return digits() && line.mid(pos).startsWith(u"): ");
}

} // namespace pixelsieve::app
