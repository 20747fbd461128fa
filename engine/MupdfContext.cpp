/*
 * Gives MuPDF an allocator that counts every block against a limit, and a set of mutexes shared by
 * the whole process. Each block stores its size in front of the pointer MuPDF sees, so reallocate
 * and release can keep in_use exact. Refused sizes are remembered until granted or cleared.
 */
#include "engine/MupdfContext.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace pixelsieve::engine {

namespace {

// Each block carries its size in front so that frees can be counted.
constexpr std::size_t kHeader = alignof(std::max_align_t);

// MuPDF keeps process-wide state behind fz_lock (openjpeg's allocation context, the font
// libraries): every context must share one set of locks, or their threads race there.
std::array<std::mutex, FZ_LOCK_MAX>& shared_mutexes()
{
    static std::array<std::mutex, FZ_LOCK_MAX> mutexes;
    return mutexes;
}

void lock_shared(void*, int lock)
{
    shared_mutexes()[std::size_t(lock)].lock();
}

void unlock_shared(void*, int lock)
{
    shared_mutexes()[std::size_t(lock)].unlock();
}

const fz_locks_context shared_locks{nullptr, &lock_shared, &unlock_shared};

} // namespace

MupdfContext::MupdfContext(std::size_t memory_limit)
{
    // Must be set before fz_new_context, which already allocates through heap_; with a limit of 0
    // it would get nothing.
    heap_.limit = memory_limit;
    fz_alloc_context alloc{&heap_, &MupdfContext::allocate, &MupdfContext::reallocate,
                           &MupdfContext::release};
    context_ = fz_new_context(&alloc, &shared_locks, FZ_STORE_DEFAULT);
    if (context_) {
        fz_set_warning_callback(context_, &MupdfContext::keep_warning, this);
        // Errors reach us as values through fz_caught_message.
        fz_set_error_callback(context_, &MupdfContext::ignore_error, this);
    }
}

MupdfContext::~MupdfContext()
{
    // Dropping the context frees its blocks through release(), so heap_ must still be alive, as it
    // is in the destructor's body.
    if (context_)
        fz_drop_context(context_);
}

void* MupdfContext::allocate(void* user, std::size_t size)
{
    auto* heap = static_cast<Heap*>(user);
    // Subtracting avoids the overflow that in_use + size could have. With a limit of 100 and 90 in
    // use, 10 is granted and 11 refused. The headers are not counted.
    if (size > heap->limit - heap->in_use) {
        heap->refused = size;
        return nullptr;
    }
    auto* block = static_cast<unsigned char*>(std::malloc(kHeader + size));
    if (!block)
        return nullptr;
    std::memcpy(block, &size, sizeof size);
    heap->in_use += size;
    if (size == heap->refused)
        heap->refused = 0;
    return block + kHeader;
}

void* MupdfContext::reallocate(void* user, void* old, std::size_t size)
{
    if (!old)
        return allocate(user, size);
    auto* heap = static_cast<Heap*>(user);
    auto* block = static_cast<unsigned char*>(old) - kHeader;
    std::size_t old_size;
    std::memcpy(&old_size, block, sizeof old_size);
    // Only growth is checked, and only by the difference. After a refusal or a failed realloc the
    // old block and its count stay valid.
    if (size > old_size && size - old_size > heap->limit - heap->in_use) {
        heap->refused = size;
        return nullptr;
    }
    auto* grown = static_cast<unsigned char*>(std::realloc(block, kHeader + size));
    if (!grown)
        return nullptr;
    std::memcpy(grown, &size, sizeof size);
    heap->in_use = heap->in_use - old_size + size;
    if (size == heap->refused)
        heap->refused = 0;
    return grown + kHeader;
}

void MupdfContext::release(void* user, void* pointer)
{
    if (!pointer)
        return;
    auto* heap = static_cast<Heap*>(user);
    auto* block = static_cast<unsigned char*>(pointer) - kHeader;
    std::size_t size;
    std::memcpy(&size, block, sizeof size);
    heap->in_use -= size;
    std::free(block);
}

void MupdfContext::keep_warning(void* self, const char* message)
{
    // Called from inside MuPDF: nothing may escape.
    try {
        static_cast<MupdfContext*>(self)->last_warning_ = message ? message : "";
    } catch (...) {
    }
}

void MupdfContext::ignore_error(void*, const char*) {}

} // namespace pixelsieve::engine
