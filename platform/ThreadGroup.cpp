#include "platform/ThreadGroup.h"

#include <atomic>
#include <new>
#include <system_error>
#include <utility>

#include <QThread>

#include "platform/QtRegexJit.h"
#include "platform/TimeZone.h"

namespace pixelsieve::platform {

namespace {

// Every worker is started here, so this file's static initialisation runs on the process's
// main thread before any worker exists. Two things of Qt's must happen there: Qt takes the
// first thread that touches it for its main thread, and its image plugins keep that thread's
// record (a worker that did so and ended first leaves them a freed record to release at exit,
// which corrupts the heap); and on Windows the regex JIT must be off before Qt compiles its
// first pattern. The environment is set here too, while no other thread can read it.
[[maybe_unused]] const bool process_ready_for_workers =
    (read_time_zone_once(), keep_qt_regex_jit_off(), static_cast<void>(QThread::currentThread()),
     true);

} // namespace

ThreadGroup::~ThreadGroup()
{
    join_all();
}

bool ThreadGroup::start(std::function<void()> body)
{
    std::lock_guard lock(mutex_);
    for (auto it = members_.begin(); it != members_.end();) {
        if (it->done->load()) {
            it->thread.join(); // its body has returned: this is quick
            it = members_.erase(it);
        } else {
            ++it;
        }
    }
    try {
        // The member first: once its thread runs, nothing may throw before it is kept.
        auto done = std::make_shared<std::atomic<bool>>(false);
        members_.push_back({std::thread(), done});
        members_.back().thread = std::thread([body = std::move(body), done] {
            body();
            done->store(true);
        });
    } catch (const std::system_error&) {
        members_.pop_back();
        return false;
    } catch (const std::bad_alloc&) {
        if (!members_.empty() && !members_.back().thread.joinable())
            members_.pop_back();
        return false;
    }
    return true;
}

void ThreadGroup::join_all()
{
    for (;;) {
        std::list<Member> taken;
        {
            std::lock_guard lock(mutex_);
            if (members_.empty())
                return;
            taken.swap(members_);
        }
        for (auto& member : taken)
            member.thread.join();
    }
}

int ThreadGroup::running() const
{
    std::lock_guard lock(mutex_);
    int count = 0;
    for (const auto& member : members_)
        count += member.done->load() ? 0 : 1;
    return count;
}

int ThreadGroup::size() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(members_.size());
}

} // namespace pixelsieve::platform
