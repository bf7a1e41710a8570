// Formatting of the program's messages, the same on every platform.
#include "cli/console.h"

#include <cstdarg>
#include <cstdio>

// Whether the last message ended its line, so that the prompt starts one of its own.
static bool at_line_start = true;

void say(const char* format, ...)
{
    // The longest message is a paragraph of the usage text.
    static char text[8192];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0)
        return;
    size_t len = static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1;
    if (len == 0)
        return;
    console_write(text, len);
    at_line_start = text[len - 1] == '\n';
}

void console_pause()
{
    say("%sPress Enter to close this window.\n", at_line_start ? "" : "\n");
    console_wait_for_enter();
}

bool console_ask(const char* prompt, char* out)
{
    say("%s", prompt);
    bool read = console_read_line(out);
    // The console echoed the line end that Enter typed.
    at_line_start = read;
    return read;
}
