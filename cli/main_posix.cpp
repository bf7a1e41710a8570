// Entry point of one edition's program on POSIX systems, whose arguments
// arrive as the terminal's UTF-8; which edition is set when it is built.
#include "cli/driver.h"

int main(int argc, char** argv)
{
    return run_main(BGMRIP_CATALOGUE, argc, argv);
}
