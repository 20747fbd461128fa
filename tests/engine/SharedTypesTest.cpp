/*
 * Checks how a file name splits into stem and extension, how the output folder gets its name, how
 * setting texts become conversion formats and back, and how extraction results are told apart. The
 * splitting and the formats are tables: a row holds an input with the answers of two functions,
 * which must agree on the same text, and a new edge case is a new row. The remaining tests are
 * single calls with fixed answers. No test shares state with another, so their order doesn't
 * matter.
 */
#include <optional>

#include <gtest/gtest.h>

#include "engine/ConversionFormat.h"
#include "engine/ExtractionResult.h"
#include "engine/FileNames.h"

namespace pixelsieve::engine {
namespace {

// In each row stem and extension joined give the name back: the split drops nothing, not even the
// dot.
struct NameCase {
    const char* name;
    const char* extension;
    const char* stem;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NameCase. Without it a failure would show the struct as raw bytes.
void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << '"' << c.name << '"';
}

class StemAndExtension : public ::testing::TestWithParam<NameCase> {};

// The something has to be more than dots. In ".hidden.pdf" the last dot has ".hidden" before it
// and splits the name; in "..pdf" it has only another dot, so the whole name is the stem.
TEST_P(StemAndExtension, SplitsAtTheLastDotWithSomethingBeforeIt)
{
    const NameCase& c = GetParam();
    EXPECT_EQ(last_extension(c.name), c.extension) << c.name;
    EXPECT_EQ(stem(c.name), c.stem) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Names, StemAndExtension,
                         ::testing::Values(NameCase{"report.docx", ".docx", "report"},
                                           NameCase{"REPORT.DOCX", ".DOCX", "REPORT"},
                                           NameCase{"archive.tar.gz", ".gz", "archive.tar"},
                                           NameCase{".docx", "", ".docx"},
                                           NameCase{"..pdf", "", "..pdf"},
                                           NameCase{"...", "", "..."}, NameCase{"a.", ".", "a"},
                                           NameCase{"noext", "", "noext"}, NameCase{"", "", ""},
                                           NameCase{".hidden.pdf", ".pdf", ".hidden"},
                                           NameCase{"報告書.docx", ".docx", "報告書"},
                                           NameCase{"my file (1).PDF", ".PDF", "my file (1)"}));

// Only A to Z change. The bytes of 写真 pass through as they are, so the name still points to the
// same file.
TEST(FileNames, LowerCasesAsciiOnlyAndKeepsUtf8)
{
    EXPECT_EQ(to_lower(".DoCx"), ".docx");
    EXPECT_EQ(to_lower("写真.JPEG"), "写真.jpeg");
}

TEST(FileNames, OutputFolderIsStemPlusMediaInTheBase)
{
    EXPECT_EQ(output_folder_for("/base", "/docs/report.docx"),
              std::filesystem::path("/base/reportmedia"));
    // ".docx" has no extension by the rule above, so its stem is the whole name and "media"
    // follows that.
    EXPECT_EQ(output_folder_for("/base", "/docs/.docx"), std::filesystem::path("/base/.docxmedia"));
    EXPECT_EQ(output_folder_for("/b", "/d/報告書.docx"), std::filesystem::path("/b/報告書media"));
}

// The two answers differ only for texts that aren't recognized: parsing gives nullopt, the setting
// gives unsupported.
struct FormatCase {
    const char* text;
    std::optional<ConversionFormat> parsed;
    ConversionFormat for_setting;
};

void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class ConversionFormatText : public ::testing::TestWithParam<FormatCase> {};

// Format names match in any case, "None" only as written: another spelling of it is a name
// without an encoder, whose pictures fail to convert instead of staying as extracted.
TEST_P(ConversionFormatText, ParsesTheSettingsTexts)
{
    const FormatCase& c = GetParam();
    EXPECT_EQ(parse_conversion_format(c.text), c.parsed);
    EXPECT_EQ(conversion_format_for_setting(c.text), c.for_setting);
}

// There is no trimming and no alias: " PNG" and "JPG" are both unsupported. So is the empty text,
// which does not count as "None".
INSTANTIATE_TEST_SUITE_P(
    Texts, ConversionFormatText,
    ::testing::Values(FormatCase{"None", ConversionFormat::none, ConversionFormat::none},
                      FormatCase{"JPEG", ConversionFormat::jpeg, ConversionFormat::jpeg},
                      FormatCase{"PNG", ConversionFormat::png, ConversionFormat::png},
                      FormatCase{"jpeg", ConversionFormat::jpeg, ConversionFormat::jpeg},
                      FormatCase{"Png", ConversionFormat::png, ConversionFormat::png},
                      FormatCase{"none", std::nullopt, ConversionFormat::unsupported},
                      FormatCase{"NONE", std::nullopt, ConversionFormat::unsupported},
                      FormatCase{"JPG", std::nullopt, ConversionFormat::unsupported},
                      FormatCase{" PNG", std::nullopt, ConversionFormat::unsupported},
                      FormatCase{"BMP", std::nullopt, ConversionFormat::unsupported},
                      FormatCase{"", std::nullopt, ConversionFormat::unsupported}));

TEST(ConversionFormatText, WritesTheSettingsTextsAndExtensions)
{
    // unsupported is left out because it can't make the round trip: its text is empty, and the
    // empty text parses to nullopt.
    for (const ConversionFormat format :
         {ConversionFormat::none, ConversionFormat::jpeg, ConversionFormat::png})
        EXPECT_EQ(parse_conversion_format(conversion_format_text(format)), format);
    EXPECT_EQ(conversion_format_text(ConversionFormat::jpeg), "JPEG");
    EXPECT_EQ(conversion_extension(ConversionFormat::jpeg), "jpeg");
    EXPECT_EQ(conversion_extension(ConversionFormat::png), "png");
    EXPECT_EQ(conversion_format_text(ConversionFormat::unsupported), "");
}

// A failure may carry the very text that no_media() prints, so callers have to ask is_failure() or
// is_no_media() and never compare to_string(). Equality takes the kind into account as well.
TEST(ExtractionResult, KindsAreToldApartByKindNotText)
{
    const auto folder = ExtractionResult::output_folder("/x/ymedia");
    const auto none = ExtractionResult::no_media();
    const auto failed = ExtractionResult::failure("No Media");
    EXPECT_TRUE(folder.is_output_folder());
    EXPECT_TRUE(none.is_no_media());
    EXPECT_TRUE(failed.is_failure());
    EXPECT_EQ(none.to_string(), failed.to_string());
    EXPECT_NE(none, failed);
}

} // namespace
} // namespace pixelsieve::engine
