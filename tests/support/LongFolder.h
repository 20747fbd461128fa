#pragma once
// Folders whose paths pass Windows' old limit of 260 characters, for the long-path tests.

#include <cstddef>
#include <filesystem>

namespace pixelsieve::test {

// Makes and returns a folder below `base` whose path text is `length` characters long (UTF-16
// units on Windows, bytes elsewhere; at least base's length plus a short name), in names of at
// most 200 characters, so that no single name passes a file system's limit. One of the names
// is Japanese. Fails the test when the folder can't be made.
std::filesystem::path make_long_folder(const std::filesystem::path& base, std::size_t length);

} // namespace pixelsieve::test
