/*
 * Saves text with save_atomically in a fresh temporary folder, then reads the raw bytes back to
 * check line ends, replacement of an existing file and what the folder holds afterwards. Success
 * comes back as an empty optional, failure as a value with the step and a reason. The last test
 * asks only for an unused temporary path and saves nothing.
 */
#include "platform/AtomicSave.h"

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace pixelsieve::test {
namespace {

using platform::LineEnds;
using platform::save_atomically;
using platform::SaveStep;

std::string read_bytes(const std::filesystem::path& path)
{
    // Binary mode keeps Windows from turning "\r\n" into "\n" on reading, which would hide the
    // line ends under test.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(AtomicSave, LineEndsAsGivenOrAsTheSystemWritesText)
{
#ifdef _WIN32
    const std::string native = "a\r\nb\r\n";
#else
    const std::string native = "a\nb\n";
#endif
    const struct {
        LineEnds line_ends;
        std::string written;
        std::string expected;
    } cases[] = {
        {LineEnds::as_given, "a\nb\n", "a\nb\n"},
        {LineEnds::as_given, "a\r\nb", "a\r\nb"},
        {LineEnds::native, "a\nb\n", native},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto path = dir / "ログ.txt";
        // The file already holds 4000 bytes, far more than any case writes, so overwriting it
        // without truncation would leave a tail of x and fail the comparison.
        ASSERT_EQ(save_atomically(path, std::string(4000, 'x')), std::nullopt);
        EXPECT_EQ(save_atomically(path, c.written, c.line_ends), std::nullopt);
        EXPECT_EQ(read_bytes(path), c.expected) << c.written;
        // Nothing but the file itself is left in the folder.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    }
}

TEST(AtomicSave, AFolderThatIsMissingFailsAtCreation)
{
    TempDir dir;
    const auto failure = save_atomically(dir / "missing" / "a.txt", "text");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->step, SaveStep::create);
    EXPECT_FALSE(failure->reason.empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(TemporaryName, IsANewShortNameInTheFolderWithTheExtension)
{
    TempDir dir;
    std::error_code error;
    const auto first = platform::unused_temporary_name(dir.path(), ".tmp", error);
    ASSERT_FALSE(first.empty()) << error.message();
    EXPECT_FALSE(error);
    EXPECT_EQ(first.parent_path(), dir.path());
    EXPECT_TRUE(first.filename().string().starts_with(".pixelsieve-"));
    EXPECT_EQ(first.extension(), ".tmp");
    EXPECT_LE(first.filename().string().size(), 30u);
    // Choosing the name must not create a file under it.
    EXPECT_FALSE(std::filesystem::exists(first));
}

} // namespace
} // namespace pixelsieve::test
