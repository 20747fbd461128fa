#pragma once
// A path as the file system tells entries apart, at any length: libstdc++'s weakly_canonical
// fails past 260 characters on Windows and mangles the long form there.

#include <filesystem>

namespace pixelsieve::platform {

// `path` made absolute and lexically normal, in the plain form (never the long form's prefix),
// with the links of its longest existing leading part resolved where the system can tell;
// the rest as given. Never fails: what can't be resolved stays as the lexical form gives it.
// Never throws except std::bad_alloc.
std::filesystem::path resolved_path(const std::filesystem::path& path);

} // namespace pixelsieve::platform
