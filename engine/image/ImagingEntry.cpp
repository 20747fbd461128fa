/*
 * Hands convert_image out as a version number and a function pointer, reached through a C name,
 * with the caller's task pool made current around each call.
 */
#include "engine/image/ImagingEntry.h"

namespace {

std::optional<std::string> convert(const pixelsieve::engine::ConversionTask& task,
                                   pixelsieve::engine::ConversionFormat target_format, int threads,
                                   pixelsieve::engine::ConversionMemory* memory,
                                   pixelsieve::platform::TaskPool* pool)
{
    // Named so that it lasts until convert_image has returned.
    const pixelsieve::platform::TaskPool::Use use(pool);
    return pixelsieve::engine::convert_image(task, target_format, threads, memory);
}

const pixelsieve::engine::ImagingEntry entry{pixelsieve::engine::kImagingInterfaceVersion,
                                             &convert};

} // namespace

extern "C" const pixelsieve::engine::ImagingEntry* pixelsieve_imaging_entry()
{
    return &entry;
}
