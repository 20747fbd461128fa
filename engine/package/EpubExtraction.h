#pragma once
// Picture extraction from EPUB 2 and 3 publications (.epub).

#include <filesystem>

#include "engine/ConversionFormat.h"
#include "engine/ExtractionResult.h"
#include "engine/LogSink.h"
#include "engine/OutputFolder.h"
#include "platform/Parallelism.h"

namespace pixelsieve::engine {

// Leaves the items of the OPF manifest (found through META-INF/container.xml) with an
// "image/" media type in output_base_path / (stem + "media") under their own names,
// converted when conversion_format is not none; posts one "log" line per failed conversion
// to message_queue. No such item gives no media; a package that is no EPUB or is damaged
// gives the Office damage text, a picture that META-INF/encryption.xml lists
// "エラー: " + reason. Unpacks and converts on up to `threads` threads. Never throws.
ExtractionResult extract_from_epub(const std::filesystem::path& target_file_path,
                                   const std::filesystem::path& output_base_path,
                                   ConversionFormat conversion_format, LogSink& message_queue,
                                   int threads = platform::thread_budget());

// extract_from_epub writing into target.folder, a name the run chose; the work
// folder takes no name that target.reserved gives. Never throws.
ExtractionResult extract_from_epub_into(const std::filesystem::path& target_file_path,
                                        const OutputTarget& target,
                                        ConversionFormat conversion_format, LogSink& message_queue,
                                        int threads = platform::thread_budget());

} // namespace pixelsieve::engine
