#include "platform/TaskPool.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace pixelsieve::platform {

namespace {

thread_local TaskPool* current_pool = nullptr;

} // namespace

TaskPool::TaskPool(int threads) : size_(std::max(threads, 0)) {}

TaskPool::~TaskPool()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (Sleeper* sleeper : sleeping_)
            sleeper->wake.notify_one();
    }
    threads_.join_all();
    // A pool of no threads (or none to be had) leaves its queue to this thread.
    std::unique_lock lock(mutex_);
    while (!queue_.empty()) {
        Entry entry = std::move(queue_.front());
        queue_.pop_front();
        --entry.group->queued_;
        run_entry(std::move(entry), lock);
    }
}

int TaskPool::started() const
{
    std::lock_guard lock(mutex_);
    return started_;
}

TaskPool* TaskPool::current()
{
    return current_pool;
}

TaskPool& TaskPool::current_or_own(std::unique_ptr<TaskPool>& own, int threads)
{
    if (TaskPool* pool = current())
        return *pool;
    own = std::make_unique<TaskPool>(threads);
    return *own;
}

TaskPool::Use::Use(TaskPool* pool) : previous_(current_pool)
{
    current_pool = pool;
}

TaskPool::Use::~Use()
{
    current_pool = previous_;
}

bool TaskPool::submit(TaskGroup& group, std::function<void()> task, bool at_once)
{
    std::lock_guard lock(mutex_);
    // A task that must be taken at once needs an idle thread that no task queued before it
    // will take, else a new thread.
    const bool start =
        at_once && static_cast<int>(sleeping_.size()) <= static_cast<int>(queue_.size()) - coming_;
    if (start && (stopping_ || started_ >= size_))
        return false;
    try {
        queue_.push_back({&group, std::move(task)});
    } catch (const std::bad_alloc&) {
        return false;
    }
    ++group.queued_;
    if (start) {
        if (start_thread())
            return true;
        queue_.pop_back();
        --group.queued_;
        return false;
    }
    // The thread that went idle last takes it: its caches are warm, and a light load spreads
    // over few threads (and their heaps). None idle: a thread more while the queue holds more
    // than the threads on their way will take; none to be had leaves the task to the threads
    // there are, or to the group's waiter.
    if (!wake_one() && !stopping_ && started_<size_&& static_cast<int>(queue_.size())> coming_)
        start_thread();
    return true;
}

bool TaskPool::wake_one()
{
    if (sleeping_.empty())
        return false;
    Sleeper* sleeper = sleeping_.back();
    sleeping_.pop_back();
    sleeper->woken = true;
    ++coming_;
    sleeper->wake.notify_one();
    return true;
}

bool TaskPool::start_thread()
{
    if (!threads_.start([this] { thread_body(); }))
        return false;
    ++started_;
    ++coming_;
    return true;
}

bool TaskPool::take_of(TaskGroup& group, Entry& entry)
{
    if (group.queued_ == 0)
        return false;
    // The first entries are for the threads on their way (each takes the front): a waiter
    // that took one would only race them, and stop what it waits beside (a PNG's rows) while
    // it runs the task. Those further back no thread is coming for yet.
    const auto first = queue_.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(
                                            static_cast<std::size_t>(coming_), queue_.size()));
    const auto found = std::find_if(first, queue_.end(),
                                    [&](const Entry& queued) { return queued.group == &group; });
    if (found == queue_.end())
        return false;
    entry = std::move(*found);
    queue_.erase(found);
    --group.queued_;
    return true;
}

bool TaskPool::run_one(TaskGroup& group)
{
    std::unique_lock lock(mutex_);
    Entry entry;
    if (!take_of(group, entry))
        return false;
    run_entry(std::move(entry), lock);
    return true;
}

void TaskPool::wait(TaskGroup& group)
{
    std::unique_lock lock(mutex_);
    while (group.queued_ > 0 || group.running_ > 0) {
        Entry entry;
        if (take_of(group, entry))
            run_entry(std::move(entry), lock);
        else
            ended_.wait(lock); // the rest are running on other threads
    }
}

int TaskPool::cancel(TaskGroup& group)
{
    std::vector<std::function<void()>> dropped;
    std::unique_lock lock(mutex_);
    for (auto it = queue_.begin(); it != queue_.end();) {
        if (it->group == &group) {
            try {
                dropped.push_back(std::move(it->task));
            } catch (const std::bad_alloc&) {
                it->task = nullptr; // goes here, under the lock
            }
            it = queue_.erase(it);
            --group.queued_;
        } else {
            ++it;
        }
    }
    lock.unlock();
    ended_.notify_all();
    const int count = static_cast<int>(dropped.size());
    dropped.clear(); // the tasks' captures go outside the lock
    return count;
}

bool TaskPool::done(TaskGroup& group)
{
    std::lock_guard lock(mutex_);
    return group.queued_ == 0 && group.running_ == 0;
}

int TaskPool::threw(TaskGroup& group)
{
    std::lock_guard lock(mutex_);
    return group.threw_;
}

void TaskPool::run_entry(Entry entry, std::unique_lock<std::mutex>& lock)
{
    TaskGroup& group = *entry.group;
    ++group.running_;
    lock.unlock();
    bool threw = false;
    try {
        entry.task();
    } catch (...) {
        threw = true; // counted for the group's owner; it never leaves this thread
    }
    // Its captures go before the group may be seen done: its owner may then free them.
    entry.task = nullptr;
    lock.lock();
    --group.running_;
    if (threw)
        ++group.threw_;
    ended_.notify_all();
}

void TaskPool::thread_body()
{
    current_pool = this;
    Sleeper me;
    std::unique_lock lock(mutex_);
    --coming_;
    for (;;) {
        if (!queue_.empty()) {
            Entry entry = std::move(queue_.front());
            queue_.pop_front();
            --entry.group->queued_;
            run_entry(std::move(entry), lock);
            continue;
        }
        if (stopping_)
            return; // with nothing left
        me.woken = false;
        sleeping_.push_back(&me);
        me.wake.wait(lock, [&] { return me.woken || stopping_; });
        if (me.woken)
            --coming_;
        else
            sleeping_.erase(std::find(sleeping_.begin(), sleeping_.end(), &me));
    }
}

} // namespace pixelsieve::platform
