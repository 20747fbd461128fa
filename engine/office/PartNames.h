#pragma once
// Names of parts inside a ZIP package as its own XML refers to them: relationship targets,
// manifest paths and hrefs, resolved to the package's entry names.

#include <string>
#include <string_view>
#include <vector>

namespace pixelsieve::engine {

// How a package refers to its parts.
enum class PartReference {
    // An OPC relationship target: a URI (percent-decoded, fragment dropped), "/" at the start
    // meaning the package root; a ".." that would climb past the root is dropped.
    relationship_target,
    // An OpenDocument manifest path or an EPUB container path: plain text relative to the
    // package root; climbing out or starting at "/" is refused.
    manifest_path,
    // An EPUB manifest href: a relative URI (percent-decoded, query and fragment dropped);
    // climbing out or starting at "/" is refused.
    manifest_href,
};

// `reference` resolved against the folder `base` (components from the package root) into the
// components of a part name. Empty when refused: a scheme or a drive letter ("http:", "C:"),
// a path the rules above refuse, or nothing left. Never throws except std::bad_alloc.
std::vector<std::string> resolve_part_reference(const std::vector<std::string>& base,
                                                std::string_view reference, PartReference kind);

// "%xx" sequences replaced by their bytes; a "%" not followed by two hex digits stays.
std::string percent_decode(std::string_view text);

} // namespace pixelsieve::engine
