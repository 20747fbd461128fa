#pragma once
// One entry of the message queue between a run and the window.

#include <string>
#include <string_view>
#include <variant>

namespace pixelsieve::run {

struct RunMessage {
    // "state", "log", "progress", "enable_open_folder", "document_progress" (the bar within
    // a document; only the window shows it)
    std::string msg_type;
    std::variant<std::string, double> data; // text, or the percentage of "progress"

    static RunMessage state(std::string value) { return {"state", std::move(value)}; }
    static RunMessage log(std::string line) { return {"log", std::move(line)}; }
    static RunMessage progress(double percent) { return {"progress", percent}; }
    static RunMessage document_progress(double percent) { return {"document_progress", percent}; }
    static RunMessage enable_open_folder(std::string path_utf8)
    {
        return {"enable_open_folder", std::move(path_utf8)};
    }

    bool has_text() const { return std::holds_alternative<std::string>(data); }
    // The text; "" for a number.
    const std::string& text() const;
    // The number; 0 for a text.
    double number() const;

    friend bool operator==(const RunMessage&, const RunMessage&) = default;
};

// `text` as one log line: every line break ("\r\n", "\r" or "\n") becomes a space, so that a
// reason passed on from a library stays on its line. Never throws but for memory.
std::string one_line(std::string_view text);

} // namespace pixelsieve::run
