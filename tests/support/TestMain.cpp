// The main() of every GoogleTest suite: the process is set up as the programs set theirs up,
// before any test starts a thread.

#include <gtest/gtest.h>

#include "platform/ProcessSetUp.h"

int main(int argc, char** argv)
{
    pixelsieve::platform::set_up_process();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
