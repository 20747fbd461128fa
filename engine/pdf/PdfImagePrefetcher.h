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

#include "platform/ThreadGroup.h"

namespace pixelsieve::engine {

struct DecodedPixels;

class PdfImagePrefetcher {
  public:
    struct Export {
        std::string bytes;
        std::string extension;
        std::shared_ptr<DecodedPixels> pixels = nullptr; // instead of a PNG's bytes, when asked for
    };

    // Starts up to `workers` threads (fewer when the system gives no more), each with a MuPDF
    // context (`memory_limit`) and an opened copy of the document at `document` of its own. The
    // first lists the pages as list_page_images does; together they export each listed image object
    // once, in the order of first listing, a few ahead of take(). Images whose export_footprint
    // exceeds `largest` bytes or is at most `smallest` (quicker to export than to hand over), and
    // every export that fails or repairs the copy, are left to the caller. With `as_pixels`,
    // PNGs come as their pixels (export_image's as_pixels), for a conversion.
    PdfImagePrefetcher(std::filesystem::path document, int page_count, int workers,
                       std::size_t memory_limit, std::uint64_t smallest, std::uint64_t largest,
                       bool as_pixels = false);
    // Stops and joins the workers.
    ~PdfImagePrefetcher();
    PdfImagePrefetcher(const PdfImagePrefetcher&) = delete;
    PdfImagePrefetcher& operator=(const PdfImagePrefetcher&) = delete;

    // The export of image object `xref` as export_image would give it, waiting while a worker
    // is at it; nothing when no worker has it (the caller exports it then, and no worker
    // starts it afterwards). Each object is handed out once.
    std::optional<Export> take(int xref);

  private:
    enum class State { pending, working, done, left };

    void run(int worker);

    const std::filesystem::path path_;
    const int page_count_;
    const std::size_t memory_limit_;
    const std::uint64_t smallest_;
    const std::uint64_t largest_;
    const bool as_pixels_;
    const std::size_t window_; // finished exports waiting for take() at most

    std::mutex mutex_;
    std::condition_variable work_; // for the workers: something to list or export, or stop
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
    int idle_ = 0; // workers waiting for work
    platform::ThreadGroup threads_;
};

} // namespace pixelsieve::engine
