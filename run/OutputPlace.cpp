/*
 * Converts the settings text to and from a place; the lenient conversion falls back on the strict,
 * case-sensitive parse, so "Alongside" or an empty text gives the custom folder.
 */
#include "run/OutputPlace.h"

namespace pixelsieve::run {

std::optional<OutputPlace> parse_output_place(std::string_view text)
{
    if (text == "alongside")
        return OutputPlace::alongside;
    if (text == "custom")
        return OutputPlace::custom;
    return std::nullopt;
}

OutputPlace output_place_for_setting(std::string_view text)
{
    return parse_output_place(text).value_or(OutputPlace::custom);
}

std::string_view output_place_text(OutputPlace place)
{
    return place == OutputPlace::alongside ? "alongside" : "custom";
}

} // namespace pixelsieve::run
