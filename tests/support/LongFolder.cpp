#include "tests/support/LongFolder.h"

#include <algorithm>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "platform/LongPath.h"
#include "platform/Utf8Path.h"

namespace pixelsieve::test {

namespace fs = std::filesystem;

fs::path make_long_folder(const fs::path& base, std::size_t length)
{
    // Three characters of Japanese first: where the path leaves UTF-8 for UTF-16, it shows.
    const fs::path japanese = platform::from_utf8("長い名前");
    fs::path folder = base / japanese;
    for (char letter = 'a'; folder.native().size() < length; ++letter) {
        // Each further name costs its length and one separator.
        const std::size_t left = length - folder.native().size() - 1;
        const std::size_t size = left > 200 ? std::min<std::size_t>(left - 20, 200) : left;
        folder /= std::string(std::max<std::size_t>(size, 1), letter);
    }
    std::error_code error;
    fs::create_directories(platform::long_path(folder), error);
    EXPECT_FALSE(error) << platform::to_utf8(folder) << ": " << error.message();
    return folder;
}

} // namespace pixelsieve::test
