#pragma once
// Shows run messages: log lines (or JSON lines) on one stream, a progress bar on another.

#include <cstddef>
#include <ostream>
#include <string>

#include "run/RunMessage.h"

namespace pixelsieve::cli {

// One run message as a JSON object {"type": ..., "data": ...}, without a line feed. Bytes
// that are not UTF-8 come out as U+FFFD. Never throws.
std::string json_line(const run::RunMessage& message);

// "[#####     ] done/total" in `width` cells.
std::string progress_bar(std::size_t done, std::size_t total, std::size_t width = 30);

class RunPrinter {
  public:
    // `bar` may be null: no progress display.
    RunPrinter(std::ostream& out, std::ostream* bar, bool json);

    // Call on the run's start state message, with the number of documents of the run.
    void begin_run(std::size_t documents);
    // Prints the message: with JSON every message, otherwise the text of "log" messages.
    void show(const run::RunMessage& message);

  private:
    void erase_bar();
    void draw_bar();

    std::ostream& out_;
    std::ostream* bar_;
    bool json_;
    bool bar_shown_ = false;
    bool running_ = false;
    std::size_t total_ = 0;
    std::size_t done_ = 0;
};

} // namespace pixelsieve::cli
