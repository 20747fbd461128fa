#include "run/ProcessingThread.h"

#include "engine/OfficeExtraction.h"
#include "engine/PdfExtraction.h"

namespace pixelsieve::run {

Extractors Extractors::real()
{
    return {engine::extract_from_office, engine::extract_from_pdf};
}

void processing_thread(const std::vector<std::string>&, const std::string&, const std::string&,
                       const std::string&, engine::MessageQueue& message_queue,
                       const engine::EventFlag&, const Extractors&)
{
    // Placeholder until the worker lands: a well-formed empty run.
    message_queue.put(engine::RunMessage::state("start"));
    message_queue.put(engine::RunMessage::state("finished"));
}

} // namespace pixelsieve::run
