#pragma once
// Worker threads of runs. Nobody waits for a worker while the window lives; the program's entry
// waits for all of them after the event loop has ended, so a run finishes its list.

#include <functional>

namespace pixelsieve::app {

class RunningWorkers {
  public:
    // Runs `body` on a new thread. Threads that have ended are joined on the way.
    static void start(std::function<void()> body);
    // Blocks until every started body has returned, then joins their threads.
    static void wait_all();
    // Bodies still running.
    static int running();
};

} // namespace pixelsieve::app
