#pragma once
// One entry of the message queue between a run and the window: one small struct per kind.

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace pixelsieve::run {

// The three states a run announces: its first message, and one of the two closing ones.
enum class RunState { start, finished, cancelled };

struct StateMessage {
    RunState state;
    friend bool operator==(const StateMessage&, const StateMessage&) = default;
};

// One line of the run log, without its line feed.
struct LogMessage {
    std::string line;
    friend bool operator==(const LogMessage&, const LogMessage&) = default;
};

// The run's percentage after a document, 0 to 100.
struct ProgressMessage {
    double percent;
    friend bool operator==(const ProgressMessage&, const ProgressMessage&) = default;
};

// The folder that now holds a document's images (UTF-8).
struct EnableOpenFolderMessage {
    std::string path_utf8;
    friend bool operator==(const EnableOpenFolderMessage&,
                           const EnableOpenFolderMessage&) = default;
};

// The bar within a document, as a percentage of the run; only the window shows it.
struct DocumentProgressMessage {
    double percent;
    friend bool operator==(const DocumentProgressMessage&,
                           const DocumentProgressMessage&) = default;
};

struct RunMessage {
    using Content = std::variant<StateMessage, LogMessage, ProgressMessage, EnableOpenFolderMessage,
                                 DocumentProgressMessage>;
    Content content;

    static RunMessage state(RunState value) { return {StateMessage{value}}; }
    static RunMessage log(std::string line) { return {LogMessage{std::move(line)}}; }
    static RunMessage progress(double percent) { return {ProgressMessage{percent}}; }
    static RunMessage document_progress(double percent)
    {
        return {DocumentProgressMessage{percent}};
    }
    static RunMessage enable_open_folder(std::string path_utf8)
    {
        return {EnableOpenFolderMessage{std::move(path_utf8)}};
    }

    // The message as `Kind`, or null when it is of another kind.
    template <class Kind> const Kind* as() const { return std::get_if<Kind>(&content); }
    template <class Kind> Kind* as() { return std::get_if<Kind>(&content); }
    // The state of a state message, or none.
    bool is_state(RunState value) const
    {
        const auto* message = as<StateMessage>();
        return message && message->state == value;
    }

    // Calls the one of `handlers` that takes this message's kind; returns what it returns.
    template <class... Handlers> decltype(auto) visit(Handlers&&... handlers) const
    {
        struct Overloads : std::remove_cvref_t<Handlers>... {
            using std::remove_cvref_t<Handlers>::operator()...;
        };
        return std::visit(Overloads{std::forward<Handlers>(handlers)...}, content);
    }

    friend bool operator==(const RunMessage&, const RunMessage&) = default;
};

// The kind's name as the run's JSON lines write it: "state", "log", "progress",
// "enable_open_folder" or "document_progress".
std::string_view kind_text(const RunMessage& message);
// "start", "finished" or "cancelled".
std::string_view state_text(RunState state);

// `text` as one log line: every line break ("\r\n", "\r" or "\n") becomes a space, so that a
// reason passed on from a library stays on its line. Never throws but for memory.
std::string one_line(std::string_view text);

} // namespace pixelsieve::run
