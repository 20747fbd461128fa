#pragma once
// Media extraction from Office Open XML packages (.docx, .xlsx, .pptx and their macro,
// template, show and binary-workbook variants: the package decides, not the extension).

#include <filesystem>

#include "engine/ConversionFormat.h"
#include "engine/ExtractionResult.h"
#include "engine/LogSink.h"
#include "engine/OutputFolder.h"
#include "platform/Parallelism.h"

namespace pixelsieve::engine {

// Leaves the package's first media folder (word, xl, ppt) in output_base_path / (stem +
// "media"), with the images its relationships name outside that folder added, converted when
// conversion_format is not none; posts one "log" line per failed conversion to message_queue.
// Unpacks and converts on up to `threads` threads. Returns the outcome; never throws.
ExtractionResult extract_from_office(const std::filesystem::path& target_file_path,
                                     const std::filesystem::path& output_base_path,
                                     ConversionFormat conversion_format, LogSink& message_queue,
                                     int threads = platform::thread_budget());

// extract_from_office writing into target.folder, a name the run chose; the work folder
// takes no name that target.reserved gives. Never throws.
ExtractionResult extract_from_office_into(const std::filesystem::path& target_file_path,
                                          const OutputTarget& target,
                                          ConversionFormat conversion_format,
                                          LogSink& message_queue,
                                          int threads = platform::thread_budget());

} // namespace pixelsieve::engine
