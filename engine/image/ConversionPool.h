#pragma once
// The conversions of one document's image files, on a few threads while extraction goes on.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/LogSink.h"
#include "engine/image/ConversionMemory.h"
#include "engine/image/ImageConversion.h"
#include "platform/ThreadGroup.h"

namespace pixelsieve::engine {

class ConversionPool {
  public:
    // Converts with convert_image(file, `format`) on up to `threads` threads (4 at most);
    // with 1 (or less) each add() converts at once on the calling thread. `threads` is the
    // document's thread budget: each conversion deflates its PNG on its share of it. Every
    // conversion holds its share of `memory` (the run's, outliving the pool) while it runs.
    ConversionPool(std::string format, LogSink& message_queue, int threads,
                   ConversionMemory& memory = ConversionMemory::for_runs());
    // Waits as finish() does.
    ~ConversionPool();
    ConversionPool(const ConversionPool&) = delete;
    ConversionPool& operator=(const ConversionPool&) = delete;

    // Queues `file` (completely written and closed) for conversion. Each failure text is
    // posted as the log line "  -> " + text, in the order of add(), whatever order the
    // conversions end in. A conversion that touches a name an earlier one touches waits for
    // everything before it, so the files left are those of one conversion at a time.
    void add(std::filesystem::path file);
    // The same for a conversion whose names the caller decided.
    void add(ConversionTask task);
    // A conversion that failed before it could start: its failure text is posted in its turn.
    void add_failed(std::string failure_text);
    // Returns once every added file is converted and every failure line posted.
    void finish();

  private:
    void run();
    // Converts what no thread has taken, on the calling thread.
    void run_here();
    // Takes the next file and converts it; with mutex_ held through `lock`, released meanwhile.
    void convert_next(std::unique_lock<std::mutex>& lock);
    void post_finished_in_order(); // with mutex_ held

    const std::string format_;
    LogSink& message_queue_;
    const int threads_;
    const int encoder_threads_; // for each PNG
    ConversionMemory& memory_;

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable idle_;
    std::vector<ConversionTask> files_;
    std::vector<std::optional<std::string>> failures_;
    std::vector<char> finished_;
    std::vector<char> after_earlier_; // waits for every earlier conversion to end
    std::set<std::string> names_;     // sources and targets of every conversion so far
    std::size_t next_ = 0;            // the first file no thread has taken
    std::size_t posted_ = 0;          // the files whose outcome has been posted
    bool stopping_ = false;
    int started_ = 0; // threads running run()
    platform::ThreadGroup workers_;
};

} // namespace pixelsieve::engine
