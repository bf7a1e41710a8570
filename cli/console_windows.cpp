// Standard output on Windows. A console gets UTF-16 through WriteConsoleW,
// which shows every character on any code page; a file or a pipe gets the
// UTF-8 bytes. Either way a line ends as Windows' text mode ends it, in CR LF.
#include "cli/console.h"

#include <windows.h>

#include "audio/io_windows.h"

namespace {

bool lost = false;  // something written to standard output was not

// Writes text to one of the standard handles; false when it could not.
bool write_text(DWORD which, const char* text, size_t n)
{
    // A piece of a message is at most 4 KiB, so its CR LF form fits twice that.
    static char crlf[16384 + 2];
    static wchar_t wide[16384 + 2];
    size_t len = 0;
    for (size_t i = 0; i < n && len + 2 < sizeof crlf; i++) {
        if (text[i] == '\n')
            crlf[len++] = '\r';
        crlf[len++] = text[i];
    }
    crlf[len] = '\0';
    HANDLE h = GetStdHandle(which);
    DWORD mode, done = 0;
    if (GetConsoleMode(h, &mode)) {
        if (!to_utf16(crlf, wide, sizeof wide / sizeof wide[0]))
            return false;
        // A console may take fewer characters than it is given.
        DWORD chars = static_cast<DWORD>(lstrlenW(wide));
        for (DWORD at = 0; at < chars; at += done)
            if (!WriteConsoleW(h, wide + at, chars - at, &done, nullptr) || done == 0)
                return false;
        return true;
    }
    for (size_t at = 0; at < len; at += done)
        if (!WriteFile(h, crlf + at, static_cast<DWORD>(len - at), &done, nullptr) || done == 0)
            return false;
    return true;
}

}  // namespace

void console_start()
{
}

void console_write(const char* text, size_t n)
{
    if (!write_text(STD_OUTPUT_HANDLE, text, n))
        lost = true;
}

bool console_finish()
{
    return !lost;
}

void console_complain(const char* text)
{
    write_text(STD_ERROR_HANDLE, text, lstrlenA(text));
}

bool console_is_own()
{
    // Started from a shell, the console holds the shell's process too.
    DWORD processes[2];
    if (GetConsoleProcessList(processes, 2) != 1)
        return false;
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)
        && GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode);
}

void console_wait_for_enter()
{
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    // Keys pressed while the run went on were not meant for the prompt.
    FlushConsoleInputBuffer(in);
    INPUT_RECORD r;
    DWORD got;
    while (ReadConsoleInputW(in, &r, 1, &got)) {
        if (got == 1 && r.EventType == KEY_EVENT && r.Event.KeyEvent.bKeyDown
            && (r.Event.KeyEvent.wVirtualKeyCode == VK_RETURN || r.Event.KeyEvent.uChar.UnicodeChar == L'\r'))
            return;
    }
}

// The line being read, in UTF-16 as the console gives it.
static wchar_t typed_line[console_line_capacity / 3 + 1];

bool console_read_line(char* out)
{
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD old;
    if (!GetConsoleMode(in, &old))
        return false;
    // The console edits and echoes the line and hands it over at Enter.
    SetConsoleMode(in, ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT
                           | (old & (ENABLE_EXTENDED_FLAGS | ENABLE_INSERT_MODE | ENABLE_QUICK_EDIT_MODE)));
    // A line longer than a read comes in several; all of it is kept, so that
    // no word at its end is dropped without a word. One too long for the
    // room is read to its end and refused.
    size_t length = 0;
    bool ended = false, fits = true;
    while (!ended) {
        wchar_t chunk[256];
        DWORD got = 0;
        if (!ReadConsoleW(in, chunk, 256, &got, nullptr) || got == 0)
            break;
        for (DWORD i = 0; i < got && !ended; i++) {
            if (chunk[i] == L'\n')
                ended = true;
            else if (chunk[i] != L'\r' && length + 1 < sizeof typed_line / sizeof typed_line[0])
                typed_line[length++] = chunk[i];
            else if (chunk[i] != L'\r')
                fits = false;
        }
    }
    SetConsoleMode(in, old);
    typed_line[length] = L'\0';
    return ended && fits && to_utf8(typed_line, out, static_cast<int>(console_line_capacity));
}
