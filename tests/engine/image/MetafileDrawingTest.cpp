// The decoder helper draws while other conversions go on: a slow or hanging drawing holds
// nothing else up.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "engine/image/ImageConversion.h"
#include "platform/Utf8Path.h"
#include "tests/settings/ScopedEnv.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/TempDir.h"

namespace pixelsieve::engine {
namespace {

#if defined(__unix__)
TEST(MetafileDrawing, APictureConvertsWhileTheHelperIsStillDrawing)
{
    test::TempDir folder;
    const auto started = folder / "started";
    const auto release = folder / "release";
    // A helper that says it has started, draws nothing until the test lets it go, then fails.
    const auto helper = folder / "decoder.sh";
    ASSERT_TRUE(test::write_bytes(helper, "#!/bin/sh\n: > '" + platform::to_utf8(started) +
                                              "'\nwhile [ ! -e '" + platform::to_utf8(release) +
                                              "' ]; do sleep 0.01; done\nexit 3\n"));
    std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
    test::ScopedEnv env;
    env.set("PIXELSIEVE_DECODER", platform::to_utf8(helper));
    ASSERT_TRUE(test::write_bytes(folder / "drawing.svg",
                                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" "
                                  "height=\"4\"><rect width=\"4\" height=\"4\"/></svg>"));
    ASSERT_TRUE(test::write_bytes(folder / "photo.png", test::png_bytes(64, 48)));

    std::atomic<bool> drawing_done{false};
    std::optional<std::string> drawing_failure;
    std::thread drawing([&] {
        drawing_failure = convert_image(folder / "drawing.svg", "PNG");
        drawing_done = true;
    });
    // The helper is drawing; were the drawing holding vips, this conversion would wait for the
    // helper's time limit, after which the drawing would have ended first.
    while (!std::filesystem::exists(started) && !drawing_done)
        std::this_thread::yield();
    ASSERT_FALSE(drawing_done.load()) << *drawing_failure;
    const auto photo_failure = convert_image(folder / "photo.png", "JPEG");
    EXPECT_FALSE(drawing_done.load()) << "the photo waited for the drawing";
    EXPECT_FALSE(photo_failure) << *photo_failure;
    EXPECT_TRUE(std::filesystem::exists(folder / "photo.jpeg"));

    ASSERT_TRUE(test::write_bytes(release, ""));
    drawing.join();
    ASSERT_TRUE(drawing_failure);
    EXPECT_NE(drawing_failure->find("drawing.svg"), std::string::npos) << *drawing_failure;
}
#endif

} // namespace
} // namespace pixelsieve::engine
