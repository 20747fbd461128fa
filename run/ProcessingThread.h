#pragma once
// The body of the worker thread of one run.

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ConversionFormat.h"
#include "engine/ExtractionResult.h"
#include "engine/OutputFolder.h"
#include "engine/pdf/PdfOptions.h"
#include "run/EventFlag.h"
#include "run/MessageQueue.h"
#include "run/OutputPlace.h"
#include "run/PictureManifest.h"

namespace pixelsieve::run {

// One extractor: (document, where it writes, conversion format, queue, the run's thread
// budget) -> outcome.
using Extractor = std::function<engine::ExtractionResult(
    const std::filesystem::path&, const engine::OutputTarget&, engine::ConversionFormat,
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
    // The other documents' readers; a kind whose extractor is empty is not handled (fakes
    // often give only the two above).
    Extractor legacy = {};
    Extractor opendocument = {};
    Extractor epub = {};
    // Duplicates left out and the manifest; none by default.
    PictureHandling pictures = {};
    // extract_from_office_into, extract_from_pdf_with_options (with `pdf`),
    // extract_from_legacy_office_into, extract_from_opendocument_into and
    // extract_from_epub_into.
    static Extractors real(const engine::PdfOptions& pdf = {});
    // The five extractors, to wrap each.
    std::array<Extractor*, 5> all() { return {&office, &pdf, &legacy, &opendocument, &epub}; }
};

class OutputPlan;

// The extractor `extractors` has for `document`'s kind (document_kind_for), or null for a name
// that is no document this run handles.
const Extractor* extractor_for(const std::filesystem::path& document, const Extractors& extractors);

// Where `document`'s output folder goes: beside it for alongside, else `custom_path`.
std::filesystem::path output_base_for(const std::filesystem::path& document, OutputPlace place,
                                      const std::filesystem::path& custom_path);

// Runs the documents `files` one after another and reports everything as run messages on
// `message_queue`, from ("state", "start") to exactly one closing state message. Output goes
// beside each document when `place` is alongside, else into `custom_path`, each
// document into the folder OutputPlan gives it. Tests `cancel_requested` before each
// document and once after the last. Each document may keep `threads` threads busy (0:
// platform::thread_budget(), read once), its tasks on the run's TaskPool: the current one
// (processing_jobs'), else one of that many threads made for the run. Lets no failure escape.
void processing_thread(const std::vector<std::filesystem::path>& files, OutputPlace place,
                       const std::filesystem::path& custom_path,
                       engine::ConversionFormat conversion_format, run::MessageQueue& message_queue,
                       const run::EventFlag& cancel_requested,
                       const Extractors& extractors = Extractors::real(), int threads = 0);

// What handling files[i] with its extractor gives, on the run's thread; the lines go to the
// queue given.
using DocumentHandler =
    std::function<engine::ExtractionResult(std::size_t, const Extractor&, run::MessageQueue&)>;

// processing_thread's run with each document handled by `handle` (the kinds still come from
// `extractors`, and extractors.on_outcome hears the outcomes). For processing_jobs.
void processing_thread_with(const std::vector<std::filesystem::path>& files,
                            run::MessageQueue& message_queue,
                            const run::EventFlag& cancel_requested, const Extractors& extractors,
                            const DocumentHandler& handle);

// files[i] handled as `plan` says: refused when a document of the run lies inside its output
// folder, else `extractor` called with its target, which hears of its pictures as
// extractors.pictures asks (finish_pictures). Lets what the extractor throws through.
engine::ExtractionResult handle_planned(const std::vector<std::filesystem::path>& files,
                                        std::size_t i, const OutputPlan& plan,
                                        const Extractors& extractors, const Extractor& extractor,
                                        engine::ConversionFormat conversion_format,
                                        run::MessageQueue& queue, int threads);

} // namespace pixelsieve::run
