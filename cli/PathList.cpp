/*
 * Gets a path list in two steps: read_path_list fetches all its bytes unchanged, and
 * decode_path_list settles the encoding and cuts them into paths. Failures are returned as text,
 * and the first one discards the paths found so far.
 */
#include "cli/PathList.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/TextEncoding.h"
#include "platform/Utf8Path.h"

namespace pixelsieve::cli {

namespace {

constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";
constexpr std::string_view utf16le_bom = "\xFF\xFE";
constexpr std::string_view utf16be_bom = "\xFE\xFF";

PathList failed(std::string text)
{
    return {{}, std::move(text)};
}

} // namespace

PathList decode_path_list(std::string_view bytes, bool null_separated, unsigned codepage,
                          const std::string& shown_name)
{
    std::string utf16_text;
    if (bytes.starts_with(utf16le_bom) || bytes.starts_with(utf16be_bom)) {
        const auto text = platform::utf16_to_utf8(bytes.substr(2), bytes.starts_with(utf16le_bom));
        if (!text)
            return failed(shown_name + " begins as UTF-16 but is not");
        // bytes views this string from here on, so it is declared outside the branch to outlive
        // the loop.
        utf16_text = *text;
        bytes = utf16_text;
    } else if (bytes.starts_with(utf8_bom)) {
        bytes.remove_prefix(utf8_bom.size());
    }
    // Has to follow the UTF-16 step, as plain letters in UTF-16 contain NUL bytes.
    if (!null_separated && bytes.find('\0') != std::string_view::npos)
        return failed(shown_name + " holds a NUL byte; NUL-separated lists need -0");

    const char separator = null_separated ? '\0' : '\n';
    PathList list;
    for (std::size_t number = 1; !bytes.empty(); ++number) {
        const std::size_t end = bytes.find(separator);
        std::string_view entry = bytes.substr(0, end);
        if (!null_separated && entry.ends_with('\r'))
            entry.remove_suffix(1);
        if (!entry.empty()) {
            std::optional<std::string> decoded;
            if (platform::is_utf8(entry) || codepage == 0)
                decoded = std::string(entry);
            else
                decoded = platform::codepage_to_utf8(entry, codepage);
            if (!decoded)
                return failed((null_separated ? "path " : "line ") + std::to_string(number) +
                              " of " + shown_name + " is neither UTF-8 nor in code page " +
                              std::to_string(codepage));
            list.paths.push_back(std::move(*decoded));
        }
        if (end == std::string_view::npos)
            break;
        bytes.remove_prefix(end + 1);
    }
    return list;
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
    // Binary mode keeps Windows from changing line ends or stopping at a Ctrl-Z.
    std::ifstream file(platform::from_utf8(name), std::ios::binary);
    if (!file)
        return {std::nullopt, "can't open the list " + name};
    text << file.rdbuf();
    // The file is tested and not text, because copying an empty file sets the fail bit on text. An
    // empty list is no failure here.
    if (file.bad())
        return {std::nullopt, "can't read the list " + name};
    return {text.str(), {}};
}

} // namespace pixelsieve::cli
