#include "engine/image/ConversionPool.h"

#include <algorithm>
#include <utility>

#include "engine/FileNames.h"
#include "engine/image/DecodedPixels.h"
#include "engine/image/ImageConversion.h"
#include "engine/image/ImagingModule.h"
#include "platform/Utf8Path.h"

namespace pixelsieve::engine {

namespace {

// Each conversion holds its source, its encoded result and vips' buffers: a bound keeps a
// document of large pictures well below 1 GiB on machines of many cores.
constexpr int kMostThreads = 4;
// Pixels handed over wait in memory for their turn; beyond this the caller converts or waits.
constexpr std::uint64_t kMostPixelsHeld = std::uint64_t{256} << 20;

std::uint64_t pixel_bytes(const ConversionTask& task)
{
    return task.pixels ? task.pixels->samples.size() : 0;
}

} // namespace

ConversionPool::ConversionPool(ConversionFormat format, LogSink& message_queue, int threads,
                               ConversionMemory& memory)
    : format_(format), message_queue_(message_queue), threads_(std::min(threads, kMostThreads)),
      encoder_threads_(std::max(1, threads / std::max(1, threads_))), memory_(memory),
      tasks_(platform::TaskPool::current_or_own(own_pool_, threads))
{
}

ConversionPool::~ConversionPool()
{
    finish();
    // Tasks not begun would find nothing left.
    tasks_.cancel();
    tasks_.wait();
}

void ConversionPool::add(std::filesystem::path file)
{
    add(ConversionTask{std::move(file), {}, {}});
}

void ConversionPool::add_failed(std::string failure_text)
{
    if (threads_ <= 1) {
        message_queue_.log("  -> " + failure_text);
        return;
    }
    std::lock_guard lock(mutex_);
    // Taken by no thread: posted as soon as everything before it is.
    files_.emplace_back();
    failures_.emplace_back(std::move(failure_text));
    finished_.push_back(1);
    after_earlier_.push_back(0);
    post_finished_in_order();
}

void ConversionPool::add(ConversionTask task)
{
    if (threads_ <= 1) {
        if (auto failed = ImagingModule::convert(task, format_, encoder_threads_, &memory_))
            message_queue_.log("  -> " + *failed);
        return;
    }
    if (task.target.empty())
        task.target = default_conversion_target(task.source, format_);
    bool convert_here = false;
    {
        std::unique_lock lock(mutex_);
        // Past the bound this thread converts what no task has begun (the pool's threads may
        // be busy elsewhere), or waits for a conversion to end.
        const std::uint64_t held = pixel_bytes(task);
        while (held > 0 && pixels_held_ > 0 && pixels_held_ + held > kMostPixelsHeld) {
            if (next_ < files_.size() && converting_ < threads_)
                convert_next(lock);
            else
                idle_.wait(lock);
        }
        pixels_held_ += held;
        const bool shared_name = takes_earlier_name(names_, task);
        files_.push_back(std::move(task));
        failures_.emplace_back();
        finished_.push_back(0);
        after_earlier_.push_back(shared_name ? 1 : 0);
        // Tasks on demand: a document with one image needs none beside this one.
        if (active_ < threads_ && files_.size() - next_ > static_cast<std::size_t>(active_)) {
            if (tasks_.submit([this] { drain(); }))
                ++active_;
            else if (active_ == 0)
                convert_here = true; // nothing could be queued: this one does the work
        }
    }
    if (convert_here)
        run_here();
}

bool ConversionPool::takes_earlier_name(std::set<std::string>& names, const ConversionTask& task)
{
    // Its own two names once: a target that is its source (image.jpeg to JPEG) is no other
    // conversion's name, and must not make every such picture wait for the ones before it.
    const std::set<std::string> own = {name_key(platform::to_utf8(task.source)),
                                       name_key(platform::to_utf8(task.target))};
    bool shared = false;
    for (const std::string& key : own)
        shared = !names.insert(key).second || shared;
    return shared;
}

void ConversionPool::finish()
{
    std::unique_lock lock(mutex_);
    while (posted_ < files_.size()) {
        // The pool's threads may all be busy elsewhere: the files no task has begun are
        // converted here, within the bound of conversions at once.
        if (next_ < files_.size() && converting_ < threads_)
            convert_next(lock);
        else
            idle_.wait(lock);
    }
}

void ConversionPool::post_finished_in_order()
{
    while (posted_ < files_.size() && finished_[posted_]) {
        if (failures_[posted_])
            message_queue_.log("  -> " + *failures_[posted_]);
        failures_[posted_].reset();
        ++posted_;
        idle_.notify_all();
    }
}

void ConversionPool::run_here()
{
    std::unique_lock lock(mutex_);
    while (next_ < files_.size())
        convert_next(lock);
}

void ConversionPool::drain()
{
    std::unique_lock lock(mutex_);
    while (next_ < files_.size())
        convert_next(lock);
    // Under the lock that add() takes: a file added from now on gets a task of its own.
    --active_;
}

void ConversionPool::convert_next(std::unique_lock<std::mutex>& lock)
{
    const std::size_t index = next_++;
    if (finished_[index])
        return; // failed before it started
    if (after_earlier_[index])
        idle_.wait(lock, [this, index] { return posted_ >= index; });
    ConversionTask task = files_[index];
    files_[index].pixels.reset();
    ++converting_;
    lock.unlock();
    std::optional<std::string> failed =
        ImagingModule::convert(task, format_, encoder_threads_, &memory_);
    const std::uint64_t held = pixel_bytes(task);
    task.pixels.reset();
    lock.lock();
    pixels_held_ -= held;
    --converting_;
    idle_.notify_all();
    failures_[index] = std::move(failed);
    finished_[index] = 1;
    post_finished_in_order();
}

} // namespace pixelsieve::engine
