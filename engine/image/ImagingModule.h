#pragma once
// The door to the image libraries (libvips and the hundred libraries it loads, Qt's image
// plugins, our PNG writer). Where the build makes them a module of their own, the first
// conversion loads it: a run without conversions, or a process that only extracts, never
// maps them, and starts in a few milliseconds.

#include <optional>
#include <string>

#include "engine/image/ImageConversion.h"

namespace pixelsieve::engine {

class ImagingModule {
  public:
    // convert_image(task, target_format, threads, memory) with the calling thread's
    // TaskPool::current() for its PNG's bands, loading the module on the first call
    // (thread-safe; once loaded it stays). When it can't be loaded, every call returns the
    // failure text for task.source with the reason. Never throws.
    static std::optional<std::string> convert(const ConversionTask& task,
                                              ConversionFormat target_format, int threads,
                                              ConversionMemory* memory = nullptr);
};

} // namespace pixelsieve::engine
