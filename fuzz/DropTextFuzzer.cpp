// Drop texts through the splitter: every item is non-empty, trimmed, and a piece of the text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzScratch.h"
#include "run/DropText.h"

namespace {
bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), data ? size : 0);
    std::size_t from = 0;
    for (const std::string& item : pixelsieve::run::split_drop_text(text)) {
        pixelsieve::fuzz::check(!item.empty(), "empty item");
        pixelsieve::fuzz::check(!is_blank(item.front()) && !is_blank(item.back()),
                                "item not trimmed");
        // Items come in the order of the text and never overlap.
        const auto at = text.find(item, from);
        pixelsieve::fuzz::check(at != std::string_view::npos, "item not found in the text");
        from = at + item.size();
    }
    return 0;
}
