/*
 * Moves whole files between disk and strings, and turns folders into sorted containers that tests
 * can compare directly. Paths go through the platform helpers for long paths and UTF-8 where files
 * are opened and names are returned. Failures show up as empty or shorter results, or as false
 * from the writer, not as exceptions raised here.
 */
#include "tests/support/FileBytes.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/FolderListing.h"
#include "platform/LongPath.h"
#include "platform/Utf8Path.h"

namespace pixelsieve::test {

std::string read_bytes(const std::filesystem::path& path)
{
    std::ifstream in(platform::long_path(path), std::ios::binary);
    // A stream that failed to open yields the end iterator at once, which gives the empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool write_bytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(platform::long_path(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::vector<std::string> list_names(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    // Not directory_iterator: on Windows it lists another folder past 260 characters.
    if (const auto entries = platform::list_entries(folder, error))
        for (const platform::ListedEntry& entry : *entries)
            names.push_back(platform::to_utf8(entry.name));
    // Sorted so that assertions don't depend on the order of the listing.
    std::sort(names.begin(), names.end());
    return names;
}

std::map<std::string, std::string> snapshot_tree(const std::filesystem::path& root)
{
    std::map<std::string, std::string> files;
    std::error_code error;
    // A root that can't be opened leaves the map empty; an error while advancing ends the walk
    // with the files gathered so far.
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        // is_regular_file follows links, so the second check is what keeps out links to files.
        if (it->is_regular_file(error) && !it->is_symlink(error)) {
            std::string name =
                platform::to_utf8(std::filesystem::relative(it->path(), root, error));
#ifdef _WIN32
            // '/' between folders on every platform, as archives and the expected tables write
            // them; no Windows name holds a backslash.
            std::replace(name.begin(), name.end(), '\\', '/');
#endif
            files[name] = read_bytes(it->path());
        }
    }
    return files;
}

std::string with_text_file_line_ends(const std::string& text)
{
#ifdef _WIN32
    std::string crlf;
    for (const char c : text)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return crlf;
#else
    return text;
#endif
}

} // namespace pixelsieve::test
