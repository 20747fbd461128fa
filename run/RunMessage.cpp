/*
 * Reads a message's payload, giving a default when it holds the other kind.
 */
#include "run/RunMessage.h"

namespace pixelsieve::run {

const std::string& RunMessage::text() const
{
    // Static because the function returns a reference to it.
    static const std::string empty;
    const auto* text = std::get_if<std::string>(&data);
    return text ? *text : empty;
}

double RunMessage::number() const
{
    const auto* number = std::get_if<double>(&data);
    return number ? *number : 0.0;
}

} // namespace pixelsieve::run
