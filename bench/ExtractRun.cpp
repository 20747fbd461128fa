// The documents of a folder through the extractors, with a fixed thread budget, printing
// every log line and each document's outcome: the baseline of one image at a time for
// bench/run_benchmarks.sh, and a check that the pool changes neither files nor lines.
//   extract_run [--workers N] [-f None|JPEG|PNG] -o OUTPUT_BASE FOLDER_OR_DOCUMENT...

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/FileNames.h"
#include "engine/office/OfficeExtraction.h"
#include "engine/pdf/PdfExtraction.h"
#include "platform/Parallelism.h"
#include "platform/ProcessSetUp.h"
#include "platform/Utf8Path.h"
#include "run/MessageQueue.h"

namespace fs = std::filesystem;
using namespace pixelsieve;

int main(int argc, char** argv)
{
    pixelsieve::platform::set_up_process();
    engine::ConversionFormat format = engine::ConversionFormat::none;
    int threads = pixelsieve::platform::thread_budget();
    fs::path output;
    std::vector<fs::path> documents;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--workers" && i + 1 < argc) {
            threads = std::max(std::atoi(argv[++i]), 1);
        } else if (arg == "-f" && i + 1 < argc) {
            format =
                engine::parse_conversion_format(argv[++i]).value_or(engine::ConversionFormat::none);
        } else if (arg == "-o" && i + 1 < argc) {
            output = platform::from_utf8(argv[++i]);
        } else if (fs::is_directory(platform::from_utf8(arg))) {
            for (const auto& entry : fs::directory_iterator(platform::from_utf8(arg)))
                documents.push_back(entry.path());
        } else {
            documents.push_back(platform::from_utf8(arg));
        }
    }
    if (output.empty() || documents.empty()) {
        std::fprintf(stderr,
                     "usage: %s [--workers N] [-f None|JPEG|PNG] -o OUTPUT_BASE "
                     "FOLDER_OR_DOCUMENT...\n",
                     argv[0]);
        return 2;
    }
    std::sort(documents.begin(), documents.end());
    fs::create_directories(output);
    run::MessageQueue queue;
    for (const auto& document : documents) {
        const std::string extension = engine::to_lower(document.extension().string());
        engine::ExtractionResult result = engine::ExtractionResult::no_media();
        if (extension == ".docx" || extension == ".xlsx" || extension == ".pptx")
            result = engine::extract_from_office(document, output, format, queue, threads);
        else if (extension == ".pdf" || extension == ".ai")
            result = engine::extract_from_pdf(document, output, format, queue, threads);
        else
            continue;
        std::printf("%s\n", platform::to_utf8(document.filename()).c_str());
        for (const auto& message : queue.drain())
            if (const auto* log = message.as<run::LogMessage>())
                std::printf("%s\n", log->line.c_str());
        // The folder by its name only, so that runs into two output folders compare equal.
        const std::string outcome = result.is_output_folder()
                                        ? platform::to_utf8(result.folder().filename())
                                        : result.to_string();
        std::printf("  = %s\n", outcome.c_str());
    }
    return 0;
}
