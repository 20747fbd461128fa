#include "platform/QtRegexJit.h"

#include "platform/EnvironmentVariable.h"

namespace pixelsieve::platform {

void keep_qt_regex_jit_off()
{
#ifdef _WIN32
    // Qt reads the variable once, at its first pattern; slower matching costs nothing here.
    set_environment_variable("QT_ENABLE_REGEXP_JIT", "0");
#endif
}

} // namespace pixelsieve::platform
