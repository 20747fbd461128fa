#pragma once
// Which of this process's handles a child process started by QProcess gets.

#include <memory>

class QProcess;

namespace pixelsieve::platform {

// While it lives, makes `process` hand its child only the standard handles QProcess set up for
// it, so files other threads have open are not held open by the child too (Windows; elsewhere
// nothing changes). Create it before process.start() and keep it until start() returns.
class ChildHandles {
  public:
    explicit ChildHandles(QProcess& process);
    ~ChildHandles();
    ChildHandles(const ChildHandles&) = delete;
    ChildHandles& operator=(const ChildHandles&) = delete;

  private:
    struct State;
    QProcess& process_;
    std::unique_ptr<State> state_;
};

} // namespace pixelsieve::platform
