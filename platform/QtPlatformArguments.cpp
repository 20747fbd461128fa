/*
 * Builds the argc and argv that QApplication takes. The strings are copied, extended by a platform
 * choice on Windows with an older Qt, and only then pointed to, because a later insertion could
 * leave the pointers dangling.
 */
#include "platform/QtPlatformArguments.h"

#include <QtGlobal>

#include <algorithm>
#include <utility>

namespace pixelsieve::platform {

std::vector<std::string> with_directwrite_fonts(std::vector<std::string> arguments,
                                                bool platform_variable_set)
{
    // The search skips the program's name, so a program called -platform doesn't count as a
    // choice.
    const bool named = std::any_of(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end(),
                                   [](const std::string& argument) {
                                       return argument == "-platform" || argument == "--platform";
                                   });
    if (named || platform_variable_set)
        return arguments;
    const auto after_name = arguments.empty() ? arguments.end() : arguments.begin() + 1;
    arguments.insert(after_name, {"-platform", directwrite_platform});
    return arguments;
}

QtPlatformArguments::QtPlatformArguments(int argc, char** argv) : arguments_(argv, argv + argc)
{
#if defined(_WIN32) && QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    arguments_ = with_directwrite_fonts(std::move(arguments_),
                                        !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"));
#endif
    for (std::string& argument : arguments_)
        pointers_.push_back(argument.data());
    // The closing null isn't counted in argc_: three strings give four pointers and a count of 3.
    pointers_.push_back(nullptr);
    argc_ = int(arguments_.size());
}

} // namespace pixelsieve::platform
