/*
 * Gives message kinds and run states their fixed words, and makes foreign text fit one log line.
 */
#include "run/RunMessage.h"

namespace pixelsieve::run {

std::string_view kind_text(const RunMessage& message)
{
    // Each kind needs a handler here, so a kind added to the variant does not compile until it is
    // named.
    return message.visit(
        [](const StateMessage&) { return std::string_view("state"); },
        [](const LogMessage&) { return std::string_view("log"); },
        [](const ProgressMessage&) { return std::string_view("progress"); },
        [](const EnableOpenFolderMessage&) { return std::string_view("enable_open_folder"); },
        [](const DocumentProgressMessage&) { return std::string_view("document_progress"); });
}

std::string_view state_text(RunState state)
{
    switch (state) {
    case RunState::start:
        return "start";
    case RunState::finished:
        return "finished";
    case RunState::cancelled:
        return "cancelled";
    }
    // Reached only by a value outside the enumeration.
    return "";
}

std::string one_line(std::string_view text)
{
    std::string line;
    line.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            // The pair counts as one break: "a\r\nb" becomes "a b", while "a\n\nb" gets two
            // spaces.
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
