/*
 * Turns a reference written in a package's XML into path components from the package root. The
 * text is cut at its query or fragment, tested for a scheme and a leading slash, decoded, and then
 * walked component by component on top of the base folder. The kind of reference decides which of
 * these steps apply and whether a bad path is refused or tolerated. An empty result means that
 * there is no usable part.
 */
#include "engine/office/PartNames.h"

namespace pixelsieve::engine {

namespace {

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "name:" at the start, as a URI scheme or a drive letter begins.
bool has_scheme(std::string_view text)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(text[0]))
        return false;
    for (std::size_t i = 1; i < colon; ++i) {
        // A character outside the scheme set before the colon makes it an ordinary path: "C:" and
        // "http:" match, "a/b:c" doesn't.
        const char c = text[i];
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

} // namespace

std::string percent_decode(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                decoded.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        decoded.push_back(text[i]);
    }
    return decoded;
}

std::vector<std::string> resolve_part_reference(const std::vector<std::string>& base,
                                                std::string_view reference, PartReference kind)
{
    const bool uri = kind != PartReference::manifest_path;
    std::string_view path = reference;
    if (uri) {
        // Query and fragment name no part of their own.
        const std::size_t end =
            path.find_first_of(kind == PartReference::manifest_href ? "?#" : "#");
        path = path.substr(0, end);
    }
    if (path.empty() || has_scheme(path))
        return {};
    const bool rooted = path.front() == '/' || path.front() == '\\';
    if (rooted && kind != PartReference::relationship_target)
        return {};

    std::vector<std::string> components = rooted ? std::vector<std::string>{} : base;
    // Decoding comes after the cut, so "a%23b.png" keeps its "#" as part of the name, and before
    // the split, so "%2E%2E" climbs just as ".." does.
    const std::string text = uri ? percent_decode(path) : std::string(path);
    std::string_view rest(text);
    while (!rest.empty()) {
        const std::size_t slash = rest.find_first_of("/\\");
        const std::string_view part = rest.substr(0, slash);
        rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // From base {"word"}, "../media/a.png" gives {"media", "a.png"}. One more ".." finds
            // nothing left to pop: a relationship target goes on from the root, the other kinds
            // are refused.
            if (!components.empty())
                components.pop_back();
            else if (kind != PartReference::relationship_target)
                return {};
            continue;
        }
        components.emplace_back(part);
    }
    return components;
}

} // namespace pixelsieve::engine
