#pragma once
// Splitting the text of a file drop into paths.

#include <string>
#include <string_view>
#include <vector>

namespace pixelsieve::run {

// The paths listed in a drop text: items separated by blanks, each either a path wrapped in
// braces (which may hold blanks) or a bare path. Items are trimmed; empty items are dropped.
// A "{" that is never closed starts bare items. Never throws.
std::vector<std::string> split_drop_text(std::string_view text);

} // namespace pixelsieve::run
