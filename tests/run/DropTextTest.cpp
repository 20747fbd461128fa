/*
 * Feeds dropped text to split_drop_text and compares the resulting list with the paths expected,
 * in the order of the text. White space separates bare paths, while braces hold together a path
 * that contains spaces. The cases are grouped by unmixed lists, mixed lists and unusual
 * characters, and all go through the one parameterized test.
 */
#include <gtest/gtest.h>

#include "run/DropText.h"

namespace pixelsieve::run {
namespace {

// `paths` is empty when the text names nothing, as with blank text. Empty braces add no path
// either.
struct DropCase {
    const char* text;
    std::vector<std::string> paths;
};

// Quotes make leading and trailing white space visible in a failure message.
void PrintTo(const DropCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class DropTextSplit : public ::testing::TestWithParam<DropCase> {};

// A closing brace ends a path only before white space or the end of the text: "{/tmp/a}b c.pdf}"
// is the one path "/tmp/a}b c.pdf". Without a closing brace the text is split as bare paths and
// keeps its opening brace. The full-width space doesn't separate paths.
TEST_P(DropTextSplit, EveryPathArrivesWhole)
{
    EXPECT_EQ(split_drop_text(GetParam().text), GetParam().paths);
}

// Texts that list braced paths only or bare paths only.
INSTANTIATE_TEST_SUITE_P(
    UnmixedLists, DropTextSplit,
    ::testing::Values(DropCase{"{C:/a b/x.docx}", {"C:/a b/x.docx"}},
                      DropCase{"{C:/a b/x.docx} {C:/c d/y.pdf}", {"C:/a b/x.docx", "C:/c d/y.pdf"}},
                      DropCase{"C:/a/x.docx C:/b/y.pdf", {"C:/a/x.docx", "C:/b/y.pdf"}},
                      DropCase{"", {}}, DropCase{"   \t ", {}},
                      DropCase{"\n  {C:/My Docs}\r\n", {"C:/My Docs"}},
                      DropCase{"C:/a/x.docx\n\nC:/b/y.pdf", {"C:/a/x.docx", "C:/b/y.pdf"}},
                      DropCase{"{ C:/a b/x.docx }", {"C:/a b/x.docx"}}));

// Texts that mix braced and bare paths: each path must still come through whole.
INSTANTIATE_TEST_SUITE_P(
    MixedLists, DropTextSplit,
    ::testing::Values(DropCase{"C:/a/x.docx {C:/c d/y.pdf}", {"C:/a/x.docx", "C:/c d/y.pdf"}},
                      DropCase{"{C:/c d/y.pdf} C:/a/x.docx", {"C:/c d/y.pdf", "C:/a/x.docx"}},
                      DropCase{"{C:/a b/x.docx} C:/e/z.pdf {C:/c d/y.pdf}",
                               {"C:/a b/x.docx", "C:/e/z.pdf", "C:/c d/y.pdf"}},
                      DropCase{"{C:/a b/x.docx} {C:/c d/y.pdf} C:/e/z.pdf {C:/f g/w.pdf}",
                               {"C:/a b/x.docx", "C:/c d/y.pdf", "C:/e/z.pdf", "C:/f g/w.pdf"}}));

// Braces, backslashes and wide spaces inside paths are kept as they are.
INSTANTIATE_TEST_SUITE_P(Characters, DropTextSplit,
                         ::testing::Values(DropCase{"{/tmp/a}b c.pdf}", {"/tmp/a}b c.pdf"}},
                                           DropCase{"/tmp/a{b}.pdf", {"/tmp/a{b}.pdf"}},
                                           DropCase{"C:\\docs\\x.docx", {"C:\\docs\\x.docx"}},
                                           DropCase{"{/tmp/資料　2024 (コピー).docx}",
                                                    {"/tmp/資料　2024 (コピー).docx"}},
                                           DropCase{"/tmp/資料　2024.pdf", {"/tmp/資料　2024.pdf"}},
                                           DropCase{"{/tmp/never closed.pdf",
                                                    {"{/tmp/never", "closed.pdf"}},
                                           DropCase{"{} /tmp/x.pdf", {"/tmp/x.pdf"}}));

} // namespace
} // namespace pixelsieve::run
