#include "run/DropText.h"

namespace pixelsieve::run {
namespace {

// Only ASCII white space separates items: the ideographic and no-break spaces can stand
// inside Japanese file names.
bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Position of the "}" that closes a braced item opened at `open`: the first one followed by
// a blank or the end of the text.
std::string_view::size_type closing_brace(std::string_view text, std::string_view::size_type open)
{
    for (auto pos = text.find('}', open + 1); pos != std::string_view::npos;
         pos = text.find('}', pos + 1)) {
        if (pos + 1 == text.size() || is_blank(text[pos + 1]))
            return pos;
    }
    return std::string_view::npos;
}

} // namespace

std::vector<std::string> split_drop_text(std::string_view text)
{
    std::vector<std::string> paths;
    std::string_view::size_type pos = 0;
    while (pos < text.size()) {
        if (is_blank(text[pos])) {
            ++pos;
            continue;
        }
        if (text[pos] == '{') {
            const auto close = closing_brace(text, pos);
            if (close != std::string_view::npos) {
                const auto item = trimmed(text.substr(pos + 1, close - pos - 1));
                if (!item.empty())
                    paths.emplace_back(item);
                pos = close + 1;
                continue;
            }
        }
        auto end = pos;
        while (end < text.size() && !is_blank(text[end]))
            ++end;
        paths.emplace_back(text.substr(pos, end - pos));
        pos = end;
    }
    return paths;
}

} // namespace pixelsieve::run
