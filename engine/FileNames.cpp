/*
 * Splits file names into stem and last extension, derives output folder names from the stem, and
 * lower-cases names where the platform ignores case.
 */
#include "engine/FileNames.h"

#include "platform/Utf8Path.h"

namespace pixelsieve::engine {

std::string last_extension(std::string_view name)
{
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    const auto before = name.substr(0, dot);
    // For "..pdf" the last dot is at 1 and only "." stands before it, so the whole name counts as
    // stem.
    if (before.find_first_not_of('.') == std::string_view::npos)
        return {};
    return std::string(name.substr(dot));
}

std::string stem(std::string_view name)
{
    return std::string(name.substr(0, name.size() - last_extension(name).size()));
}

std::string to_lower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

std::string name_key(std::string_view name)
{
    return platform::file_names_ignore_case() ? to_lower(name) : std::string(name);
}

std::string file_name_utf8(const std::filesystem::path& path)
{
    return platform::to_utf8(path.filename());
}

std::filesystem::path output_folder_for(const std::filesystem::path& output_base,
                                        const std::filesystem::path& document)
{
    // The suffix follows the stem directly: "report.v2.docx" has the stem "report.v2" and gives
    // the folder "report.v2media".
    return output_base / platform::from_utf8(stem(file_name_utf8(document)) + "media");
}

} // namespace pixelsieve::engine
