#pragma once
// What a log line says about a run, read from its text as the worker and the extractors write
// it: a document's heading "(i/n): name", and the "  -> " lines that report a failure.

#include <QStringView>

namespace pixelsieve::app {

// A document's failure: "  -> " and one of the failure texts ("Office形式ではないか、…",
// "エラー: …", "PDF/AIの解析エラー: …", "サポートされていないファイル形式です。").
bool is_document_failure_line(QStringView line);

// A picture that could not be converted: "  -> 画像変換失敗…".
bool is_conversion_failure_line(QStringView line);

// Either kind of failure line.
bool is_failure_line(QStringView line);

// A document's heading, "(i/n): name" with whole numbers i and n.
bool is_document_heading(QStringView line);

} // namespace pixelsieve::app
