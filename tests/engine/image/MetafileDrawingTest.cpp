// The decoder helper draws while other conversions go on: a slow or hanging drawing holds
// nothing else up; and what it is handed.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/helper/DecoderProtocol.h"
#include "engine/image/ImageConversion.h"
#include "platform/Utf8Path.h"
#include "tests/settings/ScopedEnv.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/TempDir.h"
#include "tests/support/WmfBuilder.h"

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
        drawing_failure = convert_image(folder / "drawing.svg", ConversionFormat::png);
        drawing_done = true;
    });
    // The helper is drawing; were the drawing holding vips, this conversion would wait for the
    // helper's time limit, after which the drawing would have ended first.
    while (!std::filesystem::exists(started) && !drawing_done)
        std::this_thread::yield();
    ASSERT_FALSE(drawing_done.load()) << *drawing_failure;
    const auto photo_failure = convert_image(folder / "photo.png", ConversionFormat::jpeg);
    EXPECT_FALSE(drawing_done.load()) << "the photo waited for the drawing";
    EXPECT_FALSE(photo_failure) << *photo_failure;
    EXPECT_TRUE(std::filesystem::exists(folder / "photo.jpeg"));

    ASSERT_TRUE(test::write_bytes(release, ""));
    drawing.join();
    ASSERT_TRUE(drawing_failure);
    EXPECT_NE(drawing_failure->find("drawing.svg"), std::string::npos) << *drawing_failure;
}

// The WMF translation runs in the helper, inside its limits: the engine hands it the WMF as
// it is, as the request of kind wmf, and translates nothing itself.
TEST(MetafileDrawing, AWmfGoesToTheHelperUntranslated)
{
    test::TempDir folder;
    const auto request = folder / "request";
    // A helper that keeps what it was sent, and fails.
    const auto helper = folder / "decoder.sh";
    ASSERT_TRUE(test::write_bytes(helper, "#!/bin/sh\ncat > '" + platform::to_utf8(request) +
                                              "'\nexit 3\n"));
    std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
    test::ScopedEnv env;
    env.set("PIXELSIEVE_DECODER", platform::to_utf8(helper));
    const std::string wmf = test::WmfBuilder()
                                .window(0, 0, 100, 50)
                                .solid_brush(0x0000FF)
                                .select(0)
                                .rectangle(10, 10, 90, 40)
                                .bytes();
    ASSERT_TRUE(test::write_bytes(folder / "picture.wmf", wmf));

    const auto failure = convert_image(folder / "picture.wmf", ConversionFormat::png);

    ASSERT_TRUE(failure);
    const std::string sent = test::read_bytes(request);
    ASSERT_EQ(sent.size(), decoder::request_header_size + wmf.size());
    std::uint64_t payload_size = 0;
    const auto header = decoder::decode_request_header(
        std::string_view(sent).substr(0, decoder::request_header_size), payload_size);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->kind, decoder::Kind::wmf);
    EXPECT_EQ(payload_size, wmf.size());
    EXPECT_EQ(sent.substr(decoder::request_header_size), wmf);
    EXPECT_EQ(test::list_names(folder.path()),
              (std::vector<std::string>{"decoder.sh", "picture.wmf", "request"}));
}
#endif

} // namespace
} // namespace pixelsieve::engine
