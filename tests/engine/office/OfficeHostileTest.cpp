// Hostile packages beyond those of the extraction tests: ZIP64 records, entry names that
// resolve to the work folder itself, sizes that lie the other way, and a package whose
// declared sizes would leave the volume without its reserve.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/office/OfficeExtraction.h"
#include "platform/Utf8Path.h"
#include "run/MessageQueue.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipBuilder.h"

namespace pixelsieve::engine {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

const std::string office_text = "Office形式ではないか、ファイルが破損しています。";

std::uint32_t crc32_of(const std::string& data)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : data) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A package written with ZIP64 records throughout, as large-file zippers write them: every
// size and offset in the 32-bit fields is 0xFFFFFFFF and the real ones are in ZIP64 extras.
std::string zip64_package(const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::string out;
    auto le = [&](std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out += char((value >> (8 * i)) & 0xff);
    };
    std::string central;
    std::vector<std::uint64_t> offsets;
    for (const auto& [name, data] : entries) {
        offsets.push_back(out.size());
        le(0x04034b50, 4);
        le(45, 2);
        le(0x0800, 2); // UTF-8 name
        le(0, 2);      // stored
        le(0, 4);      // time and date
        le(crc32_of(data), 4);
        le(0xFFFFFFFF, 4);
        le(0xFFFFFFFF, 4);
        le(name.size(), 2);
        le(20, 2);
        out += name;
        le(0x0001, 2);
        le(16, 2);
        le(data.size(), 8);
        le(data.size(), 8);
        out += data;
    }
    const std::uint64_t central_offset = out.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& [name, data] = entries[i];
        le(0x02014b50, 4);
        le(45, 2);
        le(45, 2);
        le(0x0800, 2);
        le(0, 2);
        le(0, 4);
        le(crc32_of(data), 4);
        le(0xFFFFFFFF, 4);
        le(0xFFFFFFFF, 4);
        le(name.size(), 2);
        le(28, 2);
        le(0, 2); // comment
        le(0, 2); // disk
        le(0, 2); // internal attributes
        le(0, 4); // external attributes
        le(0xFFFFFFFF, 4);
        out += name;
        le(0x0001, 2);
        le(24, 2);
        le(data.size(), 8);
        le(data.size(), 8);
        le(offsets[i], 8);
    }
    const std::uint64_t central_size = out.size() - central_offset;
    const std::uint64_t record = out.size();
    le(0x06064b50, 4);
    le(44, 8);
    le(45, 2);
    le(45, 2);
    le(0, 4);
    le(0, 4);
    le(entries.size(), 8);
    le(entries.size(), 8);
    le(central_size, 8);
    le(central_offset, 8);
    le(0x07064b50, 4);
    le(0, 4);
    le(record, 8);
    le(1, 4);
    le(0x06054b50, 4);
    le(0xFFFF, 2);
    le(0xFFFF, 2);
    le(0xFFFF, 2);
    le(0xFFFF, 2);
    le(0xFFFFFFFF, 4);
    le(0xFFFFFFFF, 4);
    le(0, 2);
    return out;
}

class OfficeHostile : public ::testing::Test {
  protected:
    void SetUp() override
    {
        base = temp / "資料";
        fs::create_directories(base);
        document = base / platform::from_utf8("報告 書.docx");
        output_folder = base / platform::from_utf8("報告 書media");
    }

    ExtractionResult run()
    {
        return extract_from_office(document, base, ConversionFormat::none, queue);
    }

    test::TempDir temp;
    fs::path base;
    fs::path document;
    fs::path output_folder;
    run::MessageQueue queue;
};

TEST_F(OfficeHostile, Zip64PackageGivesItsMediaByteForByte)
{
    ASSERT_TRUE(test::write_bytes(document, zip64_package({{"word/document.xml", "<w/>"},
                                                           {"word/media/image1.png", "picture"},
                                                           {"word/media/写真.jpeg", "photo"}})));

    const ExtractionResult result = run();

    ASSERT_TRUE(result.is_output_folder()) << result.to_string();
    EXPECT_EQ(test::snapshot_tree(output_folder),
              (Files{{"image1.png", "picture"}, {"写真.jpeg", "photo"}}));
    EXPECT_EQ(test::list_names(base), (std::vector<std::string>{"報告 書.docx", "報告 書media"}));
}

// Names that come down to the work folder, the media folder or the package's own copy.
TEST_F(OfficeHostile, NamesOfTheWorkFolderItselfWriteNothingOfTheirOwn)
{
    test::ZipBuilder b;
    for (const char* name :
         {".", "./", "/", "..", "../", "C:", "\\\\server\\share", "word/media", "word/media/..",
          "word/media/.", "../作業中_報告 書", "../報告 書.docx", "../報告 書media"})
        b.file(name, std::string("written as ") + name);
    b.file("word/media/real.png", "real");
    ASSERT_TRUE(b.write(document));
    const std::string document_bytes = test::read_bytes(document);

    const ExtractionResult result = run();

    ASSERT_TRUE(result.is_output_folder()) << result.to_string();
    EXPECT_EQ(test::snapshot_tree(output_folder), (Files{{"real.png", "real"}}));
    EXPECT_EQ(test::list_names(base), (std::vector<std::string>{"報告 書.docx", "報告 書media"}));
    EXPECT_EQ(test::read_bytes(document), document_bytes);
}

TEST_F(OfficeHostile, LessDataThanDeclaredIsDamage)
{
    test::ZipBuilder b;
    b.file("word/media/a.bin", std::string(1000, 'z'), test::ZipBuilder::Method::Store);
    ASSERT_TRUE(b.write(document));
    ASSERT_TRUE(test::patch_entry_size(document, "word/media/a.bin", 100000));

    EXPECT_EQ(run().to_string(), office_text);
    EXPECT_EQ(test::list_names(base), std::vector<std::string>{"報告 書.docx"});
}

// A zip bomb's declared sizes may fit in the free space and still leave the volume full: the
// extraction keeps a tenth of the free space, at most 1 GiB, in reserve.
TEST_F(OfficeHostile, DeclaredSizesThatWouldEatTheReserveAreRefused)
{
    std::error_code error;
    const std::uintmax_t available = fs::space(base, error).available;
    ASSERT_FALSE(error);
    const std::uintmax_t reserve = std::min<std::uintmax_t>(available / 10, 1ull << 30);
    // Half the reserve left: a margin against other writers on this volume either way.
    std::uintmax_t claim = available - reserve / 2;
    std::vector<std::uint32_t> sizes;
    for (; claim > 0xFFFFFFF0u; claim -= 0xFFFFFFF0u)
        sizes.push_back(0xFFFFFFF0u);
    sizes.push_back(std::uint32_t(claim));
    test::ZipBuilder b;
    for (std::size_t i = 0; i < sizes.size(); ++i)
        b.file("word/media/" + std::to_string(i) + ".png", "x", test::ZipBuilder::Method::Store);
    ASSERT_TRUE(b.write(document));
    for (std::size_t i = 0; i < sizes.size(); ++i)
        ASSERT_TRUE(
            test::patch_entry_size(document, "word/media/" + std::to_string(i) + ".png", sizes[i]));

    const ExtractionResult result = run();

    ASSERT_TRUE(result.is_failure());
    EXPECT_TRUE(result.failure_text().starts_with("エラー: 展開に必要な空き容量がありません"))
        << result.to_string();
    EXPECT_EQ(test::list_names(base), std::vector<std::string>{"報告 書.docx"});
}

} // namespace
} // namespace pixelsieve::engine
