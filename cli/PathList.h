#pragma once
// The paths of --files-from: a list of paths, one a line or each ended by a NUL byte.

#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pixelsieve::cli {

// The paths in `text`, split at line feeds (a carriage return before one is dropped, as
// Windows tools write lines) or, with `null_separated`, at NUL bytes only; a last path needs
// no separator after it and empty entries are skipped. Bytes are kept as they are. Nothing
// when a line holds a NUL byte, which no path can hold (a list made for -0).
std::optional<std::vector<std::string>> split_path_list(std::string_view text, bool null_separated);

struct PathListText {
    std::optional<std::string> text; // the whole list
    std::string failure;             // why it could not be read, when text is empty
};

// Reads the list named `name` (UTF-8; "-" for `standard_input`, which may be null: then "-"
// can't be read). Never throws except std::bad_alloc.
PathListText read_path_list(const std::string& name, std::istream* standard_input);

} // namespace pixelsieve::cli
