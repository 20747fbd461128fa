#pragma once
// The helper's own process: its memory limit, its binary pipes, its silent crashes.

#include <cstddef>
#include <cstdint>

namespace pixelsieve::decoder {

// Lets this process map at most `budget` bytes beyond what it holds now (Linux: RLIMIT_AS;
// Windows: a job object), so that a header claiming gigabytes gets a failed allocation
// instead of the machine's memory. Does nothing where memory_is_limited() is false.
void limit_own_memory(std::uint64_t budget);

// stdin and stdout carry bytes, not text; a crash ends the process at once, without a dialog
// box waiting for a click (Windows); a closed pipe is an error to write, not a signal; the
// process ends with the thread that started it (Linux).
void prepare_process();

// Reads exactly `size` bytes from stdin; false at end of input or on an error.
bool read_input(char* data, std::size_t size);

// Writes all of `size` bytes to stdout, unbuffered; false when the pipe is gone.
bool write_output(const char* data, std::size_t size);

// Ends the process at once with `code`: no atexit handlers, no leak report of the sanitizer
// runtime (the libraries keep fonts and caches to the end).
[[noreturn]] void end_process(int code);

} // namespace pixelsieve::decoder
