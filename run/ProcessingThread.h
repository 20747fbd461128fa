#pragma once
// The body of the worker thread of one run.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ExtractionResult.h"
#include "run/EventFlag.h"
#include "run/MessageQueue.h"

namespace pixelsieve::run {

// One extractor: (document, output base folder, conversion format, queue, the run's thread
// budget) -> outcome.
using Extractor = std::function<engine::ExtractionResult(
    const std::filesystem::path&, const std::filesystem::path&, std::string_view,
    run::MessageQueue&, int)>;

// Hears the outcome of each handled document on the worker thread: (document, outcome).
// Failures it throws are dropped.
using OutcomeObserver =
    std::function<void(const std::filesystem::path&, const engine::ExtractionResult&)>;

// The extractors a run dispatches to; tests put fakes in their place.
struct Extractors {
    Extractor office;
    Extractor pdf;
    // May be empty; the command-line program counts failed documents with it.
    OutcomeObserver on_outcome = {};
    // extract_from_office and extract_from_pdf.
    static Extractors real();
};

// The extractor `extractors` has for `document`'s kind (by its lower-cased last extension),
// or null for a name that is no document this run handles.
const Extractor* extractor_for(const std::filesystem::path& document, const Extractors& extractors);

// Where `document`'s output folder goes: beside it for "alongside", else `custom_path`.
std::filesystem::path output_base_for(const std::filesystem::path& document,
                                      const std::string& output_option,
                                      const std::filesystem::path& custom_path);

// Runs the documents `files` one after another and reports everything as run messages on
// `message_queue`, from ("state", "start") to exactly one closing state message. Output goes
// beside each document when `output_option` is "alongside", else into `custom_path`. Tests
// `cancel_requested` before each document and once after the last. Each document may keep
// `threads` threads busy (0: platform::thread_budget(), read once). Lets no failure escape.
void processing_thread(const std::vector<std::filesystem::path>& files,
                       const std::string& output_option, const std::filesystem::path& custom_path,
                       const std::string& conversion_format, run::MessageQueue& message_queue,
                       const run::EventFlag& cancel_requested,
                       const Extractors& extractors = Extractors::real(), int threads = 0);

} // namespace pixelsieve::run
