#include "app/RunTally.h"

#include <QList>

#include "app/LogLines.h"

namespace pixelsieve::app {

void RunTally::take_log(const QString& text)
{
    for (const QStringView line : QStringView(text).split(u'\n'))
        take_line(line);
}

void RunTally::take_line(QStringView line)
{
    if (is_document_heading(line)) {
        ++handled_;
    } else if (is_document_failure_line(line)) {
        ++failures_;
    } else if (is_conversion_failure_line(line)) {
        ++conversion_failures_;
    } else if (line.startsWith(u"--- ") && line.endsWith(u"個の対象を処理します ---")) {
        bool ok = false;
        const int count =
            line.mid(4, line.size() - 4 - QStringView(u"個の対象を処理します ---").size())
                .toInt(&ok);
        if (ok)
            documents_ = count;
    }
}

QString RunTally::summary(bool cancelled) const
{
    const QString way = QString(" (表示 → %1)").arg(show_last_log_text);
    if (documents_ == 0 && handled_ == 0)
        return "前回の処理: 対象ファイルが見つかりませんでした" + way;
    QString line =
        cancelled
            ? QString("前回の処理 (キャンセル): %1 件中 %2 件を処理、%3 件の出力フォルダを作成")
                  .arg(documents_)
                  .arg(handled_)
                  .arg(output_folders_)
            : QString("前回の処理: %1 件中 %2 件の出力フォルダを作成")
                  .arg(handled_)
                  .arg(output_folders_);
    line += QString("、失敗 %1 件").arg(failures_);
    if (conversion_failures_ > 0)
        line += QString("、画像変換失敗 %1 件").arg(conversion_failures_);
    return line + way;
}

} // namespace pixelsieve::app
