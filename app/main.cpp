#include "app/StartUp.h"
#include "platform/ProcessSetUp.h"

int main(int argc, char** argv)
{
    pixelsieve::platform::set_up_process();
    return pixelsieve::app::run_desktop(argc, argv);
}
