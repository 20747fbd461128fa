#pragma once
// Owns one reference to a MuPDF byte buffer.

#include <cstddef>
#include <utility>

#include <mupdf/fitz.h>

namespace pixelsieve::engine {

class MupdfBuffer {
  public:
    MupdfBuffer() = default;
    // Takes over the caller's reference to `buffer` (may be null); `context` must outlive it.
    MupdfBuffer(fz_context* context, fz_buffer* buffer) : context_(context), buffer_(buffer) {}
    ~MupdfBuffer() { reset(); }
    MupdfBuffer(const MupdfBuffer&) = delete;
    MupdfBuffer& operator=(const MupdfBuffer&) = delete;
    MupdfBuffer(MupdfBuffer&& other) noexcept
        : context_(other.context_), buffer_(std::exchange(other.buffer_, nullptr))
    {
    }
    MupdfBuffer& operator=(MupdfBuffer&& other) noexcept
    {
        if (this != &other) {
            reset();
            context_ = other.context_;
            buffer_ = std::exchange(other.buffer_, nullptr);
        }
        return *this;
    }

    fz_buffer* get() const { return buffer_; }
    // The bytes; null and 0 for no buffer.
    const unsigned char* data() const
    {
        unsigned char* bytes = nullptr;
        if (buffer_)
            fz_buffer_storage(context_, buffer_, &bytes);
        return bytes;
    }
    std::size_t size() const
    {
        unsigned char* bytes = nullptr;
        return buffer_ ? fz_buffer_storage(context_, buffer_, &bytes) : 0;
    }
    void reset()
    {
        if (buffer_)
            fz_drop_buffer(context_, std::exchange(buffer_, nullptr));
    }

  private:
    fz_context* context_ = nullptr;
    fz_buffer* buffer_ = nullptr;
};

} // namespace pixelsieve::engine
