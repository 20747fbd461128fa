// pixelsieve-cli: the headless front end over the same gathering and run worker as the window.

#include <exception>
#include <iostream>

#include <QCoreApplication>

#include "cli/CommandLine.h"
#include "cli/Program.h"
#include "platform/ProcessSetUp.h"
#include "platform/Terminal.h"
#include "platform/ThreadGroup.h"
#include "run/EventFlag.h"

namespace {

// At namespace scope, since the Ctrl-C handler can reach nothing else.
pixelsieve::run::EventFlag cancel_requested;

} // namespace

int main(int argc, char** argv)
{
    pixelsieve::platform::set_up_process();
    using namespace pixelsieve::cli;
    using namespace pixelsieve::platform;
    // Made before any worker: Qt takes the first thread that touches it for its main thread.
    QCoreApplication application(argc, argv);
    use_utf8_console();
    use_binary_standard_input();
    ProgramSetting setting;
    // The handler only marks the flag; a thread that waits for Ctrl-C then wakes whoever
    // listens to it (the jobs board), which a signal handler may not.
    install_interrupt_handler([] { cancel_requested.set_quietly(); });
    ThreadGroup interrupt_watch;
    interrupt_watch.start([] {
        if (wait_for_interrupt())
            cancel_requested.set();
    });
    struct EndWatch {
        ThreadGroup& watch;
        ~EndWatch()
        {
            end_interrupt_wait();
            watch.join_all();
        }
    } end_watch{interrupt_watch};
    setting.cancel_requested = &cancel_requested;
    setting.err_is_terminal = stderr_is_terminal();
    setting.standard_input = &std::cin;
    setting.standard_input_codepage = standard_input_codepage();
    setting.list_file_codepage = ansi_codepage();
    // run_program answers every input with an exit status; what still escapes it (memory
    // running out) ends the program with one line, not with the runtime's abort.
    try {
        return run_program(program_arguments(argc, argv), std::cout, std::cerr, setting);
    } catch (const std::exception& error) {
        std::cerr << "pixelsieve-cli: " << error.what() << "\n";
    } catch (...) {
        std::cerr << "pixelsieve-cli: unknown failure\n";
    }
    return exit_document_failed;
}
