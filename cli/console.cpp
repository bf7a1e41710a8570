// Formatting of the program's messages, the same on every platform.
#include "cli/console.h"

#include <cstdarg>
#include <cstdio>

// Whether the last message ended its line, so that the prompt starts one of its own.
static bool at_line_start = true;

// Room for the longest message: a word of the command line whole (Linux
// passes an argument of up to 128 KiB; Windows a command line of up to
// 32,767 UTF-16 units, 98,301 bytes in UTF-8), with the rest of a message
// around it, or a paragraph of the usage text.
static char text[131072 + 8192];

// The longest piece handed to the console at once.
constexpr size_t longest_piece = 4096;

static bool continues_a_character(char c)
{
    return (static_cast<unsigned char>(c) & 0xc0) == 0x80;
}

void say(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0)
        return;
    size_t len = static_cast<size_t>(n);
    // Beyond any message: cut where a character starts.
    if (len >= sizeof text)
        for (len = sizeof text - 1; len > 0 && continues_a_character(text[len]);)
            len--;
    if (len == 0)
        return;
    // In pieces that end where a character ends, which the console takes
    // one at a time (on Windows as UTF-16, which a cut character would spoil).
    for (size_t at = 0; at < len;) {
        size_t piece = len - at < longest_piece ? len - at : longest_piece;
        while (at + piece < len && piece > 1 && continues_a_character(text[at + piece]))
            piece--;
        console_write(text + at, piece);
        at += piece;
    }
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
