// Entry point of one edition's program; which edition is set when it is built.
#include <cstdio>

#include "cli/driver.h"

int main(int argc, char** argv)
{
    // Line by line, so the progress shows at once even through a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int status = run_program(BGMRIP_CATALOGUE, argc, argv);
    // A line may have failed long before the close, which would then succeed.
    bool failed = std::ferror(stdout) != 0;
    if (std::fclose(stdout) != 0 || failed) {
        std::fputs("cannot write standard output\n", stderr);
        status = 1;
    }
    return status;
}
