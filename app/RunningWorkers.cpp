/*
 * Keeps a process-wide list of threads, each paired with a flag that its body has returned. The
 * list is touched only under one mutex, and start clears ended threads out of it before adding a
 * new one. wait_all has to run before the program exits, because destroying a std::thread that was
 * not joined terminates the process.
 */
#include "app/RunningWorkers.h"

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace pixelsieve::app {

namespace {

struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
};

std::mutex& workers_mutex()
{
    static std::mutex mutex;
    return mutex;
}

std::list<Worker>& workers()
{
    static std::list<Worker> list;
    return list;
}

} // namespace

void RunningWorkers::start(std::function<void()> body)
{
    std::lock_guard lock(workers_mutex());
    auto& list = workers();
    for (auto it = list.begin(); it != list.end();) {
        // The flag is set as the thread's last step, so this join hardly blocks although the mutex
        // is held.
        if (it->done->load()) {
            it->thread.join();
            it = list.erase(it);
        } else {
            ++it;
        }
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    list.push_back({std::thread([body = std::move(body), done] {
                        body();
                        done->store(true);
                    }),
                    done});
}

void RunningWorkers::wait_all()
{
    std::list<Worker> taken;
    {
        // The lock covers only the swap: a body that calls start or running while it is being
        // joined would otherwise deadlock.
        std::lock_guard lock(workers_mutex());
        taken.swap(workers());
    }
    for (auto& worker : taken)
        worker.thread.join();
}

int RunningWorkers::running()
{
    std::lock_guard lock(workers_mutex());
    int count = 0;
    for (const auto& worker : workers())
        count += worker.done->load() ? 0 : 1;
    return count;
}

} // namespace pixelsieve::app
