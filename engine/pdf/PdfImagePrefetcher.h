#pragma once
// Exports the image objects of one PDF document ahead of the thread that writes them.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/TaskPool.h"

namespace pixelsieve::engine {

struct DecodedPixels;

class PdfImagePrefetcher {
  public:
    struct Export {
        std::string bytes;
        std::string extension;
        std::shared_ptr<DecodedPixels> pixels = nullptr; // instead of a PNG's bytes, when asked for
    };

    // Runs up to `workers` workers as tasks of the run's TaskPool (TaskPool::current(); else a
    // pool of its own of `workers` threads), each with a MuPDF context (`memory_limit`) and an
    // opened copy of the document at `document` of its own, kept from task to task. The
    // first lists the pages as list_page_images does; together they export each listed image
    // object once, in the order of first listing, a few ahead of take(). A worker with nothing
    // to do ends its task and is given a new one when there is work again, so it never holds a
    // thread of the pool while it waits. Images whose export_footprint exceeds `largest` bytes
    // or is at most `smallest` (quicker to export than to hand over), and every export that
    // fails or repairs the copy, are left to the caller. With `as_pixels`, PNGs come as their
    // pixels (export_image's as_pixels), for a conversion.
    PdfImagePrefetcher(std::filesystem::path document, int page_count, int workers,
                       std::size_t memory_limit, std::uint64_t smallest, std::uint64_t largest,
                       bool as_pixels = false);
    // Stops the workers: those not begun never start, and it waits for those at work.
    ~PdfImagePrefetcher();
    PdfImagePrefetcher(const PdfImagePrefetcher&) = delete;
    PdfImagePrefetcher& operator=(const PdfImagePrefetcher&) = delete;

    // The export of image object `xref` as export_image would give it, waiting while a worker
    // is at it; nothing when no worker has it (the caller exports it then, and no worker
    // starts it afterwards). Each object is handed out once.
    std::optional<Export> take(int xref);

  private:
    enum class State { pending, working, done, left };
    struct Worker;

    // A task of the pool: takes a free worker and works with it until it has nothing to do.
    void run();
    // Gives a task to each worker that would find work, up to the workers free (with mutex_
    // held).
    void wake();

    const std::filesystem::path path_;
    const int page_count_;
    const std::size_t memory_limit_;
    const std::uint64_t smallest_;
    const std::uint64_t largest_;
    const bool as_pixels_;
    const std::size_t window_; // finished exports waiting for take() at most

    std::mutex mutex_;
    std::condition_variable done_; // for take(): an export ended
    std::vector<int> xrefs_;       // in the order of first listing
    std::vector<State> states_;
    std::vector<Export> exports_;
    std::unordered_map<int, std::size_t> position_; // xref -> index in xrefs_
    std::size_t next_ = 0;                          // the first index no worker has looked at
    std::size_t waiting_ = 0;                       // done, not yet taken
    int next_page_ = 0;
    bool listing_done_ = false;
    bool stopping_ = false;
    bool caller_waiting_ = false;
    std::vector<std::unique_ptr<Worker>> workers_;
    int tasks_given_ = 0;                          // tasks submitted and not ended
    std::unique_ptr<platform::TaskPool> own_pool_; // when the run has none
    platform::TaskGroup tasks_;                    // last: waited for before the rest goes
};

} // namespace pixelsieve::engine
