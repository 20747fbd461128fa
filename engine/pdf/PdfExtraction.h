#pragma once
// Image extraction from PDF and Illustrator documents through MuPDF.

#include <filesystem>

#include "engine/ConversionFormat.h"
#include "engine/ExtractionResult.h"
#include "engine/LogSink.h"
#include "engine/OutputFolder.h"
#include "engine/pdf/PdfOptions.h"
#include "platform/Parallelism.h"

namespace pixelsieve::engine {

// Writes every image the pages use as output_base_path / (stem + "media") /
// "img_<page>_<n>.<ext>", converted when conversion_format is not none; posts one "log"
// line per failed conversion to message_queue. Exports and converts on up to `threads`
// threads. Returns the outcome; never throws.
ExtractionResult extract_from_pdf(const std::filesystem::path& target_file_path,
                                  const std::filesystem::path& output_base_path,
                                  ConversionFormat conversion_format, LogSink& message_queue,
                                  int threads = platform::thread_budget());

// extract_from_pdf writing into target.folder itself, a name the run chose (the run gives
// documents that would meet in one folder names of their own); the work folder takes no name
// that target.reserved gives. Never throws.
ExtractionResult extract_from_pdf_into(const std::filesystem::path& target_file_path,
                                       const OutputTarget& target,
                                       ConversionFormat conversion_format, LogSink& message_queue,
                                       int threads = platform::thread_budget());

// extract_from_pdf_into with `options` (PdfOptions); the two above take the defaults. Never
// throws.
ExtractionResult extract_from_pdf_with_options(const std::filesystem::path& target_file_path,
                                               const OutputTarget& target,
                                               ConversionFormat conversion_format,
                                               LogSink& message_queue, int threads,
                                               const PdfOptions& options);

} // namespace pixelsieve::engine
