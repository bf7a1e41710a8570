// Standard output on POSIX systems: the C library's stream, line by line.
#include "cli/console.h"

#include <cstdio>

// The stream's buffer, of the program's own: the C library would take it
// from memory that a run under a limit may not have (and then write byte
// by byte).
static char output_buffer[BUFSIZ];

void console_start()
{
    // Line by line, so the progress shows at once even through a pipe.
    std::setvbuf(stdout, output_buffer, _IOLBF, sizeof output_buffer);
}

void console_write(const char* text, size_t n)
{
    std::fwrite(text, 1, n, stdout);
}

bool console_finish()
{
    // A line may have failed long before the close, which would then succeed.
    bool failed = std::ferror(stdout) != 0;
    return std::fclose(stdout) == 0 && !failed;
}

void console_complain(const char* text)
{
    std::fputs(text, stderr);
}

bool console_is_own()
{
    return false;
}

void console_wait_for_enter()
{
}

bool console_read_line(char*)
{
    return false;
}
