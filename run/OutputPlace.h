#pragma once
// Where a run writes its documents' output folders.

#include <optional>
#include <string_view>

namespace pixelsieve::run {

enum class OutputPlace {
    alongside, // each output folder beside its document
    custom,    // every output folder in the run's custom folder
};

// "alongside" or "custom", exactly as the settings file writes them; nothing for any other
// text. Never throws.
std::optional<OutputPlace> parse_output_place(std::string_view text);

// A run's place for the settings' text: beside the documents for "alongside", and into the
// custom folder for any other text (the settings file may hold one).
OutputPlace output_place_for_setting(std::string_view text);

// "alongside" or "custom", as the settings file writes them.
std::string_view output_place_text(OutputPlace place);

} // namespace pixelsieve::run
