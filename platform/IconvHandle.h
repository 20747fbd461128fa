#pragma once
// Owns one iconv conversion descriptor (not on Windows, which converts through its own API).

#ifndef _WIN32
#include <iconv.h>

namespace pixelsieve::platform {

class IconvHandle {
  public:
    // Opens a conversion from `from` to `to`; valid() tells whether iconv knows both.
    IconvHandle(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
    ~IconvHandle()
    {
        if (valid())
            iconv_close(handle_);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;

    bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return handle_; }

  private:
    iconv_t handle_;
};

} // namespace pixelsieve::platform
#endif
