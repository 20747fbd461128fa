#pragma once
// A file replaced whole or not at all: the bytes go to a temporary file beside it, which is
// synced and renamed over it, so a crash or a full disk never leaves half a file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace pixelsieve::platform {

// Where a save stopped: the temporary file could not be made, written, or put in place.
enum class SaveStep { create, write, replace };

struct SaveFailure {
    SaveStep step;
    std::string reason; // the system's words
};

// How line ends are written: as given, or as the system's text files have them ("\r\n" on
// Windows).
enum class LineEnds { as_given, native };

// Writes `bytes` to `path`, replacing what was there; nothing on success. On failure the old
// file stays as it was and no temporary file is left.
std::optional<SaveFailure> save_atomically(const std::filesystem::path& path,
                                           std::string_view bytes,
                                           LineEnds line_ends = LineEnds::as_given);

// How many names unused_temporary_name tries.
inline constexpr int kTemporaryNameTries = 16;

// A name in `folder` that nothing has yet, short enough to fit wherever a file's own name
// fits: ".pixelsieve-<number><extension>". Empty when none is found: with `error` set when the
// folder can't be searched, else when the few names tried were all taken.
std::filesystem::path unused_temporary_name(const std::filesystem::path& folder,
                                            std::string_view extension, std::error_code& error);

} // namespace pixelsieve::platform
