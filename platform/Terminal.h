#pragma once
// What a console program needs of the console: UTF-8 arguments and output, whether standard error
// is a terminal, and Ctrl-C.

#include <string>
#include <vector>

#include "engine/EventFlag.h"

namespace pixelsieve::platform {

// The arguments as UTF-8 texts, program name first.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// Makes the console show the UTF-8 that the program writes (Windows); nothing elsewhere.
void use_utf8_console();

bool stderr_is_terminal();

// From now on the first Ctrl-C sets the returned flag and the second ends the process at once
// with status 130.
const engine::EventFlag& install_interrupt_handler();

} // namespace pixelsieve::platform
