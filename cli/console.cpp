// Formatting of the program's messages, the same on every platform.
#include "cli/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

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

// The longest piece handed to the console at once: a message's length.
constexpr size_t longest_piece = 4096;

void say_whole(const char* text, size_t n)
{
    // In pieces that end where a character ends, which a console shows as
    // characters.
    for (size_t at = 0; at < n;) {
        size_t piece = n - at < longest_piece ? n - at : longest_piece;
        while (at + piece < n && piece > 1 && (static_cast<unsigned char>(text[at + piece]) & 0xc0) == 0x80)
            piece--;
        console_write(text + at, piece);
        at += piece;
    }
    if (n > 0)
        at_line_start = text[n - 1] == '\n';
}

void say_whole(const char* text)
{
    say_whole(text, std::strlen(text));
}

void console_pause()
{
    say("%sPress Enter to close this window.\n", at_line_start ? "" : "\n");
    console_wait_for_enter();
}

bool console_ask(const char* prompt, std::string* out)
{
    say("%s", prompt);
    bool read = console_read_line(out);
    // The console echoed the line end that Enter typed.
    at_line_start = read;
    return read;
}
