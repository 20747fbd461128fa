/*
 * Checks how the text of a settings file is read into live settings, written from them and stored
 * on disk. A table of file contents goes through apply_settings_text, and each row states the
 * values, the failure and the window geometry that must come out. The remaining tests compare the
 * written text with exact JSON, send settings through a real file in a temporary folder, and try
 * the boolean words and the file replacement alone. LiveSettings is what the settings functions
 * work on; Values is the plain copy by which the tests compare it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settings/LiveSetting.h"
#include "settings/SettingsFile.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TempDir.h"

namespace pixelsieve::test {
namespace {

using settings::LiveSetting;

// The run settings and the theme with their defaults, as the main window holds them.
struct LiveSettings {
    // Starting values matter to the tests: a key that a file lacks leaves its setting at what
    // stands here, so these have to agree with the defaults in Values below.
    LiveSetting target_office{true};
    LiveSetting target_pdf{true};
    LiveSetting target_ai{true};
    LiveSetting target_more{true};
    LiveSetting output_option{std::string("alongside")};
    LiveSetting custom_output_path{std::string()};
    LiveSetting recursive_search{false};
    LiveSetting conversion_format{std::string("None")};
    LiveSetting pdf_keep_transparency{false};
    // The theme is not in app_settings; it goes to the load and save functions as an argument of
    // its own, and they treat it at a different point than the map's entries.
    LiveSetting theme_var{std::string("dark")};
    // The map holds pointers to the members above, so they are declared first, and a copy of this
    // struct would still point into the original. Its order is the order in which a load applies
    // the keys and a save writes them, whatever order the file has.
    settings::SettingsMap app_settings{{"target_office", &target_office},
                                       {"target_pdf", &target_pdf},
                                       {"target_ai", &target_ai},
                                       {"target_more", &target_more},
                                       {"output_option", &output_option},
                                       {"custom_output_path", &custom_output_path},
                                       {"recursive_search", &recursive_search},
                                       {"conversion_format", &conversion_format},
                                       {"pdf_keep_transparency", &pdf_keep_transparency}};
};

// The values of the run settings and the theme, in a form a test can compare.
struct Values {
    // Member order counts here: values_of and the "members in another order" case fill this struct
    // by position, and neighbours of equal type would swap without a compile error.
    bool office = true, pdf = true, ai = true, more = true;
    std::string output = "alongside", custom, format = "None";
    bool recursive = false;
    std::string theme = "dark";
    bool keep_transparency = false;
    friend bool operator==(const Values&, const Values&) = default;
};

// GoogleTest finds this overload by the argument's type and prints the fields with it when a
// comparison fails; without it the message would show raw bytes.
void PrintTo(const Values& v, std::ostream* os)
{
    *os << "{office " << v.office << ", pdf " << v.pdf << ", ai " << v.ai << ", more " << v.more
        << ", output " << v.output << ", custom '" << v.custom << "', recursive " << v.recursive
        << ", format " << v.format << ", theme " << v.theme << ", keep transparency "
        << v.keep_transparency << "}";
}

// Takes a snapshot of the live settings, so that two sets, or a set and an expected result, can be
// compared with one EXPECT_EQ.
Values values_of(const LiveSettings& s)
{
    // The list follows the member order of Values, not that of LiveSettings: the conversion format
    // comes before the recursive search, and the theme before the PDF transparency.
    return {s.target_office.boolean(),  s.target_pdf.boolean(),
            s.target_ai.boolean(),      s.target_more.boolean(),
            s.output_option.text(),     s.custom_output_path.text(),
            s.conversion_format.text(), s.recursive_search.boolean(),
            s.theme_var.text(),         s.pdf_keep_transparency.boolean()};
}

// Builds an expected result from the defaults and one change, so a case names just the fields that
// the file is meant to alter. Everything else is thereby checked to be untouched.
Values with(std::function<void(Values&)> change)
{
    Values v;
    change(v);
    return v;
}

// One row of the load table. The fields are filled by position, and expected applies to failing
// rows as well, because settings written before the failure stay written.
struct LoadCase {
    // Shown in failure messages and turned into the test's name further down, so two rows must
    // still differ once their punctuation has become underscores.
    const char* name;
    std::string content;
    bool fails;
    Values expected;
    // Empty where the load must report no geometry. A failing row can still have one: the geometry
    // is kept when the text parses and a later setting is refused.
    std::optional<std::string> geometry;
};

// Prints a row by its name alone, which keeps whole file contents out of the test listing.
void PrintTo(const LoadCase& c, std::ostream* os)
{
    *os << c.name;
}

class SettingsLoad : public testing::TestWithParam<LoadCase> {};

// Runs one row: applies the text to fresh default settings, then checks the failure, the settings
// and the geometry independently. Using EXPECT rather than ASSERT lets one run show all three.
TEST_P(SettingsLoad, WritesWhatTheFileHoldsUpToTheFirstFailure)
{
    const LoadCase& c = GetParam();
    LiveSettings live;
    // Settings are applied in map order with the theme after them. With "target_pdf": "abc" in the
    // file, target_office has already become false, while target_ai, the conversion format and the
    // theme keep their defaults.
    const auto result = settings::apply_settings_text(c.content, live.app_settings, live.theme_var);
    EXPECT_EQ(result.failure.has_value(), c.fails) << result.failure.value_or("");
    EXPECT_EQ(values_of(live), c.expected);
    EXPECT_EQ(result.initial_geometry, c.geometry);
}

// Keys stand in roughly the reverse of the map's order, to show that a load looks them up by name.
// "target_more" and "pdf_keep_transparency" are absent, so the expected values keep true and false
// for them.
const std::string all_nine_reversed = R"({
  "conversion_format": "PNG", "recursive_search": true, "custom_output_path": "/data/出力",
  "output_option": "custom", "target_ai": false, "target_pdf": false, "target_office": false,
  "theme": "light", "window_geometry": "800x600+10+20"})";

// Rows whose text can't be parsed expect untouched defaults and no geometry, since nothing is
// applied before the whole text has been read. Rows with a well-formed text but a value that
// doesn't fit expect everything up to that key.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsLoad,
    testing::Values(
        LoadCase{"only theme light", R"({"theme": "light"})", false,
                 with([](Values& v) { v.theme = "light"; }), std::nullopt},
        LoadCase{"further member is passed over", R"({"colour": 3, "target_pdf": false})", false,
                 with([](Values& v) { v.pdf = false; }), std::nullopt},
        LoadCase{"members in another order", all_nine_reversed, false,
                 Values{false, false, false, true, "custom", "/data/出力", "PNG", true, "light"},
                 "800x600+10+20"},
        LoadCase{"last of two equal keys counts",
                 R"({"target_ai": false, "theme": "light", "target_ai": true, "theme": "dark"})",
                 false, Values{}, std::nullopt},
        LoadCase{"CR LF and tabs as white space",
                 "{\r\n\t\"target_office\":\tfalse ,\r\n\"window_geometry\":\"1x1+0+0\"}\r\n",
                 false, with([](Values& v) { v.office = false; }), "1x1+0+0"},
        LoadCase{"byte-order mark fails", "\xEF\xBB\xBF{\"theme\": \"light\"}", true, Values{},
                 std::nullopt},
        LoadCase{"array at the top fails", R"([{"theme": "light"}])", true, Values{}, std::nullopt},
        LoadCase{"text at the top fails", R"("light")", true, Values{}, std::nullopt},
        LoadCase{"not JSON fails", R"({"theme": "light",)", true, Values{}, std::nullopt},
        LoadCase{"empty file fails", "", true, Values{}, std::nullopt},
        LoadCase{"ill-formed UTF-8 fails",
                 "{\"window_geometry\": \"1x1+0+0\", \"custom_output_path\": \"\xFF\xFE\"}", true,
                 Values{}, std::nullopt},
        LoadCase{"other text for a boolean fails at that key",
                 R"({"window_geometry": "800x600+1+2", "theme": "light", "target_office": false,
                     "target_pdf": "abc", "target_ai": false, "conversion_format": "PNG"})",
                 true, with([](Values& v) { v.office = false; }), "800x600+1+2"},
        LoadCase{"whole number 1 is true", R"({"recursive_search": 1})", false,
                 with([](Values& v) { v.recursive = true; }), std::nullopt},
        LoadCase{"whole numbers: 0 false, -3 true",
                 R"({"target_office": 0, "recursive_search": -3})", false, with([](Values& v) {
                     // Any whole number other than 0 counts as true, negative ones too, so -3
                     // switches the recursive search on. Numbers with a fraction or an exponent
                     // are refused in the rows that follow.
                     v.office = false;
                     v.recursive = true;
                 }),
                 std::nullopt},
        LoadCase{"fraction fails at that key",
                 R"({"target_ai": false, "recursive_search": 1.5, "conversion_format": "JPEG"})",
                 true, with([](Values& v) { v.ai = false; }), std::nullopt},
        LoadCase{"exponent fails", R"({"target_office": 1e0})", true, Values{}, std::nullopt},
        LoadCase{"null for a boolean fails", R"({"target_pdf": null})", true, Values{},
                 std::nullopt},
        LoadCase{"object for a boolean fails", R"({"target_ai": {}})", true, Values{},
                 std::nullopt},
        LoadCase{"boolean words and unique beginnings",
                 R"({"target_office": "No", "target_pdf": "Y", "target_ai": "of",
                     "recursive_search": "TRU"})",
                 false, with([](Values& v) {
                     // "No" and "of" give false and "TRU" gives true. "Y" gives true as well,
                     // which is the default of target_pdf, so that field needs no line here.
                     v.office = false;
                     v.ai = false;
                     v.recursive = true;
                 }),
                 std::nullopt},
        LoadCase{"beginning that fits two words fails", R"({"target_office": "o"})", true, Values{},
                 std::nullopt},
        LoadCase{"texts are taken as they are",
                 R"({"output_option": "elsewhere", "conversion_format": "GIF", "theme": "blue"})",
                 false, with([](Values& v) {
                     // No list of allowed words is applied to text settings at load time: an
                     // unknown option, format or theme arrives unchanged and is no failure.
                     v.output = "elsewhere";
                     v.format = "GIF";
                     v.theme = "blue";
                 }),
                 std::nullopt},
        LoadCase{"non-text values for texts", R"({"conversion_format": 5, "output_option": null})",
                 false, with([](Values& v) {
                     // A value that is not a text is stored as its JSON spelling, so the number 5
                     // becomes "5" and null becomes the four letters "null".
                     v.format = "5";
                     v.output = "null";
                 }),
                 std::nullopt},
        LoadCase{"geometry that is not a text is none", R"({"window_geometry": 700})", false,
                 Values{}, std::nullopt},
        LoadCase{"keeping PDF transparency as a boolean word",
                 R"({"pdf_keep_transparency": "yes"})", false,
                 with([](Values& v) { v.keep_transparency = true; }), std::nullopt},
        // It comes after the conversion format: that one is read, the theme is not.
        LoadCase{"keeping PDF transparency fails after the conversion format",
                 R"({"theme": "light", "conversion_format": "PNG", "pdf_keep_transparency": 0.5})",
                 true, with([](Values& v) { v.format = "PNG"; }), std::nullopt}),
    [](const testing::TestParamInfo<LoadCase>& info) {
        // GoogleTest takes only letters, digits and underscores in a parameter name, so every
        // other character becomes an underscore: "whole numbers: 0 false, -3 true" turns into
        // "whole_numbers__0_false___3_true".
        std::string name;
        // The cast below is needed because std::isalnum is undefined for negative values, which a
        // plain char can have.
        for (const char* p = info.param.name; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// Pins the file byte for byte: geometry first, then the theme, then the map's entries in their
// order, indented by four spaces and with no line end after the closing brace.
TEST(SettingsFileText, DefaultsGiveTheDocumentedFileExactly)
{
    LiveSettings live;
    const auto text =
        settings::settings_file_text("700x500+200+120", live.theme_var, live.app_settings);
    ASSERT_FALSE(text.failure);
    const std::string expected = "{\n"
                                 "    \"window_geometry\": \"700x500+200+120\",\n"
                                 "    \"theme\": \"dark\",\n"
                                 "    \"target_office\": true,\n"
                                 "    \"target_pdf\": true,\n"
                                 "    \"target_ai\": true,\n"
                                 "    \"target_more\": true,\n"
                                 "    \"output_option\": \"alongside\",\n"
                                 "    \"custom_output_path\": \"\",\n"
                                 "    \"recursive_search\": false,\n"
                                 "    \"conversion_format\": \"None\",\n"
                                 "    \"pdf_keep_transparency\": false\n"
                                 "}";
    // The expected text is written with "\n" and goes through with_text_file_line_ends, so the
    // comparison also holds where text files use other line ends.
    EXPECT_EQ(text.text, with_text_file_line_ends(expected));
}

TEST(SettingsFileText, KeepsJapaneseAsUtf8AndEscapesWhatJsonMust)
{
    LiveSettings live;
    // The value itself is C:\出力 フォルダ\"画像" followed by a tab. In the file each backslash is
    // doubled, each quotation mark gets one in front, and the tab becomes \t.
    live.custom_output_path.set(std::string("C:\\出力 フォルダ\\\"画像\"\t"));
    const auto text =
        settings::settings_file_text("700x500+-8+-8", live.theme_var, live.app_settings);
    ASSERT_FALSE(text.failure);
    EXPECT_NE(text.text.find(R"("custom_output_path": "C:\\出力 フォルダ\\\"画像\"\t",)"),
              std::string::npos)
        << text.text;
    EXPECT_NE(text.text.find(R"("window_geometry": "700x500+-8+-8",)"), std::string::npos);
}

TEST(SettingsFileText, IllFormedUtf8IsAFailureNotAnException)
{
    LiveSettings live;
    // 0xC3 opens a two-byte UTF-8 sequence, but "(" is not a continuation byte, so the text can't
    // be written as JSON. The failure has to come back in the result; an exception would end the
    // test.
    live.custom_output_path.set(std::string("\xC3("));
    EXPECT_TRUE(settings::settings_file_text("1x1+0+0", live.theme_var, live.app_settings).failure);
}

// Saves settings that mostly differ from their defaults and loads them into a fresh set. A load
// that did nothing would leave defaults there and fail the comparison.
TEST(SettingsFile, SaveThenLoadGivesBackEveryValue)
{
    TempDir dir;
    const auto path = dir / "設定 フォルダ" / "settings.json";
    // The settings' folder is made first, because writing a file into a missing folder is a
    // failure, as the atomic write test below shows.
    std::filesystem::create_directories(path.parent_path());
    LiveSettings saved;
    saved.target_office.set(false);
    saved.target_ai.set(false);
    saved.target_more.set(false);
    saved.output_option.set(std::string("custom"));
    saved.custom_output_path.set(std::string("/home/ユーザー/画像 出力\\x"));
    saved.recursive_search.set(true);
    saved.conversion_format.set(std::string("JPEG"));
    saved.pdf_keep_transparency.set(true);
    saved.theme_var.set(std::string("light"));
    // An empty optional means that the save succeeded; otherwise it holds the message. ASSERT
    // stops here, since loading a file that wasn't written would only add misleading errors.
    ASSERT_EQ(
        settings::save_settings_file(path, "1024x700+-8+30", saved.theme_var, saved.app_settings),
        std::nullopt);

    LiveSettings loaded;
    const auto result = settings::load_settings_file(path, loaded.app_settings, loaded.theme_var);
    EXPECT_FALSE(result.failure);
    EXPECT_EQ(values_of(loaded), values_of(saved));
    // The geometry is carried as plain text, so the negative offset in "+-8" comes back unchanged.
    EXPECT_EQ(result.initial_geometry, "1024x700+-8+30");
}

// A file of an earlier version has no "target_more": the other documents keep their default
// (on), and the next save writes it after "target_ai". One that has it gives it back.
TEST(SettingsFile, OtherDocumentsChoiceMissingFromAnOlderFileIsOnAndThenWritten)
{
    TempDir dir;
    const auto path = dir / "settings.json";
    ASSERT_TRUE(write_bytes(path, R"({"theme": "light", "target_ai": false})"));
    LiveSettings loaded;
    EXPECT_FALSE(settings::load_settings_file(path, loaded.app_settings, loaded.theme_var).failure);
    EXPECT_TRUE(loaded.target_more.boolean());
    EXPECT_FALSE(loaded.target_ai.boolean());
    ASSERT_EQ(
        settings::save_settings_file(path, "700x500+0+0", loaded.theme_var, loaded.app_settings),
        std::nullopt);
    // Looks for three neighbouring lines in one search, which checks the place of "target_more" as
    // well as its value.
    EXPECT_NE(read_bytes(path).find(with_text_file_line_ends("    \"target_ai\": false,\n"
                                                             "    \"target_more\": true,\n"
                                                             "    \"output_option\"")),
              std::string::npos)
        << read_bytes(path);

    // The file now holds this one key with the value false, the opposite of the default, so the
    // result can't come from the default.
    ASSERT_TRUE(write_bytes(path, R"({"target_more": false})"));
    LiveSettings off;
    EXPECT_FALSE(settings::load_settings_file(path, off.app_settings, off.theme_var).failure);
    EXPECT_FALSE(off.target_more.boolean());
    EXPECT_TRUE(off.target_ai.boolean());
}

// A file without "pdf_keep_transparency" (one of an earlier version) keeps it off, and the next
// save writes it after the conversion format; one that has it gives it back.
TEST(SettingsFile, KeepTransparencyMissingFromAnOlderFileIsOffAndThenWritten)
{
    TempDir dir;
    const auto path = dir / "settings.json";
    ASSERT_TRUE(write_bytes(path, R"({"conversion_format": "JPEG", "theme": "light"})"));
    LiveSettings loaded;
    loaded.pdf_keep_transparency.set(true); // shows that the load leaves it as it is
    EXPECT_FALSE(settings::load_settings_file(path, loaded.app_settings, loaded.theme_var).failure);
    EXPECT_TRUE(loaded.pdf_keep_transparency.boolean());
    LiveSettings fresh;
    EXPECT_FALSE(settings::load_settings_file(path, fresh.app_settings, fresh.theme_var).failure);
    EXPECT_FALSE(fresh.pdf_keep_transparency.boolean());
    EXPECT_EQ(fresh.conversion_format.text(), "JPEG");
    ASSERT_EQ(
        settings::save_settings_file(path, "700x500+0+0", fresh.theme_var, fresh.app_settings),
        std::nullopt);
    // The entry is the last one in the map, so the end of the file is compared: no comma after the
    // value, then the closing brace.
    EXPECT_TRUE(
        read_bytes(path).ends_with(with_text_file_line_ends("    \"conversion_format\": \"JPEG\",\n"
                                                            "    \"pdf_keep_transparency\": false\n"
                                                            "}")))
        << read_bytes(path);

    ASSERT_TRUE(write_bytes(path, R"({"pdf_keep_transparency": true})"));
    LiveSettings on;
    EXPECT_FALSE(settings::load_settings_file(path, on.app_settings, on.theme_var).failure);
    EXPECT_TRUE(on.pdf_keep_transparency.boolean());
    EXPECT_EQ(on.conversion_format.text(), "None");
}

// A Windows folder goes to the file and comes back as it was: its backslashes doubled in the
// file, single once read, never turned into "/".
TEST(SettingsFile, OutputFolderWithBackslashesSurvivesSaveAndLoad)
{
    TempDir dir;
    const auto path = dir / "settings.json";
    LiveSettings saved;
    saved.custom_output_path.set(std::string("C:\\Users\\利用者\\出力 先"));
    ASSERT_EQ(
        settings::save_settings_file(path, "700x500+0+0", saved.theme_var, saved.app_settings),
        std::nullopt);
    EXPECT_NE(read_bytes(path).find(R"("custom_output_path": "C:\\Users\\利用者\\出力 先",)"),
              std::string::npos)
        << read_bytes(path);
    LiveSettings loaded;
    EXPECT_FALSE(settings::load_settings_file(path, loaded.app_settings, loaded.theme_var).failure);
    EXPECT_EQ(loaded.custom_output_path.text(), "C:\\Users\\利用者\\出力 先");
}

// Opening a folder as a file has to give a failure, not an empty text, and must leave the settings
// at their defaults.
TEST(SettingsFile, AFileThatCantBeReadIsAFailure)
{
    TempDir dir;
    LiveSettings live;
    // A folder stands where the file should be.
    std::filesystem::create_directories(dir / "settings.json");
    const auto result =
        settings::load_settings_file(dir / "settings.json", live.app_settings, live.theme_var);
    EXPECT_TRUE(result.failure);
    EXPECT_EQ(values_of(live), Values{});
}

// A word is matched without regard to case, as a full word or as a beginning that fits just one.
// "t" can only be "true", but "o" fits "on" and "off" and the empty text fits them all, so both
// give no value. Nothing is trimmed, and "10" or "onn" is not cut down to a word.
TEST(BooleanWords, TakesTheWordsAndTheirUniqueBeginningsInAnyCase)
{
    const std::pair<const char*, std::optional<bool>> cases[] = {
        {"true", true},        {"TRUE", true},
        {"Tr", true},          {"t", true},
        {"yes", true},         {"Y", true},
        {"on", true},          {"ON", true},
        {"1", true},           {"false", false},
        {"F", false},          {"no", false},
        {"n", false},          {"off", false},
        {"Of", false},         {"0", false},
        {"o", std::nullopt},   {"", std::nullopt},
        {"abc", std::nullopt}, {"truex", std::nullopt},
        {"2", std::nullopt},   {" yes", std::nullopt},
        {"10", std::nullopt},  {"onn", std::nullopt},
    };
    for (const auto& [word, expected] : cases) {
        SCOPED_TRACE(word);
        // Compares optionals, so "not a boolean word" stays distinct from false.
        EXPECT_EQ(settings::parse_boolean_word(word), expected);
    }
}

TEST(AtomicWrite, ReplacesTheWholeFileAndLeavesNoTemporaryBehind)
{
    TempDir dir;
    const auto path = dir / "設定.json";
    // The old content is far longer than the new one: if the file were overwritten in place
    // without being cut, the rest of the 5000 letters would show.
    ASSERT_TRUE(write_bytes(path, std::string(5000, 'x')));
    EXPECT_EQ(settings::write_file_atomically(path, "short"), std::nullopt);
    EXPECT_EQ(read_bytes(path), "short");
    // Listing the folder proves that no temporary file is left beside the settings file.
    EXPECT_EQ(list_names(dir.path()), std::vector<std::string>{"設定.json"});
}

// Covers two ways to fail, with the result holding a message each time: the folder is missing, or
// the target can't be replaced.
TEST(AtomicWrite, AFailedWriteReportsAndKeepsWhatWasThere)
{
    TempDir dir;
    // Missing folder: nothing can be created.
    EXPECT_TRUE(settings::write_file_atomically(dir / "missing" / "settings.json", "{}"));
    // The missing folder isn't created on the way either.
    EXPECT_TRUE(list_names(dir.path()).empty());

    // A non-empty folder in the file's place can't be replaced; it stays, and so does its content.
    std::filesystem::create_directories(dir / "settings.json");
    ASSERT_TRUE(write_bytes(dir / "settings.json" / "keep", "old"));
    EXPECT_TRUE(settings::write_file_atomically(dir / "settings.json", "{}"));
    EXPECT_EQ(read_bytes(dir / "settings.json" / "keep"), "old");
    // The temporary file is removed after a failed replacement too, so only the folder that stood
    // there remains.
    EXPECT_EQ(list_names(dir.path()), std::vector<std::string>{"settings.json"});
}

} // namespace
} // namespace pixelsieve::test
