/*
 * Gives TZ a value on Linux only when it has none.
 */
#include "platform/TimeZone.h"

#include "platform/EnvironmentVariable.h"

namespace pixelsieve::platform {

void read_time_zone_once()
{
#ifdef __linux__
    if (!environment_variable("TZ"))
        set_environment_variable("TZ", ":/etc/localtime");
#endif
}

} // namespace pixelsieve::platform
