#pragma once
// The arguments the desktop program makes its QApplication with. On Windows, with a Qt older
// than 6.8, they choose Qt's DirectWrite font engine, Qt's own default from 6.8 on: its GDI
// engine crashed reading a colour emoji font (QWindowsFontEngine::getCMap, under Wine at
// every start). A platform the user names (-platform, QT_QPA_PLATFORM) is left as it is.

#include <string>
#include <vector>

namespace pixelsieve::platform {

inline constexpr const char* directwrite_platform = "windows:fontengine=directwrite";

// `arguments` (the program's name first) with "-platform" directwrite_platform put right after
// the name, unless they name a platform already (-platform or --platform) or
// `platform_variable_set` (QT_QPA_PLATFORM is set and not empty). Never throws except
// std::bad_alloc.
std::vector<std::string> with_directwrite_fonts(std::vector<std::string> arguments,
                                                bool platform_variable_set);

// Owns the argument vector that QApplication keeps pointers into: make it before the
// QApplication and keep it for as long as that lives.
class QtPlatformArguments {
  public:
    // argc and argv as main() got them; on Windows (Qt before 6.8) with_directwrite_fonts of
    // them, the variable as this process sees it. Elsewhere they stay as given.
    QtPlatformArguments(int argc, char** argv);
    QtPlatformArguments(const QtPlatformArguments&) = delete;
    QtPlatformArguments& operator=(const QtPlatformArguments&) = delete;

    // What QApplication takes: a count it may lower and a null-ended vector it may reorder.
    int& argc() { return argc_; }
    char** argv() { return pointers_.data(); }

  private:
    std::vector<std::string> arguments_;
    std::vector<char*> pointers_;
    int argc_ = 0;
};

} // namespace pixelsieve::platform
