#include "run/ProcessingJobs.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "engine/FileNames.h"
#include "engine/office/ScratchFolder.h"
#include "platform/Parallelism.h"
#include "platform/TaskPool.h"
#include "run/OutputConflicts.h"
#include "run/OutputPlan.h"

namespace pixelsieve::run {

namespace {

namespace fs = std::filesystem;
using engine::ExtractionResult;

// One document that an extractor handles, and what handling it gave.
struct Job {
    std::size_t index = 0; // in the run's list
    const Extractor* extractor = nullptr;
    std::vector<std::size_t> waits; // earlier jobs that must be done first
    enum class State { waiting, running, done } state = State::waiting;
    std::unique_ptr<MessageQueue> messages; // the extractor's lines, held until its turn
    std::optional<ExtractionResult> result;
    std::exception_ptr thrown;
};

// Hands the jobs to the workers in order, as far as their waits and a window ahead of the
// reports allow, and gives each job's outcome back to the reporting thread in order.
class JobBoard {
  public:
    JobBoard(std::vector<Job>& jobs, const EventFlag& cancel_requested,
             const std::vector<fs::path>& files, const OutputPlan& plan,
             const Extractors& extractors, engine::ConversionFormat conversion_format,
             std::size_t workers)
        : jobs_(jobs), cancel_requested_(cancel_requested), files_(files), plan_(plan),
          extractors_(extractors), conversion_format_(conversion_format), window_(8 * workers + 32),
          cancel_listening_(cancel_requested.listen([this] {
              std::lock_guard lock(mutex_);
              changed_.notify_all();
          }))
    {
    }

    // A worker: handles claimed jobs with `threads` threads each until none is left to claim.
    void work(int threads)
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (stopping_ || nothing_left())
                break;
            if (const std::optional<std::size_t> claimed = claim()) {
                lock.unlock();
                handle(*claimed, threads);
                lock.lock();
                finish(*claimed);
                continue;
            }
            // Woken by a job's end, the window's move or a cancel.
            changed_.wait(lock);
        }
        --workers_;
        changed_.notify_all();
    }

    // The outcome of job `m`, the next to report, once it is done (handled here with
    // `threads` threads when no worker will); its held lines go to `queue` first. Rethrows
    // what the extractor threw. `last` is set when no job after `m` will be handled.
    ExtractionResult take(std::size_t m, MessageQueue& queue, int threads, bool& last)
    {
        std::unique_lock lock(mutex_);
        Job& job = jobs_[m];
        while (job.state != Job::State::done) {
            if (job.state == Job::State::waiting &&
                (workers_ == 0 || (cancel_requested_.is_set() && m >= claimed_end_))) {
                mark_running(m);
                lock.unlock();
                handle(m, threads);
                lock.lock();
                finish(m);
            } else {
                changed_.wait(lock);
            }
        }
        taken_ = m + 1;
        last = m + 1 == jobs_.size() ||
               (cancel_requested_.is_set() && jobs_[m + 1].state == Job::State::waiting &&
                m + 1 >= claimed_end_);
        changed_.notify_all(); // the window moved
        lock.unlock();

        if (job.messages)
            for (RunMessage& message : job.messages->drain())
                queue.put(std::move(message));
        job.messages.reset();
        if (job.thrown)
            std::rethrow_exception(std::exchange(job.thrown, nullptr));
        ExtractionResult result = std::move(*job.result);
        job.result.reset();
        return result;
    }

    // Counts a worker about to start, before it runs, so that take() leaves it its jobs.
    void add_worker()
    {
        std::lock_guard lock(mutex_);
        ++workers_;
    }

    // Takes back add_worker() for a worker that did not start.
    void worker_not_started()
    {
        std::lock_guard lock(mutex_);
        --workers_;
        changed_.notify_all();
    }

    // Lets the workers end after the job in hand.
    void stop()
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }

  private:
    bool nothing_left() const
    {
        return first_waiting_ == jobs_.size() ||
               (cancel_requested_.is_set() && first_waiting_ >= claimed_end_);
    }

    // The first waiting job whose waits are done, within the window; after a cancel only
    // the gaps below the last job begun, so that the jobs begun are reported without a hole.
    std::optional<std::size_t> claim()
    {
        std::size_t end = std::min(jobs_.size(), taken_ + window_);
        if (cancel_requested_.is_set())
            end = std::min(end, claimed_end_);
        for (std::size_t m = first_waiting_; m < end; ++m) {
            if (jobs_[m].state != Job::State::waiting)
                continue;
            const auto ready = [this](std::size_t wait) {
                return jobs_[wait].state == Job::State::done;
            };
            if (std::all_of(jobs_[m].waits.begin(), jobs_[m].waits.end(), ready)) {
                mark_running(m);
                return m;
            }
        }
        return std::nullopt;
    }

    void mark_running(std::size_t m)
    {
        jobs_[m].state = Job::State::running;
        claimed_end_ = std::max(claimed_end_, m + 1);
        while (first_waiting_ < jobs_.size() && jobs_[first_waiting_].state != Job::State::waiting)
            ++first_waiting_;
    }

    void finish(std::size_t m)
    {
        jobs_[m].state = Job::State::done;
        changed_.notify_all();
    }

    void handle(std::size_t m, int threads)
    {
        Job& job = jobs_[m];
        try {
            job.messages = std::make_unique<MessageQueue>();
            job.result = handle_planned(files_, job.index, plan_, extractors_, *job.extractor,
                                        conversion_format_, *job.messages, threads);
        } catch (...) {
            job.thrown = std::current_exception();
        }
    }

    std::vector<Job>& jobs_;
    const EventFlag& cancel_requested_;
    const std::vector<fs::path>& files_;
    const OutputPlan& plan_;
    const Extractors& extractors_;
    const engine::ConversionFormat conversion_format_;
    const std::size_t window_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t first_waiting_ = 0;
    std::size_t claimed_end_ = 0; // one past the last job begun
    std::size_t taken_ = 0;       // jobs reported
    int workers_ = 0;
    bool stopping_ = false;
    // Last: it ends before the lock its listener takes.
    const EventFlag::Listening cancel_listening_;
};

} // namespace

void processing_jobs(const std::vector<fs::path>& files, OutputPlace place,
                     const fs::path& custom_path, engine::ConversionFormat conversion_format,
                     MessageQueue& message_queue, const EventFlag& cancel_requested,
                     const Extractors& extractors, int jobs, int threads)
{
    const int budget = threads > 0 ? threads : platform::thread_budget();
    // The run's one pool: the jobs, and every document's tasks within them.
    platform::TaskPool pool(budget);
    const platform::TaskPool::Use use(&pool);
    std::size_t handled = 0;
    for (const fs::path& file : files)
        handled += extractor_for(file, extractors) ? 1 : 0;
    // Never more jobs than threads: together they keep the run's budget.
    const int wanted = jobs > 0 ? jobs : budget;
    const int workers = static_cast<int>(std::min<std::size_t>(
        {std::size_t(wanted), std::size_t(budget), std::max<std::size_t>(handled, 1)}));
    if (workers <= 1) {
        processing_thread(files, place, custom_path, conversion_format, message_queue,
                          cancel_requested, extractors, budget);
        return;
    }

    const OutputPlan plan(files, place, custom_path, [&](const fs::path& file) {
        return extractor_for(file, extractors) != nullptr;
    });
    std::vector<Job> board_jobs(handled);
    {
        // Long lists: the places only while the waits are worked out.
        std::vector<DocumentPlace> places;
        places.reserve(handled);
        FolderKeys keys;
        std::size_t m = 0;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const Extractor* extractor = extractor_for(files[i], extractors);
            if (!extractor)
                continue;
            Job& job = board_jobs[m++];
            job.index = i;
            job.extractor = extractor;
            const fs::path folder = plan.output_folder(i);
            // Office documents unpack, and PDFs write their images, in a work folder beside
            // the output folder first; a numbered name that is an output folder of the run
            // counts too (both extractors pass over such names: a second guard).
            const fs::path base = folder.parent_path();
            const std::string stem = engine::stem(engine::file_name_utf8(files[i]));
            std::vector<fs::path> work_folders{engine::ScratchFolder::name_for(base, stem, 1)};
            for (int number = 2;; ++number) {
                fs::path numbered = engine::ScratchFolder::name_for(base, stem, number);
                if (!plan.writes(keys.key(numbered), keys))
                    break;
                work_folders.push_back(std::move(numbered));
            }
            places.push_back({files[i], folder, std::move(work_folders)});
        }
        std::vector<std::vector<std::size_t>> waits = earlier_conflicts(places);
        for (std::size_t i = 0; i < handled; ++i)
            board_jobs[i].waits = std::move(waits[i]);
    }

    JobBoard board(board_jobs, cancel_requested, files, plan, extractors, conversion_format,
                   std::size_t(workers));
    // What processing_thread sees of a cancel: set once the documents begun are reported.
    EventFlag reported_cancel;
    if (cancel_requested.is_set())
        reported_cancel.set();
    std::size_t next = 0;
    const int share = budget / workers;
    const DocumentHandler take = [&](std::size_t, const Extractor&, MessageQueue& queue) {
        bool last = false;
        try {
            ExtractionResult result = board.take(next++, queue, share, last);
            if (last && cancel_requested.is_set())
                reported_cancel.set();
            return result;
        } catch (...) {
            if (last && cancel_requested.is_set())
                reported_cancel.set();
            throw;
        }
    };

    // Each worker has a thread of its own: it waits for jobs that the others finish.
    platform::TaskGroup group(pool);
    for (int w = 0; w < workers; ++w) {
        const int threads_here = share + (w < budget % workers ? 1 : 0);
        board.add_worker();
        if (!group.start([&board, threads_here] { board.work(threads_here); })) {
            board.worker_not_started(); // fewer workers; take() handles what none will
            break;
        }
    }
    processing_thread_with(files, message_queue, reported_cancel, extractors, take);
    board.stop();
    group.wait();
}

} // namespace pixelsieve::run
