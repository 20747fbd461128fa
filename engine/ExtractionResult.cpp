/*
 * Builds the outcome through three factories, each of which fills only the field its kind uses,
 * and turns it into one line of text by kind.
 */
#include "engine/ExtractionResult.h"

#include <ostream>

#include "platform/Utf8Path.h"

namespace pixelsieve::engine {

ExtractionResult::ExtractionResult(Kind kind, std::filesystem::path folder, std::string text)
    : kind_(kind), folder_(std::move(folder)), text_(std::move(text))
{
}

ExtractionResult ExtractionResult::output_folder(std::filesystem::path folder)
{
    return {Kind::OutputFolder, std::move(folder), {}};
}

ExtractionResult ExtractionResult::no_media()
{
    return {Kind::NoMedia, {}, {}};
}

ExtractionResult ExtractionResult::failure(std::string text)
{
    return {Kind::Failure, {}, std::move(text)};
}

std::string ExtractionResult::to_string() const
{
    switch (kind_) {
    case Kind::OutputFolder:
        return platform::to_utf8(folder_);
    case Kind::NoMedia:
        return "No Media";
    case Kind::Failure:
        // Failure shares the return after the switch, so the function has a value to return on
        // this path too.
        break;
    }
    return text_;
}

} // namespace pixelsieve::engine
