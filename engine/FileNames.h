#pragma once
// Stems, last extensions and output folder names of documents and images.

#include <filesystem>
#include <string>
#include <string_view>

namespace pixelsieve::engine {

// The text from the last "." of `name` to its end, dot included, when some character other
// than "." stands before that dot; otherwise "". ".docx" and "..pdf" have no extension.
std::string last_extension(std::string_view name);

// `name` without its last extension; the whole name when it has none.
std::string stem(std::string_view name);

// ASCII letters lower-cased, every other byte kept (UTF-8 safe).
std::string to_lower(std::string_view text);

// `name` as the file system compares names: lower-cased where it ignores case (Windows),
// else as it is.
std::string name_key(std::string_view name);

// The last path component as UTF-8 text.
std::string file_name_utf8(const std::filesystem::path& path);

// output_base / (stem of the document's file name + "media").
std::filesystem::path output_folder_for(const std::filesystem::path& output_base,
                                        const std::filesystem::path& document);

} // namespace pixelsieve::engine
