#pragma once
// The files a run leaves for scripts (--summary, --manifest), saved whole or not at all.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace pixelsieve::cli {

// Saves what `make_bytes` returns to `file` through a temporary file beside it; nothing on
// success, else one line saying why (the old file is then left as it was). Never throws.
std::optional<std::string> save_run_file(const std::filesystem::path& file,
                                         const std::function<std::string()>& make_bytes);

} // namespace pixelsieve::cli
