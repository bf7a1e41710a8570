// Entry point of one edition's program on Windows, which takes the arguments
// as UTF-16 (the narrow ones lose every character outside the code page) and
// hands them on in UTF-8; which edition is set when it is built.
#include <string>
#include <vector>

#include "audio/io_windows.h"
#include "cli/driver.h"

int wmain(int argc, wchar_t** wargv)
{
    std::vector<std::string> args;
    for (int i = 0; i < argc; i++)
        args.push_back(to_utf8(wargv[i]));
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return run_main(BGMRIP_CATALOGUE, argc, argv.data());
}
