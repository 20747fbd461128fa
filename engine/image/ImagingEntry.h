#pragma once
// The one call the image libraries' side answers, found by its C name when the core loads
// that side as a module (engine/image/ImagingModule.h).

#include <optional>
#include <string>

#include "engine/image/ImageConversion.h"
#include "platform/TaskPool.h"

namespace pixelsieve::engine {

struct ImagingEntry {
    // Bumped whenever the call below changes: a module of another build is not used.
    int interface_version = 0;
    // convert_image(task, target_format, threads, memory), with `pool` (the caller's
    // TaskPool::current(), or null) as current() on the module's side meanwhile: the module's
    // copy of that knows only what it is told.
    std::optional<std::string> (*convert)(const ConversionTask& task,
                                          ConversionFormat target_format, int threads,
                                          ConversionMemory* memory,
                                          platform::TaskPool* pool) = nullptr;
};

inline constexpr int kImagingInterfaceVersion = 4;

} // namespace pixelsieve::engine

// The entry of the image libraries' side; defined by the module, and by programs that link
// that side in (the tests, the Windows build).
extern "C" const pixelsieve::engine::ImagingEntry* pixelsieve_imaging_entry();
