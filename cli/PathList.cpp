#include "cli/PathList.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/Utf8Path.h"

namespace pixelsieve::cli {

std::optional<std::vector<std::string>> split_path_list(std::string_view text, bool null_separated)
{
    if (!null_separated && text.find('\0') != std::string_view::npos)
        return std::nullopt;
    const char separator = null_separated ? '\0' : '\n';
    std::vector<std::string> paths;
    while (!text.empty()) {
        const std::size_t end = text.find(separator);
        std::string_view entry = text.substr(0, end);
        if (!null_separated && entry.ends_with('\r'))
            entry.remove_suffix(1);
        if (!entry.empty())
            paths.emplace_back(entry);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return paths;
}

PathListText read_path_list(const std::string& name, std::istream* standard_input)
{
    std::ostringstream text;
    if (name == "-") {
        if (!standard_input)
            return {std::nullopt, "standard input can't be read"};
        text << standard_input->rdbuf();
        if (standard_input->bad())
            return {std::nullopt, "standard input could not be read"};
        return {text.str(), {}};
    }
    std::ifstream file(platform::from_utf8(name), std::ios::binary);
    if (!file)
        return {std::nullopt, "can't open the list " + name};
    text << file.rdbuf();
    if (file.bad())
        return {std::nullopt, "can't read the list " + name};
    return {text.str(), {}};
}

} // namespace pixelsieve::cli
