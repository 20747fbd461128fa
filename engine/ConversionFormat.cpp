/*
 * Maps conversion formats to and from text: parsing goes from a setting's string to the enum, and
 * two switches turn the enum back into display text or a file extension.
 */
#include "engine/ConversionFormat.h"

#include <string>

#include "engine/FileNames.h"

namespace pixelsieve::engine {

std::optional<ConversionFormat> parse_conversion_format(std::string_view text)
{
    // Format names were always compared without regard to case, "None" never.
    if (text == "None")
        return ConversionFormat::none;
    const std::string lower = to_lower(text);
    if (lower == "jpeg")
        return ConversionFormat::jpeg;
    if (lower == "png")
        return ConversionFormat::png;
    return std::nullopt;
}

ConversionFormat conversion_format_for_setting(std::string_view text)
{
    // Lower-case "none" fails to parse, so it ends up here as unsupported, not as none.
    return parse_conversion_format(text).value_or(ConversionFormat::unsupported);
}

std::string_view conversion_format_text(ConversionFormat format)
{
    switch (format) {
    case ConversionFormat::none:
        return "None";
    case ConversionFormat::jpeg:
        return "JPEG";
    case ConversionFormat::png:
        return "PNG";
    // Listed without a default label, so compilers can warn when a new enumerator is left out.
    case ConversionFormat::unsupported:
        break;
    }
    return "";
}

std::string_view conversion_extension(ConversionFormat format)
{
    switch (format) {
    case ConversionFormat::jpeg:
        // Must equal the lower-cased format name, which convert_image appends as the extension.
        return "jpeg";
    case ConversionFormat::png:
        return "png";
    case ConversionFormat::none:
    case ConversionFormat::unsupported:
        break;
    }
    return "";
}

} // namespace pixelsieve::engine
