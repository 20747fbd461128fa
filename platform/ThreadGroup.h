#pragma once
// The one way this program starts threads: a group that runs bodies on threads of their own
// and joins them. The run workers and the run's TaskPool (on which everything else runs)
// start theirs here.

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace pixelsieve::platform {

class ThreadGroup {
  public:
    ThreadGroup() = default;
    // Waits as join_all() does.
    ~ThreadGroup();
    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;

    // Runs `body` on a new thread and joins, on the way, threads whose bodies have returned.
    // False when the system gives no thread: `body` is then not run. A body must not throw.
    bool start(std::function<void()> body);
    // Blocks until every started body has returned, then joins their threads. Bodies started
    // meanwhile (from another thread) are waited for too.
    void join_all();
    // Bodies that have not returned yet.
    int running() const;
    // Threads started and not yet joined.
    int size() const;
    // Threads that all groups have started since the process began (the imaging module's copy
    // of this code counts its own): for tests and benchmarks that count thread starts.
    static long started_in_process();

  private:
    struct Member {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    mutable std::mutex mutex_;
    std::list<Member> members_;
};

} // namespace pixelsieve::platform
