// The program's messages: formatted here, written by the platform's twin
// (console_posix.cpp, console_windows.cpp) to standard output.
#pragma once

#include <cstddef>

// Every message of the program goes through here, to standard output,
// whole however long the words it names.
[[gnu::format(printf, 1, 2)]] void say(const char* format, ...);

// Sets standard output up before the first message.
void console_start();

// Writes UTF-8 text with "\n" line ends as the platform shows text: a
// piece of a message, at most 4 KiB, that ends where a character ends.
void console_write(const char* text, size_t n);

// Flushes and closes standard output; false when anything written to it was lost.
bool console_finish();

// A last word on standard error, for when standard output itself failed.
void console_complain(const char* text);

// Whether the program has a console window to itself, which closes when it
// ends: started from Explorer by a double-click or a drop, with standard input
// and output that console. Never on POSIX systems, where a terminal outlives
// the program.
bool console_is_own();

// Says "Press Enter to close this window." on a line of its own and waits
// until Enter is pressed; what was typed before the prompt does not count.
void console_pause();

// Waits for Enter on the program's own console, dropping what was typed before.
void console_wait_for_enter();

// The longest line typed that is read: as many UTF-16 units as the longest
// command line Windows passes, 32,767, at most three bytes each in UTF-8,
// and the terminating zero.
constexpr size_t console_line_capacity = 3 * 32767 + 1;

// Says prompt, which does not end its line, and reads one line typed into
// the program's own console into out (UTF-8, whole, without its line end),
// which has room for console_line_capacity bytes; false when none can be
// read, or it is longer.
bool console_ask(const char* prompt, char* out);

// Reads one line typed into the program's own console, as console_ask does.
bool console_read_line(char* out);
