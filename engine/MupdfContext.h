#pragma once
// One MuPDF context for the calling thread: its heap counted against a byte limit, its
// warnings and error messages kept instead of printed to stderr. All contexts share one
// process-wide set of MuPDF locks, so contexts on different threads may run at once.

#include <cstddef>
#include <string>

#include <mupdf/fitz.h>

namespace pixelsieve::engine {

class MupdfContext {
  public:
    // Creates the context; get() is null when MuPDF could not create one.
    explicit MupdfContext(std::size_t memory_limit);
    ~MupdfContext();
    MupdfContext(const MupdfContext&) = delete;
    MupdfContext& operator=(const MupdfContext&) = delete;

    fz_context* get() const { return context_; }

    // Bytes MuPDF may hold at once; an allocation beyond it fails inside MuPDF.
    std::size_t memory_limit() const { return heap_.limit; }
    // True when an allocation was refused for the limit and MuPDF got no memory in its place
    // (after emptying its cache it asks again for the same size); reset by
    // clear_limit_reached().
    bool limit_reached() const { return heap_.refused != 0; }
    void clear_limit_reached() { heap_.refused = 0; }

    // Frees what MuPDF keeps for reuse (decoded pixmaps, loaded objects).
    void empty_cache()
    {
        if (context_)
            fz_empty_store(context_);
    }

    // The last warning MuPDF gave, "" when none.
    const std::string& last_warning() const { return last_warning_; }

  private:
    struct Heap {
        std::size_t limit = 0;
        std::size_t in_use = 0;
        std::size_t refused = 0; // size of the last refused request not granted since
    };

    static void* allocate(void* heap, std::size_t size);
    static void* reallocate(void* heap, void* old, std::size_t size);
    static void release(void* heap, void* pointer);
    static void keep_warning(void* self, const char* message);
    static void ignore_error(void* self, const char* message);

    Heap heap_;
    std::string last_warning_;
    fz_context* context_ = nullptr;
};

} // namespace pixelsieve::engine
