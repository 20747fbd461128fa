/*
 * Runs each body on a thread of its own and keeps that thread in a list, next to a flag the thread
 * sets once the body has returned. Starting a body first joins the threads whose flag is set, so
 * finished ones don't pile up in a long-lived group. Destroying the group joins the rest.
 */
#include "platform/ThreadGroup.h"

#include <atomic>
#include <new>
#include <system_error>
#include <utility>

namespace pixelsieve::platform {

namespace {

std::atomic<long> threads_started{0};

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
        threads_started.fetch_add(1, std::memory_order_relaxed);
    } catch (const std::system_error&) {
        members_.pop_back();
        return false;
    } catch (const std::bad_alloc&) {
        // Memory can run out before or after the new member enters the list. Only a member without
        // a thread is the new one; an older one at the back is joinable and must stay.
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
        // Joined without the lock, so that a body still running can call start() on this group;
        // the next pass takes what it added.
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

long ThreadGroup::started_in_process()
{
    return threads_started.load(std::memory_order_relaxed);
}

int ThreadGroup::size() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(members_.size());
}

} // namespace pixelsieve::platform
