#pragma once
// pixelsieve-cli from its arguments to its exit status, without the process around it.

#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "engine/pdf/PdfOptions.h"
#include "run/EventFlag.h"
#include "run/ProcessingThread.h"

namespace pixelsieve::cli {

// Exit statuses.
constexpr int exit_success = 0;
constexpr int exit_document_failed = 1;
constexpr int exit_usage = 2;
constexpr int exit_cancelled = 130;

struct ProgramSetting {
    bool err_is_terminal = false; // progress bar on `err` unless --quiet
    // Set when the user asks to cancel (Ctrl-C); null: the run cannot be cancelled.
    const run::EventFlag* cancel_requested = nullptr;
    // The extractors of a run with the given PDF options (--keep-transparency).
    std::function<run::Extractors(const engine::PdfOptions&)> extractors_for =
        [](const engine::PdfOptions& pdf) { return run::Extractors::real(pdf); };
    // Where "--files-from -" reads; null: it can't.
    std::istream* standard_input = nullptr;
    // The code pages in which the lines of a list that are not UTF-8 are read, for standard
    // input and for a list file; 0: kept as bytes (Linux file names).
    unsigned standard_input_codepage = 0;
    unsigned list_file_codepage = 0;
    // The run's thread budget, shared by its jobs; 0: platform::thread_budget().
    int threads = 0;
};

// Runs the program over `arguments` (UTF-8, without the program name): log lines or JSON
// lines on `out`, usage errors and the progress bar on `err`; the summary file at the end
// when asked for. Returns the exit status.
int run_program(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                const ProgramSetting& setting);

} // namespace pixelsieve::cli
