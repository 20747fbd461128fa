#pragma once
// The conversions of one document's image files, on a few threads while extraction goes on.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/LogSink.h"
#include "engine/image/ConversionMemory.h"
#include "engine/image/ImageConversion.h"
#include "platform/TaskPool.h"

namespace pixelsieve::engine {

class ConversionPool {
  public:
    // Converts with convert_image(file, `format`), up to `threads` (4 at most) at once, as
    // tasks of the run's TaskPool (TaskPool::current(); else a pool of its own of `threads`
    // threads) and on the thread that waits in finish(); with 1 (or less) each add() converts
    // at once on the calling thread. `threads` is the document's thread budget: each
    // conversion deflates its PNG on its share of it. Every conversion holds its share of
    // `memory` (the run's, outliving the pool) while it runs.
    ConversionPool(ConversionFormat format, LogSink& message_queue, int threads,
                   ConversionMemory& memory = ConversionMemory::for_runs());
    // Waits as finish() does.
    ~ConversionPool();
    ConversionPool(const ConversionPool&) = delete;
    ConversionPool& operator=(const ConversionPool&) = delete;

    // Queues `file` (completely written and closed) for conversion. A task with pixels first
    // converts others here, or waits, while the pixels not yet converted take much memory. Each
    // failure text is posted as the log line "  -> " + text, in the order of add(), whatever order
    // the conversions end in. A conversion that touches a name an earlier one touches waits for
    // everything before it, so the files left are those of one conversion at a time.
    void add(std::filesystem::path file);
    // The same for a conversion whose names the caller decided.
    void add(ConversionTask task);
    // A conversion that failed before it could start: its failure text is posted in its turn.
    void add_failed(std::string failure_text);
    // Returns once every added file is converted and every failure line posted; converts what
    // no task has begun on the calling thread meanwhile.
    void finish();

    // Adds the source's and the target's names of `task` (its target decided) to `names`, the
    // names of the conversions added before it; true when one of them is among those, so that
    // the task must wait for them.
    static bool takes_earlier_name(std::set<std::string>& names, const ConversionTask& task);

  private:
    // A task of the pool: converts files until none is left untaken.
    void drain();
    // Converts what no thread has taken, on the calling thread.
    void run_here();
    // Takes the next file and converts it; with mutex_ held through `lock`, released meanwhile.
    void convert_next(std::unique_lock<std::mutex>& lock);
    void post_finished_in_order(); // with mutex_ held

    const ConversionFormat format_;
    LogSink& message_queue_;
    const int threads_;
    const int encoder_threads_; // for each PNG
    ConversionMemory& memory_;

    std::mutex mutex_;
    std::condition_variable idle_;  // a conversion ended, or an outcome was posted
    std::uint64_t pixels_held_ = 0; // bytes of the pixels of tasks not yet converted
    std::vector<ConversionTask> files_;
    std::vector<std::optional<std::string>> failures_;
    std::vector<char> finished_;
    std::vector<char> after_earlier_;              // waits for every earlier conversion to end
    std::set<std::string> names_;                  // sources and targets of every conversion so far
    std::size_t next_ = 0;                         // the first file no thread has taken
    std::size_t posted_ = 0;                       // the files whose outcome has been posted
    int active_ = 0;                               // drain() tasks submitted and not ended
    int converting_ = 0;                           // conversions under way, on any thread
    std::unique_ptr<platform::TaskPool> own_pool_; // when the run has none
    platform::TaskGroup tasks_;                    // last: waited for before the rest goes
};

} // namespace pixelsieve::engine
