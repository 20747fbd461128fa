// pixelsieve-cli: the headless front end over the same gathering and run worker as the window.

#include <iostream>

#include "cli/Program.h"
#include "platform/Terminal.h"

int main(int argc, char** argv)
{
    using namespace pixelsieve::cli;
    using namespace pixelsieve::platform;
    use_utf8_console();
    std::vector<std::string> arguments = utf8_arguments(argc, argv);
    if (!arguments.empty())
        arguments.erase(arguments.begin());
    ProgramSetting setting;
    setting.cancel_requested = &install_interrupt_handler();
    setting.err_is_terminal = stderr_is_terminal();
    return run_program(arguments, std::cout, std::cerr, setting);
}
