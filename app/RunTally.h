#pragma once
// The counts of one run, taken from the run messages as the window receives them, and the line
// the welcome view shows about the last run once it has ended.

#include <QString>

namespace pixelsieve::app {

// The "表示" menu's entry that opens the last run's log.
inline constexpr const char* show_last_log_text = "前回のログを表示...";

class RunTally {
  public:
    // A new run begins: every count back to none.
    void reset() { *this = RunTally(); }
    // One log message's text (a line, or several joined by line feeds).
    void take_log(const QString& text);
    // One "enable_open_folder": an output folder was written.
    void take_output_folder() { ++output_folders_; }

    int documents() const { return documents_; } // the count line's number
    int handled() const { return handled_; }     // headings seen
    int output_folders() const { return output_folders_; }
    int failures() const { return failures_; } // documents that failed
    int conversion_failures() const { return conversion_failures_; }

    // "前回の処理: 3 件中 2 件の出力フォルダを作成、失敗 1 件 (表示 → 前回のログを表示...)",
    // with the cancel, a run without documents and failed conversions said where they happened.
    QString summary(bool cancelled) const;

  private:
    void take_line(QStringView line);
    int documents_ = 0;
    int handled_ = 0;
    int output_folders_ = 0;
    int failures_ = 0;
    int conversion_failures_ = 0;
};

} // namespace pixelsieve::app
