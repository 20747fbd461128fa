// extract_from_legacy_office over .doc, .xls and .ppt files that LibreOffice wrote from corpus
// documents (tests/data/legacy/make.sh): each picture against the source document's own media.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "engine/FileNames.h"
#include "engine/legacy/LegacyExtraction.h"
#include "platform/Utf8Path.h"
#include "run/MessageQueue.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipBuilder.h"

namespace pixelsieve::engine {
namespace {

namespace fs = std::filesystem;

enum class Same {
    bytes, // stored unchanged
    // A WMF is stored without its placeable header (the record keeps its bounds instead):
    // the picture is the original after its 22 bytes.
    bytes_after_placeable_header,
    pixels, // stored in another format (LibreOffice keeps a GIF as PNG)
};

struct Picture {
    const char* written;  // in the output folder
    const char* original; // in the source's media folder
    Same same;
};

struct Fixture {
    const char* document; // in tests/data/legacy
    const char* source;   // in the corpus's office folder
    const char* media;    // the source's media folder
    std::vector<Picture> pictures;
};

const std::vector<Fixture> fixtures = {
    {"various.doc",
     "poi_VariousPictures.docx",
     "word/media/",
     {{"image1.wmf", "image1.wmf", Same::bytes_after_placeable_header},
      {"image2.png", "image2.png", Same::bytes},
      {"image3.emf", "image3.emf", Same::bytes},
      {"image4.emf", "image4.emf", Same::bytes},
      {"image5.jpeg", "image5.jpeg", Same::bytes}}},
    {"drawing.xls",
     "poi_WithDrawing.xlsx",
     "xl/media/",
     {{"image1.jpeg", "image1.jpeg", Same::bytes},
      {"image2.emf", "image2.emf", Same::bytes},
      {"image3.png", "image3.png", Same::bytes},
      {"image4.emf", "image4.emf", Same::bytes},
      {"image5.wmf", "image5.wmf", Same::bytes_after_placeable_header}}},
    {"album.ppt",
     "oxsdk_Photo Album3.pptx",
     "ppt/media/",
     {{"image1.png", "image1.png", Same::bytes},
      {"image2.png", "image2.png", Same::bytes},
      {"image3.png", "image3.gif", Same::pixels}}},
};

std::string entry(const fs::path& package, const std::string& name)
{
    for (const auto& stored :
         test::read_zip_entries(package).value_or(std::vector<test::ZipEntryData>{}))
        if (stored.raw_name == name)
            return stored.data;
    ADD_FAILURE() << "no entry " << name << " in " << package;
    return {};
}

void expect_same_pixels(const fs::path& written, const std::string& original_bytes,
                        const test::TempDir& temp)
{
    const fs::path original = temp / "original";
    ASSERT_TRUE(test::write_bytes(original, original_bytes));
    const auto a = test::decode_image(written);
    const auto b = test::decode_image(original);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->width, b->width);
    ASSERT_EQ(a->height, b->height);
    for (int y = 0; y < a->height; ++y)
        for (int x = 0; x < a->width; ++x) {
            const test::Rgba p = a->at(x, y), q = b->at(x, y);
            ASSERT_TRUE(p.r == q.r && p.g == q.g && p.b == q.b && p.a == q.a)
                << written << " at " << x << ", " << y;
        }
}

TEST(LegacyFixtures, PicturesEqualTheSourceDocumentsMedia)
{
    ASSERT_TRUE(test::corpus_available("office"));
    for (const Fixture& fixture : fixtures) {
        SCOPED_TRACE(fixture.document);
        test::TempDir temp;
        const fs::path document = temp / fixture.document;
        fs::copy_file(fs::path(PIXELSIEVE_LEGACY_DATA) / fixture.document, document);
        run::MessageQueue queue;
        const ExtractionResult result =
            extract_from_legacy_office(document, temp.path(), ConversionFormat::none, queue);
        const fs::path folder = temp / (stem(fixture.document) + "media");
        ASSERT_EQ(result, ExtractionResult::output_folder(folder)) << result.to_string();
        std::vector<std::string> expected_names;
        for (const Picture& picture : fixture.pictures)
            expected_names.push_back(picture.written);
        std::sort(expected_names.begin(), expected_names.end());
        EXPECT_EQ(test::list_names(folder), expected_names);
        EXPECT_EQ(test::list_names(temp.path()),
                  (std::vector<std::string>{fixture.document, stem(fixture.document) + "media"}));

        const fs::path source = test::corpus_path(std::string("office/") + fixture.source);
        for (const Picture& picture : fixture.pictures) {
            SCOPED_TRACE(picture.written);
            const std::string written = test::read_bytes(folder / picture.written);
            const std::string original =
                entry(source, std::string(fixture.media) + picture.original);
            switch (picture.same) {
            case Same::bytes:
                EXPECT_TRUE(written == original);
                break;
            case Same::bytes_after_placeable_header:
                ASSERT_GT(original.size(), 22u);
                EXPECT_EQ(original.substr(0, 4), std::string("\xD7\xCD\xC6\x9A", 4));
                EXPECT_TRUE(written == original.substr(22));
                break;
            case Same::pixels:
                expect_same_pixels(folder / picture.written, original, temp);
                break;
            }
        }
    }
}

// Converted as a .docx's media are: every picture of the .doc becomes a PNG.
TEST(LegacyFixtures, ConvertsEveryPicture)
{
    test::TempDir temp;
    const fs::path document = temp / "various.doc";
    fs::copy_file(fs::path(PIXELSIEVE_LEGACY_DATA) / "various.doc", document);
    run::MessageQueue queue;
    const ExtractionResult result =
        extract_from_legacy_office(document, temp.path(), ConversionFormat::png, queue);
    ASSERT_TRUE(result.is_output_folder()) << result.to_string();
    const std::vector<std::string> names = test::list_names(temp / "variousmedia");
    std::vector<std::string> logged;
    for (const auto& message : queue.drain())
        logged.push_back(std::get<run::LogMessage>(message.content).line);
    // Each picture is a PNG now, or stays with the line of its failed conversion.
    EXPECT_EQ(names.size(), 5u);
    std::size_t png = 0;
    for (const std::string& name : names)
        png += name.ends_with(".png");
    EXPECT_EQ(png + logged.size(), 5u) << ::testing::PrintToString(logged);
    EXPECT_GE(png, 3u); // the PNG and the JPEG at least, whatever renders metafiles here
}

} // namespace
} // namespace pixelsieve::engine
