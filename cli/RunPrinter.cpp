#include "cli/RunPrinter.h"

#include <nlohmann/json.hpp>

namespace pixelsieve::cli {

std::string json_line(const run::RunMessage& message)
{
    nlohmann::ordered_json object;
    object["type"] = run::kind_text(message);
    message.visit([&](const run::StateMessage& m) { object["data"] = run::state_text(m.state); },
                  [&](const run::LogMessage& m) { object["data"] = m.line; },
                  [&](const run::ProgressMessage& m) { object["data"] = m.percent; },
                  [&](const run::EnableOpenFolderMessage& m) { object["data"] = m.path_utf8; },
                  [&](const run::DocumentProgressMessage& m) { object["data"] = m.percent; });
    // File names on Linux may hold any bytes; a run must not stop over them.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string progress_bar(std::size_t done, std::size_t total, std::size_t width)
{
    const std::size_t filled = total == 0 ? width : std::min(width, done * width / total);
    return "[" + std::string(filled, '#') + std::string(width - filled, ' ') + "] " +
           std::to_string(done) + "/" + std::to_string(total);
}

RunPrinter::RunPrinter(std::ostream& out, std::ostream* bar, bool json)
    : out_(out), bar_(bar), json_(json)
{
}

void RunPrinter::begin_run(std::size_t documents)
{
    total_ = documents;
    done_ = 0;
    running_ = true;
}

void RunPrinter::show(const run::RunMessage& message)
{
    // The window's bar within a document; the lines and the bar here count documents.
    if (message.as<run::DocumentProgressMessage>())
        return;
    const auto* state = message.as<run::StateMessage>();
    const bool closing = state && state->state != run::RunState::start;
    if (message.as<run::ProgressMessage>())
        ++done_;
    const auto* log = message.as<run::LogMessage>();
    if (json_ || log) {
        erase_bar();
        out_ << (json_ ? json_line(message) : log->line) << '\n';
        // Line by line, so that a script reading the pipe sees each document as it ends.
        out_.flush();
    }
    if (closing) {
        erase_bar();
        running_ = false;
    } else if (running_ && total_ > 0) {
        draw_bar();
    }
}

void RunPrinter::erase_bar()
{
    if (bar_ && bar_shown_) {
        *bar_ << "\r\033[K" << std::flush;
        bar_shown_ = false;
    }
}

void RunPrinter::draw_bar()
{
    if (!bar_)
        return;
    *bar_ << '\r' << progress_bar(done_, total_) << std::flush;
    bar_shown_ = true;
}

} // namespace pixelsieve::cli
