#include "run/RunMessage.h"

namespace pixelsieve::run {

const std::string& RunMessage::text() const
{
    static const std::string empty;
    const auto* text = std::get_if<std::string>(&data);
    return text ? *text : empty;
}

double RunMessage::number() const
{
    const auto* number = std::get_if<double>(&data);
    return number ? *number : 0.0;
}

std::string one_line(std::string_view text)
{
    std::string line;
    line.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            line += ' ';
        } else {
            line += text[i];
        }
    }
    return line;
}

} // namespace pixelsieve::run
