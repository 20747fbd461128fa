/*
 * Passes the command line to run_desktop and returns its exit status.
 */
#include "app/StartUp.h"

int main(int argc, char** argv)
{
    return pixelsieve::app::run_desktop(argc, argv);
}
