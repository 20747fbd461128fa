#pragma once
// How this platform names its programs and tells how a child process ended.

#include <filesystem>
#include <string>
#include <string_view>

namespace pixelsieve::platform {

// `name` as a program file of this platform ("pixelsieve-decoder.exe" on Windows).
std::filesystem::path program_file_name(std::string_view name);

// Words for a child's end: "aborted (signal 6)", "crashed (signal 11: Segmentation fault)",
// "crashed (exception 0xC0000005)" or "stopped early (exit code 3)". `crashed` is true when
// the child died on a signal (`code` is the signal) rather than returning `code`. Never throws
// except std::bad_alloc.
std::string describe_process_end(bool crashed, int code);

} // namespace pixelsieve::platform
