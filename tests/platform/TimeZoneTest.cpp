#include <gtest/gtest.h>

#include "platform/EnvironmentVariable.h"
#include "platform/ThreadGroup.h"
#include "platform/TimeZone.h"

namespace pixelsieve::platform {
namespace {

// The zone is fixed before main, by the file every worker is started from; a program that
// starts workers never reads /etc/localtime again for each archive record.
TEST(TimeZone, IsFixedBeforeAnyWorkerStarts)
{
    ThreadGroup unused;
    static_cast<void>(unused);
#ifdef __linux__
    const auto zone = environment_variable("TZ");
    ASSERT_TRUE(zone.has_value()) << "TZ was not set before main";
    EXPECT_FALSE(zone->empty());
#endif
    // Calling it again keeps what is there: a zone the user chose is never replaced.
    const auto before = environment_variable("TZ");
    read_time_zone_once();
    EXPECT_EQ(environment_variable("TZ"), before);
}

} // namespace
} // namespace pixelsieve::platform
