#pragma once
// Picture extraction from binary Office documents (.doc .dot .xls .xlt .ppt .pot .pps).

#include <filesystem>

#include "engine/ConversionFormat.h"
#include "engine/ExtractionResult.h"
#include "engine/LogSink.h"
#include "engine/OutputFolder.h"
#include "platform/Parallelism.h"

namespace pixelsieve::engine {

// Leaves the document's pictures in output_base_path / (stem + "media") as image1.<ext>,
// image2.<ext>, ... in store order (a picture placed several times once), converted when
// conversion_format is not none; posts one "log" line per failed conversion to
// message_queue. The folder is built beside and replaces an old one only once complete; a
// document without pictures leaves an old one untouched. Converts on up to `threads`
// threads. Returns the outcome; never throws.
ExtractionResult extract_from_legacy_office(const std::filesystem::path& target_file_path,
                                            const std::filesystem::path& output_base_path,
                                            ConversionFormat conversion_format,
                                            LogSink& message_queue,
                                            int threads = platform::thread_budget());

// extract_from_legacy_office writing into target.folder, a name the run chose; the work
// folder takes no name that target.reserved gives. Never throws.
ExtractionResult extract_from_legacy_office_into(const std::filesystem::path& target_file_path,
                                                 const OutputTarget& target,
                                                 ConversionFormat conversion_format,
                                                 LogSink& message_queue,
                                                 int threads = platform::thread_budget());

} // namespace pixelsieve::engine
