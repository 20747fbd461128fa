// Paths in run messages use the platform's own separators whatever the user gave: on Windows
// a folder given as C:/... shows C:\...\xmedia, as Explorer writes it; elsewhere nothing changes.

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/Program.h"
#include "platform/Utf8Path.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipBuilder.h"

namespace pixelsieve::cli {
namespace {

namespace fs = std::filesystem;
using platform::from_utf8;
using platform::to_utf8;

TEST(NativeSeparators, LogLinesOfAFolderGivenWithForwardSlashes)
{
    test::TempDir tmp;
    const fs::path folder = tmp / "入力 フォルダ";
    fs::create_directories(folder);
    ASSERT_TRUE(test::docx_with_media({{"image1.png", "png"}}).write(folder / "a.docx"));
    ASSERT_TRUE(test::docx_with_media({{"image1.png", "png"}}).write(folder / "b.docx"));
    // A file where b's output folder goes: its failure line names that place.
    ASSERT_TRUE(test::write_bytes(folder / "bmedia", "the user's"));
    std::string forward = to_utf8(folder);
    std::replace(forward.begin(), forward.end(), '\\', '/');

    std::ostringstream out;
    std::ostringstream err;
    const ProgramSetting setting;
    EXPECT_EQ(run_program({"--json", forward}, out, err, setting), exit_document_failed)
        << err.str();

    std::vector<std::string> folders;
    std::vector<std::string> failures;
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) {
        const nlohmann::json message = nlohmann::json::parse(line);
        const std::string data = message.at("data").is_string() ? message.at("data") : "";
        if (message.at("type") == "enable_open_folder")
            folders.push_back(data);
        else if (data.starts_with("  -> エラー"))
            failures.push_back(data);
#ifdef _WIN32
        EXPECT_EQ(data.find(forward), std::string::npos) << data;
#endif
    }
    EXPECT_EQ(folders, std::vector<std::string>{to_utf8(folder / "amedia")});
    ASSERT_EQ(failures.size(), 1u) << out.str();
    EXPECT_TRUE(failures[0].ends_with(": " + to_utf8(folder / "bmedia"))) << failures[0];
}

} // namespace
} // namespace pixelsieve::cli
