// Peak memory of extract_from_pdf on one document:
//   pdf_peak_memory <document> <output base folder> [None|JPEG|PNG]
// Prints the result, the wall time and the process's peak resident set size.

#include <chrono>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>

#include <psapi.h>
#else
#include <sys/resource.h>
#endif

#include "engine/pdf/PdfExtraction.h"
#include "platform/ProcessSetUp.h"
#include "platform/Utf8Path.h"
#include "run/MessageQueue.h"

namespace {

// The process's peak resident set (Windows: peak working set), in MiB.
double peak_mib()
{
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return 0;
    return double(counters.PeakWorkingSetSize) / (1024.0 * 1024.0);
#else
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0; // kilobytes on Linux
#endif
}

} // namespace

int main(int argc, char** argv)
{
    pixelsieve::platform::set_up_process();
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <document> <output base folder> [None|JPEG|PNG]\n",
                     argv[0]);
        return 2;
    }
    using namespace pixelsieve;
    run::MessageQueue queue;
    const auto start = std::chrono::steady_clock::now();
    const engine::ExtractionResult result = engine::extract_from_pdf(
        platform::from_utf8(argv[1]), platform::from_utf8(argv[2]),
        engine::conversion_format_for_setting(argc > 3 ? argv[3] : "None"), queue);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%s\t%.2f s\tpeak RSS %.1f MiB\t%s\n", argv[1], elapsed.count(), peak_mib(),
                result.to_string().c_str());
    for (const auto& message : queue.drain())
        if (const auto* log = message.as<run::LogMessage>())
            std::printf("  %s\n", log->line.c_str());
    return 0;
}
