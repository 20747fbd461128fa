#pragma once
// The paths of --files-from: a list of paths, one a line or each ended by a NUL byte, in UTF-8
// or, line by line, in the code page of where the list came from (cmd's dir /b writes that).

#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pixelsieve::cli {

struct PathList {
    std::vector<std::string> paths; // UTF-8 (on Linux, the bytes of a name that isn't)
    std::string failure;            // one line saying why the list can't be used; empty if it can
};

// The paths in `bytes`, split at line feeds (a carriage return before one is dropped, as Windows
// tools write lines) or, with `null_separated`, at NUL bytes only; a last path needs no
// separator after it and empty entries are skipped. A UTF-8 byte-order mark at the start is
// dropped, and a list that begins with a UTF-16 one (PowerShell's) is read as UTF-16. An entry
// that is not UTF-8 is read in `codepage`; with 0 it is kept as its bytes, what a file name is
// on Linux. A failure, beginning with `shown_name` or naming the entry by its number within it:
// a NUL byte without `null_separated` (no path holds one: a list made for -0), UTF-16 that is
// not, an entry that neither UTF-8 nor the code page reads. Never throws except std::bad_alloc.
PathList decode_path_list(std::string_view bytes, bool null_separated, unsigned codepage,
                          const std::string& shown_name);

struct PathListText {
    std::optional<std::string> text; // the whole list
    std::string failure;             // why it could not be read, when text is empty
};

// Reads the list named `name` (UTF-8; "-" for `standard_input`, which may be null: then "-"
// can't be read). Never throws except std::bad_alloc.
PathListText read_path_list(const std::string& name, std::istream* standard_input);

} // namespace pixelsieve::cli
