#pragma once
// One pool of threads per run: the documents of a run of jobs, their unpacking, their PDF
// exports, their conversions and each PNG's bands all run as tasks here, so that the run
// keeps its thread budget however the work nests.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ThreadGroup.h"

namespace pixelsieve::platform {

class TaskGroup;

// The calls are virtual so that the imaging module, which carries its own copy of the
// core's code, runs the run's own pool. Thread-safe.
class TaskPool {
  public:
    // A pool of up to `threads` threads (0 or less: none, and every task runs on the thread
    // that waits for its group), started through a ThreadGroup as tasks come and kept until
    // the pool goes.
    explicit TaskPool(int threads);
    // Lets the threads run what is still queued, then joins them. Every group must be done.
    virtual ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // The threads it may start.
    int size() const { return size_; }
    // Threads started so far.
    int started() const;

    // The pool the calling thread works for: its own on the pool's threads, else the one a
    // Use installed on this thread; null when there is none. (The imaging module's copy of
    // this knows none: it is handed the pool.)
    static TaskPool* current();
    // current(), else a new pool of `threads` threads, which `own` keeps; never null.
    static TaskPool& current_or_own(std::unique_ptr<TaskPool>& own, int threads);

    // Installs `pool` as current() on this thread for its lifetime (null: none).
    class Use {
      public:
        explicit Use(TaskPool* pool);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

      private:
        TaskPool* previous_;
    };

  private:
    friend class TaskGroup;
    struct Entry {
        TaskGroup* group;
        std::function<void()> task;
    };
    // An idle thread, on its own stack while it waits.
    struct Sleeper {
        std::condition_variable wake;
        bool woken = false;
    };

    // What TaskGroup's calls do; the group belongs to this pool.
    virtual bool submit(TaskGroup& group, std::function<void()> task, bool at_once);
    virtual bool run_one(TaskGroup& group);
    virtual void wait(TaskGroup& group);
    virtual int cancel(TaskGroup& group);
    virtual bool done(TaskGroup& group);
    virtual int threw(TaskGroup& group);

    void thread_body();
    // Wakes the thread that went idle last; false when none is idle (with mutex_ held).
    bool wake_one();
    // Starts a thread, counted as coming for a task (with mutex_ held).
    bool start_thread();
    // Runs `entry`'s task, catching what it throws; with mutex_ held through `lock`, released
    // meanwhile.
    void run_entry(Entry entry, std::unique_lock<std::mutex>& lock);
    // Takes the first queued entry of `group`, if any (with mutex_ held).
    bool take_of(TaskGroup& group, Entry& entry);

    const int size_;
    mutable std::mutex mutex_;
    std::condition_variable ended_; // for waiters: a task ended
    std::deque<Entry> queue_;
    std::vector<Sleeper*> sleeping_; // idle threads, the last to go idle last
    int coming_ = 0;                 // threads woken or started, not yet looking at the queue
    int started_ = 0;                // threads started
    bool stopping_ = false;
    ThreadGroup threads_; // last: joined before the rest goes
};

// Tasks that one caller submits to a pool and waits for. A waiter runs the group's queued
// tasks itself, so a task that waits for its own subtasks never waits for a thread of a pool
// that is full: nested waits can't deadlock, even with no thread at all. What a task throws
// is caught on its thread and counted (threw()), never rethrown elsewhere.
class TaskGroup {
  public:
    // A group on `pool`, which outlives it.
    explicit TaskGroup(TaskPool& pool) : pool_(pool) {}
    // Waits as wait() does.
    ~TaskGroup() { wait(); }
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    // Queues `task` for a thread of the pool (or the group's waiter). False when it could not
    // be queued (no memory): the caller does the work itself.
    bool submit(std::function<void()> task) { return pool_.submit(*this, std::move(task), false); }
    // Queues `task` only when a thread of the pool takes it at once (an idle one, or one
    // started for it), for a task that waits for others outside the group: false, with
    // nothing queued, when there is none to be had.
    bool start(std::function<void()> task) { return pool_.submit(*this, std::move(task), true); }
    // Runs one queued task of this group on the calling thread; false when none is queued
    // that no thread of the pool is on its way to take.
    bool run_one() { return pool_.run_one(*this); }
    // Runs the queued tasks that no thread is on its way to take on the calling thread, and
    // waits until every task submitted so far (and meanwhile) has ended.
    void wait() { pool_.wait(*this); }
    // Drops the tasks not yet begun (they never run); returns how many. Those begun go on.
    int cancel() { return pool_.cancel(*this); }
    // True when no task of the group is queued or running.
    bool done() { return pool_.done(*this); }
    // Tasks that threw.
    int threw() { return pool_.threw(*this); }
    TaskPool& pool() const { return pool_; }

  private:
    friend class TaskPool;
    TaskPool& pool_;
    // Guarded by the pool's mutex.
    int queued_ = 0;
    int running_ = 0;
    int threw_ = 0;
};

} // namespace pixelsieve::platform
