// Entry point of one edition's program on Windows, which takes the arguments
// as UTF-16 (the narrow ones lose every character outside the code page) and
// hands them on in UTF-8; which edition is set when it is built.
#include <cstring>

#include "audio/io_windows.h"
#include "cli/console.h"
#include "cli/driver.h"

// The arguments in UTF-8, in room for the longest command line Windows
// passes: 32,767 UTF-16 units, at most three bytes each, every word's
// terminating zero, and at most a word for every two units.
constexpr int longest_command_line = 32767;
static char argument_text[3 * longest_command_line + longest_command_line + 1];
static char* arguments[longest_command_line / 2 + 2];

int wmain(int argc, wchar_t** wargv)
{
    size_t used = 0;
    for (int i = 0; i < argc; i++) {
        int room = static_cast<int>(sizeof argument_text - used);
        // Beyond what Windows hands a program.
        if (i + 1 >= static_cast<int>(sizeof arguments / sizeof arguments[0])
            || !to_utf8(wargv[i], argument_text + used, room)) {
            console_complain("cannot read the command line\n");
            return 1;
        }
        arguments[i] = argument_text + used;
        used += std::strlen(arguments[i]) + 1;
    }
    arguments[argc] = nullptr;
    return run_main(BGMRIP_CATALOGUE, argc, arguments);
}
