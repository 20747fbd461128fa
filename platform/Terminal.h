#pragma once
// What a console program needs of the console: UTF-8 output, whether standard error is a
// terminal, and Ctrl-C.

namespace pixelsieve::platform {

// Makes the console show the UTF-8 that the program writes (Windows); nothing elsewhere.
void use_utf8_console();

bool stderr_is_terminal();

// Runs in the signal handler (on Windows in the console's own thread): it may only store to
// lock-free atomics.
using InterruptCallback = void (*)();

// From now on the first Ctrl-C calls `on_first_interrupt` and the second ends the process at
// once with status 130.
void install_interrupt_handler(InterruptCallback on_first_interrupt);

} // namespace pixelsieve::platform
