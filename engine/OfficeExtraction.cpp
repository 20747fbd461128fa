/*
 * Answers each call with a fixed failure result, without reading its arguments or posting any
 * message.
 */
#include "engine/OfficeExtraction.h"

namespace pixelsieve::engine {

ExtractionResult extract_from_office(const std::filesystem::path&, const std::filesystem::path&,
                                     std::string_view, MessageQueue&)
{
    return ExtractionResult::failure("エラー: not built yet");
}

} // namespace pixelsieve::engine
