// Formatting of the program's messages, the same on every platform.
#include "cli/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Whether the last message ended its line, so that the prompt starts one of its own.
static bool at_line_start = true;

static char text[longest_message];

// The longest piece handed to the console at once.
constexpr size_t longest_piece = 4096;

static bool continues_a_character(char c)
{
    return (static_cast<unsigned char>(c) & 0xc0) == 0x80;
}

// Writes n bytes in pieces that end where a character ends, which the
// console takes one at a time (on Windows as UTF-16, which a cut character
// would spoil).
static void write_pieces(const char* bytes, size_t n)
{
    for (size_t at = 0; at < n;) {
        size_t piece = n - at < longest_piece ? n - at : longest_piece;
        while (at + piece < n && piece > 1 && continues_a_character(bytes[at + piece]))
            piece--;
        console_write(bytes + at, piece);
        at += piece;
    }
    if (n > 0)
        at_line_start = bytes[n - 1] == '\n';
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
    write_pieces(text, len);
}

void say_whole(const char* bytes, size_t n)
{
    write_pieces(bytes, n);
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

bool console_ask(const char* prompt, char* out)
{
    say("%s", prompt);
    bool read = console_read_line(out);
    // The console echoed the line end that Enter typed.
    at_line_start = read;
    return read;
}
