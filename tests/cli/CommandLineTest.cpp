/*
 * Checks that an argument list turns into the right action and options, and that the help text
 * covers what a run accepts. A table of cases feeds one parameterized test, which calls the parser
 * once per case and compares the result with an expectation built by changing a default set of
 * options. Cases that end in help, version or a usage error carry no expected options, since the
 * test returns before comparing them. A separate test reads the help text and holds it against the
 * tables of kinds and extensions, so these must change together.
 */
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "cli/CommandLine.h"
#include "run/DocumentKinds.h"

namespace pixelsieve::cli {
namespace {

using Action = ParsedArguments::Action;

// One row of the table. The name becomes the suffix of the generated test's name, so it must be
// unique in the table and made of letters, digits and underscores, as GoogleTest demands.
struct ParseCase {
    const char* name;
    std::vector<std::string> arguments;
    Action action = Action::Run;
    // The default lets rows that do not expect Run end after the action.
    CommandLine expected = {}; // checked for Run
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ParseCase. Without it, a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.name;
}

// Builds an expectation: defaults first, then the paths, then the optional change. The change is a
// plain function pointer, so the lambdas in the table cannot capture anything.
CommandLine with(std::vector<std::string> paths, void (*change)(CommandLine&) = nullptr)
{
    // Expectations start from the struct's own defaults, so the table shows that the parser leaves
    // untouched options alone, not which values those defaults have.
    CommandLine options;
    options.paths = std::move(paths);
    if (change)
        change(options);
    return options;
}

// The kinds named by letters: o(ffice), p(df), a(i), m(ore).
run::EnabledKinds only(std::string_view letters)
{
    run::EnabledKinds kinds;
    // Sets all four kinds explicitly, on or off, so the result does not depend on what a new
    // EnabledKinds holds. For "pa", Pdf and Ai go on while Office and More go off; an empty string
    // turns all four off. The order of the letters does not matter.
    return kinds.set(run::KindChoice::Office, letters.find('o') != std::string_view::npos)
        .set(run::KindChoice::Pdf, letters.find('p') != std::string_view::npos)
        .set(run::KindChoice::Ai, letters.find('a') != std::string_view::npos)
        .set(run::KindChoice::More, letters.find('m') != std::string_view::npos);
}

class Parsing : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Parsing, ReadsOptionsAndPaths)
{
    const ParseCase& c = GetParam();
    const ParsedArguments parsed = parse_command_line(c.arguments);
    // ASSERT stops the case here on a mismatch, because options from the wrong outcome would only
    // add misleading failures. The parser's error text is printed to show why it refused the
    // arguments.
    ASSERT_EQ(parsed.action, c.action) << parsed.error;
    if (c.action == Action::UsageError) {
        EXPECT_FALSE(parsed.error.empty());
        // The message must fit on one line; its wording is left open, so it can change without
        // touching the table.
        EXPECT_EQ(parsed.error.find('\n'), std::string::npos);
        return;
    }
    if (c.action != Action::Run)
        return;
    const CommandLine& got = parsed.options;
    const CommandLine& want = c.expected;
    // Fields are compared one by one so that a failure names the option concerned. A field added
    // to CommandLine goes unchecked until it gets a line here.
    EXPECT_EQ(got.output_dir, want.output_dir);
    EXPECT_EQ(got.conversion_format, want.conversion_format);
    EXPECT_EQ(got.recursive, want.recursive);
    EXPECT_EQ(got.keep_transparency, want.keep_transparency);
    EXPECT_EQ(got.kinds, want.kinds);
    EXPECT_EQ(got.json, want.json);
    EXPECT_EQ(got.quiet, want.quiet);
    EXPECT_EQ(got.jobs, want.jobs);
    EXPECT_EQ(got.files_from, want.files_from);
    EXPECT_EQ(got.null_separated, want.null_separated);
    EXPECT_EQ(got.summary, want.summary);
    EXPECT_EQ(got.manifest, want.manifest);
    EXPECT_EQ(got.skip_duplicates, want.skip_duplicates);
    // Compares order as well as content: paths must come out in the order given, also when options
    // stand between them.
    EXPECT_EQ(got.paths, want.paths);
}

// Where two outcomes compete, the earlier argument decides: "--help -f gif" gives help, while "-f
// gif --help" is a usage error. Empty values are judged per option: the output folder and the
// kinds list accept one, but the job count, summary and manifest do not. An empty entry inside a
// list, as in "pdf,", is refused too.
INSTANTIATE_TEST_SUITE_P(
    Arguments, Parsing,
    ::testing::Values(
        ParseCase{"Defaults", {"報告書.docx"}, Action::Run, with({"報告書.docx"})},
        ParseCase{"ShortOptions",
                  {"-o", "/出力 先", "-f", "JPEG", "-r", "-t", "pdf,ai", "--json", "-q", "a", "b"},
                  Action::Run,
                  with({"a", "b"},
                       [](CommandLine& o) {
                           o.output_dir = "/出力 先";
                           o.conversion_format = engine::ConversionFormat::jpeg;
                           o.recursive = o.json = o.quiet = true;
                           o.kinds = only("pa");
                       })},
        ParseCase{"LongOptionsWithEqualsAndAnyCaseFormat",
                  {"--output-dir=/o", "--format=Png", "--types", "office", "--recursive", "p"},
                  Action::Run,
                  with({"p"},
                       [](CommandLine& o) {
                           o.output_dir = "/o";
                           o.conversion_format = engine::ConversionFormat::png;
                           o.recursive = true;
                           o.kinds = only("o");
                       })},
        ParseCase{"GroupedAndAttachedValues",
                  {"-rq", "-oOUT", "-fnone", "-tai", "p"},
                  Action::Run,
                  with({"p"},
                       [](CommandLine& o) {
                           // The rest of the argument after the option letter is its value, so
                           // "-oOUT" yields "OUT", while "-rq" splits into two flags.
                           o.output_dir = "OUT";
                           o.recursive = o.quiet = true;
                           o.kinds = only("a");
                       })},
        ParseCase{"GroupEndingInAValueOptionTakesTheNextArgument",
                  {"-rf", "jpeg", "p"},
                  Action::Run,
                  with({"p"},
                       [](CommandLine& o) {
                           // In "-rf" the letter f comes last with nothing attached, so it takes
                           // the following argument, "jpeg", which therefore must not show up
                           // among the paths.
                           o.conversion_format = engine::ConversionFormat::jpeg;
                           o.recursive = true;
                       })},
        // Linux file names are bytes: they come back as given, UTF-8 or not.
        ParseCase{"BytesThatAreNotUtf8StayAsGiven",
                  {"-o", "\xe9t\xe9", "\xff\xfe.docx", "報告書.docx"},
                  Action::Run,
                  with({"\xff\xfe.docx", "報告書.docx"},
                       [](CommandLine& o) { o.output_dir = "\xe9t\xe9"; })},
        ParseCase{"OptionsAfterPathsAndDoubleDash",
                  {"p", "-r", "--", "-q", "--json", "-"},
                  Action::Run,
                  with({"p", "-q", "--json", "-"}, [](CommandLine& o) { o.recursive = true; })},
        ParseCase{"EmptyOutputFolderIsKeptForTheLaterCheck",
                  {"-o", "", "p"},
                  Action::Run,
                  with({"p"}, [](CommandLine& o) { o.output_dir = ""; })},
        ParseCase{"EmptyTypesEnableNoKind",
                  {"-t", "", "p"},
                  Action::Run,
                  with({"p"}, [](CommandLine& o) { o.kinds = only(""); })},
        ParseCase{"KindsTakeTheOtherDocuments",
                  {"--kinds", "more", "p"},
                  Action::Run,
                  with({"p"}, [](CommandLine& o) { o.kinds = only("m"); })},
        ParseCase{"ShortKindsWithEquals",
                  {"-k", "pdf,more,ai", "--kinds=office,more", "p"},
                  Action::Run,
                  with({"p"}, [](CommandLine& o) { o.kinds = only("om"); })},
        ParseCase{"LastRepeatWins",
                  {"-f", "png", "-f", "jpeg", "-t", "pdf", "-t", "office", "p"},
                  Action::Run,
                  with({"p"},
                       [](CommandLine& o) {
                           o.conversion_format = engine::ConversionFormat::jpeg;
                           // A repeat replaces the earlier list instead of adding to it: pdf
                           // followed by office leaves office alone.
                           o.kinds = only("o");
                       })},
        ParseCase{"JobsListAndSummary",
                  {"-j", "3", "--files-from", "-", "-0", "--summary", "結果.jsonl"},
                  Action::Run,
                  with({},
                       [](CommandLine& o) {
                           o.jobs = 3;
                           // A lone "-" is accepted as a value despite its dash. Naming a list
                           // also lifts the need for a path, which is why the expected paths are
                           // empty here though no arguments at all is a usage error.
                           o.files_from = "-";
                           o.null_separated = true;
                           o.summary = "結果.jsonl";
                       })},
        ParseCase{"JobsZeroAttachedAndLongNullWithPaths",
                  {"-j0", "--null", "--files-from=/l", "--summary=s", "p"},
                  Action::Run,
                  with({"p"},
                       [](CommandLine& o) {
                           // Zero is a valid count, unlike -1. This row also shows that a list and
                           // a path on the command line may be combined.
                           o.jobs = 0;
                           o.files_from = "/l";
                           o.null_separated = true;
                           o.summary = "s";
                       })},
        ParseCase{"JobsLastRepeatWins",
                  {"--jobs", "2", "--jobs=16", "p"},
                  Action::Run,
                  with({"p"}, [](CommandLine& o) { o.jobs = 16; })},
        ParseCase{"KeepTransparencyAfterAPath",
                  {"-f", "jpeg", "p", "--keep-transparency"},
                  Action::Run,
                  with({"p"},
                       [](CommandLine& o) {
                           o.conversion_format = engine::ConversionFormat::jpeg;
                           o.keep_transparency = true;
                       })},
        ParseCase{
            "KeepTransparencyTakesNoValue", {"--keep-transparency=yes", "p"}, Action::UsageError},
        ParseCase{"ManifestAndSkippedDuplicates",
                  {"--skip-duplicates", "p", "--manifest", "画像一覧.jsonl"},
                  Action::Run,
                  with({"p"},
                       [](CommandLine& o) {
                           // This flag takes no value, so the "p" after it has to remain a path.
                           o.skip_duplicates = true;
                           o.manifest = "画像一覧.jsonl";
                       })},
        ParseCase{"ManifestWithEquals",
                  {"--manifest=m", "p"},
                  Action::Run,
                  with({"p"}, [](CommandLine& o) { o.manifest = "m"; })},
        ParseCase{"Help", {"p", "--help"}, Action::Help},
        ParseCase{"ShortHelp", {"-h"}, Action::Help},
        ParseCase{"Version", {"--version"}, Action::Version},
        ParseCase{"ShortVersion", {"-V"}, Action::Version},
        ParseCase{"HelpBeforeABadValue", {"--help", "-f", "gif"}, Action::Help},
        ParseCase{"BadValueBeforeHelp", {"-f", "gif", "--help"}, Action::UsageError},
        ParseCase{"NoPath", {}, Action::UsageError},
        ParseCase{"OnlyOptions", {"-r", "--json"}, Action::UsageError},
        ParseCase{"UnknownLongOption", {"--bogus", "p"}, Action::UsageError},
        ParseCase{"UnknownShortOption", {"-rx", "p"}, Action::UsageError},
        ParseCase{"MissingOutputFolder", {"p", "-o"}, Action::UsageError},
        ParseCase{"MissingFormat", {"p", "--format"}, Action::UsageError},
        ParseCase{"UnknownFormat", {"-f", "gif", "p"}, Action::UsageError},
        ParseCase{"UnknownKind", {"-t", "office,doc", "p"}, Action::UsageError},
        ParseCase{"ExtensionIsNoKind", {"--kinds", "xlsm", "p"}, Action::UsageError},
        ParseCase{"EmptyKindInList", {"-t", "pdf,", "p"}, Action::UsageError},
        ParseCase{"UpperCaseKindIsUnknown", {"-t", "PDF", "p"}, Action::UsageError},
        ParseCase{"ValueForAFlag", {"--json=yes", "p"}, Action::UsageError},
        ParseCase{"NegativeJobs", {"-j", "-1", "p"}, Action::UsageError},
        ParseCase{"JobsNotANumber", {"--jobs", "two", "p"}, Action::UsageError},
        ParseCase{"EmptyJobs", {"--jobs=", "p"}, Action::UsageError},
        ParseCase{"TooManyJobs", {"-j", "99999999999999999999", "p"}, Action::UsageError},
        ParseCase{"NullWithoutAList", {"-0", "p"}, Action::UsageError},
        ParseCase{"EmptySummaryName", {"--summary", "", "p"}, Action::UsageError},
        ParseCase{"EmptyManifestName", {"--manifest=", "p"}, Action::UsageError},
        ParseCase{"MissingManifestName", {"p", "--manifest"}, Action::UsageError},
        ParseCase{"ValueForSkipDuplicates", {"--skip-duplicates=yes", "p"}, Action::UsageError},
        ParseCase{"MissingListName", {"p", "--files-from"}, Action::UsageError}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

// --help names every extension the run takes, each under its kind's name.
TEST(Usage, ListsEveryKindAndExtension)
{
    const std::string text = usage_text();
    EXPECT_NE(text.find("-k, --kinds LIST"), std::string::npos);
    // The newline right after the name requires that nothing follows it on that line, in keeping
    // with the flag refusing a value.
    EXPECT_NE(text.find("      --keep-transparency\n"), std::string::npos);
    for (const run::KindChoiceText& choice : run::kind_choices())
        EXPECT_NE(text.find(std::string(choice.cli_name) + ":"), std::string::npos)
            << choice.cli_name;
    for (const run::DocumentKind& kind : run::document_kinds()) {
        // The space in front and the space or newline behind make this a whole-word match.
        // Otherwise an extension such as "doc" would count as listed merely because "docx" is.
        const std::string word = " " + std::string(kind.extension);
        EXPECT_TRUE(text.find(word + " ") != std::string::npos ||
                    text.find(word + "\n") != std::string::npos)
            << kind.extension;
    }
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // Length is counted in bytes without the newline, so a line of 90 passes and one of 91
        // fails. For "ab\ncd\n" the loop measures 2 and 2, then stops as start reaches the size,
        // 6.
        EXPECT_LE(end - start, 90u) << text.substr(start, end - start);
        start = end + 1;
    }
}

} // namespace
} // namespace pixelsieve::cli
