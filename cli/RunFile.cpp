/*
 * Runs the caller's text builder and an atomic save in one step, and folds both kinds of trouble,
 * a save step that failed and an exception, into one returned line.
 */
#include "cli/RunFile.h"

#include <exception>

#include "platform/AtomicSave.h"
#include "platform/Utf8Path.h"

namespace pixelsieve::cli {

std::optional<std::string> save_run_file(const std::filesystem::path& file,
                                         const std::function<std::string()>& make_bytes)
{
    try {
        // make_bytes() runs inside the try, so an exception while building the text is reported
        // too.
        const auto failure = platform::save_atomically(file, make_bytes());
        if (failure)
            return (failure->step == platform::SaveStep::create ? "can't create a file beside "
                                                                : "can't write ") +
                   platform::to_utf8(file) + ": " + failure->reason;
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

} // namespace pixelsieve::cli
