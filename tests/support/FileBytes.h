#pragma once
// Reading and writing whole files, and listing folders, for test assertions.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace pixelsieve::test {

// The file's bytes; "" when it can't be read.
std::string read_bytes(const std::filesystem::path& path);
// Creates or replaces the file; returns false on failure.
bool write_bytes(const std::filesystem::path& path, const std::string& bytes);
// Names (UTF-8) of the entries directly in `folder`, sorted; empty when it can't be listed.
std::vector<std::string> list_names(const std::filesystem::path& folder);
// Every regular file below `root`: UTF-8 relative path -> bytes.
std::map<std::string, std::string> snapshot_tree(const std::filesystem::path& root);
// `text` (lines ending in "\n") with the line ends the program writes into its text files here:
// "\r\n" on Windows, unchanged elsewhere.
std::string with_text_file_line_ends(const std::string& text);

} // namespace pixelsieve::test
