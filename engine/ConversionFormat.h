#pragma once
// What a run converts its extracted pictures to.

#include <optional>
#include <string_view>

namespace pixelsieve::engine {

enum class ConversionFormat {
    none, // pictures stay as extracted
    jpeg,
    png,
    // A format name the settings file held that no encoder serves: every picture is still
    // taken to conversion, and each one fails with the failure text.
    unsupported,
};

// "None" (exactly as the settings file writes it), or "JPEG" / "PNG" in any letter case;
// nothing for any other text. Never throws.
std::optional<ConversionFormat> parse_conversion_format(std::string_view text);

// A run's format for the settings' text: parse_conversion_format's, else unsupported.
ConversionFormat conversion_format_for_setting(std::string_view text);

// "None", "JPEG" or "PNG", as the settings file and the dialog write them; "" for
// unsupported, which has no text of its own.
std::string_view conversion_format_text(ConversionFormat format);

// The converted files' extension without its dot: "jpeg" or "png"; "" for none and
// unsupported, which write no converted file.
std::string_view conversion_extension(ConversionFormat format);

} // namespace pixelsieve::engine
