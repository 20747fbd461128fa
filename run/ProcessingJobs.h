#pragma once
// A run that handles several documents at once and reports as a run of one at a time does.

#include <filesystem>
#include <string>
#include <vector>

#include "engine/ConversionFormat.h"
#include "run/EventFlag.h"
#include "run/MessageQueue.h"
#include "run/OutputPlace.h"
#include "run/ProcessingThread.h"

namespace pixelsieve::run {

// processing_thread() over `files`, with up to `jobs` documents handled at once: the messages
// on `message_queue`, and the calls of extractors.on_outcome (on the calling thread), are
// those of a run of one at a time, in the same order; each document's are held until the
// documents before it are done. Documents that would write, replace or read each other's
// output folders (earlier_conflicts) are never handled at the same time, and a later one only
// after the earlier. The jobs share `threads` threads (0: platform::thread_budget()): the
// run's TaskPool of that size, on which the jobs and all their tasks run, each extractor given
// its share. A cancel starts no further document; the
// documents in hand are finished and reported. `jobs` 0 is one job per thread of the budget;
// 1 is processing_thread() itself.
void processing_jobs(const std::vector<std::filesystem::path>& files, OutputPlace place,
                     const std::filesystem::path& custom_path,
                     engine::ConversionFormat conversion_format, run::MessageQueue& message_queue,
                     const run::EventFlag& cancel_requested,
                     const Extractors& extractors = Extractors::real(), int jobs = 1,
                     int threads = 0);

} // namespace pixelsieve::run
