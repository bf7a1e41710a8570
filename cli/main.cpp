// Entry point of one edition's program; which edition is set when it is built.
#include <cstdio>

#include "cli/driver.h"

int main(int argc, char** argv)
{
    // Line by line, so the progress shows at once even through a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int status = run_program(BGMRIP_CATALOGUE, argc, argv);
    if (std::fclose(stdout) != 0) {
        std::fputs("cannot write standard output\n", stderr);
        status = 1;
    }
    return status;
}
