#pragma once
// Owns one reference to a VipsImage.

#include <utility>

#include <vips/vips.h>

namespace pixelsieve::engine {

class VipsImageHandle {
  public:
    VipsImageHandle() = default;
    // Takes over the caller's reference to `image` (may be null).
    explicit VipsImageHandle(VipsImage* image) : image_(image) {}
    ~VipsImageHandle() { reset(); }
    VipsImageHandle(const VipsImageHandle&) = delete;
    VipsImageHandle& operator=(const VipsImageHandle&) = delete;
    VipsImageHandle(VipsImageHandle&& other) noexcept : image_(std::exchange(other.image_, nullptr))
    {
    }
    VipsImageHandle& operator=(VipsImageHandle&& other) noexcept
    {
        if (this != &other) {
            reset();
            image_ = std::exchange(other.image_, nullptr);
        }
        return *this;
    }

    VipsImage* get() const { return image_; }
    explicit operator bool() const { return image_ != nullptr; }
    // Drops the held image and hands out the slot for a vips operation's output.
    VipsImage** out()
    {
        reset();
        return &image_;
    }
    void reset()
    {
        if (image_)
            g_object_unref(image_);
        image_ = nullptr;
    }

  private:
    VipsImage* image_ = nullptr;
};

} // namespace pixelsieve::engine
