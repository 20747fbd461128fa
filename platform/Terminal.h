#pragma once
// What a console program needs of the console: UTF-8 output, the code pages its input comes
// in, whether standard error is a terminal, and Ctrl-C.

namespace pixelsieve::platform {

// Makes the console show the UTF-8 that the program writes (Windows); nothing elsewhere.
void use_utf8_console();

bool stderr_is_terminal();

// Standard input read as the bytes that come (Windows' C runtime would end it at a Ctrl-Z
// byte and drop carriage returns); nothing elsewhere.
void use_binary_standard_input();

// The Windows code page of text that comes on standard input: the console's input code page
// (typed, or piped from a program of that console such as cmd's dir), the ANSI code page when
// there is no console. 0 elsewhere, where file names are bytes and need no code page.
unsigned standard_input_codepage();

// The Windows code page of text files that Windows programs write (the ANSI code page, 932 on
// a Japanese system); 0 elsewhere.
unsigned ansi_codepage();

// Runs in the signal handler (on Windows in the console's own thread): it may only store to
// lock-free atomics.
using InterruptCallback = void (*)();

// From now on the first Ctrl-C calls `on_first_interrupt` and the second ends the process at
// once with status 130.
void install_interrupt_handler(InterruptCallback on_first_interrupt);

// Blocks, spending no CPU, until the first Ctrl-C after install_interrupt_handler() (then
// true, once `on_first_interrupt` has run) or end_interrupt_wait() (false). False at once
// without the handler. For one waiting thread, which may do what a handler may not.
bool wait_for_interrupt();
void end_interrupt_wait();

} // namespace pixelsieve::platform
