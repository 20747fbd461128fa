// The decoder helper must not hold files this process had open when it was started: on
// Windows they could not be deleted or replaced until it ends.

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "engine/image/DecoderProcess.h"
#include "platform/ChildHandles.h"
#include "platform/Utf8Path.h"
#include "tests/support/TempDir.h"

namespace pixelsieve::engine {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const char* text)
{
    std::ofstream(path, std::ios::binary) << text;
}

TEST(DecoderChildHandles, FilesOpenAtTheStartAreFreeWhileTheHelperRuns)
{
    test::TempDir dir;
    const fs::path deleted = dir.path() / "deleted.png";
    const fs::path replaced = dir.path() / "replaced.png";
    const fs::path replacement = dir.path() / "replacement.png";
    write_file(deleted, "a");
    write_file(replaced, "b");
    write_file(replacement, "c");
    // Through the C library, as libvips and the conversion threads open them.
    std::FILE* reading = std::fopen(platform::to_utf8(deleted).c_str(), "rb");
    std::FILE* writing = std::fopen(platform::to_utf8(replaced).c_str(), "ab");
    ASSERT_TRUE(reading && writing);

    QProcess helper;
    helper.setProgram(QString::fromStdString(platform::to_utf8(decoder_program())));
    helper.setStandardErrorFile(QProcess::nullDevice());
    {
        const platform::ChildHandles only_pipes(helper);
        helper.start(QIODevice::ReadWrite);
    }
    ASSERT_TRUE(helper.waitForStarted(10000)) << helper.errorString().toStdString();
    std::fclose(reading);
    std::fclose(writing);

    // The helper waits for its request on stdin meanwhile.
    std::error_code error;
    EXPECT_TRUE(fs::remove(deleted, error)) << error.message();
    fs::rename(replacement, replaced, error);
    EXPECT_FALSE(error) << error.message();
    EXPECT_EQ(helper.state(), QProcess::Running);

    // Its stdin is still the pipe: closing it ends the helper.
    helper.closeWriteChannel();
    EXPECT_TRUE(helper.waitForFinished(10000));
}

} // namespace
} // namespace pixelsieve::engine
