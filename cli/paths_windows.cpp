// Paths on Windows: a slash or a backslash separates, and a drive letter
// with its colon starts a path ("F:kosnd.dat" is in drive F's current folder).
#include "cli/paths.h"

#include <cerrno>
#include <cstring>
#include <windows.h>

#include "audio/io_windows.h"

static bool has_drive(const char* path)
{
    char c = path[0];
    return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && path[1] == ':';
}

bool names_a_file(const char* word)
{
    return std::strpbrk(word, "/\\") != nullptr || has_drive(word);
}

size_t folder_length(const char* path)
{
    size_t n = 0;
    for (size_t i = 0; path[i] != '\0'; i++)
        if (path[i] == '/' || path[i] == '\\')
            n = i + 1;
    return n == 0 && has_drive(path) ? 2 : n;
}

bool enter_folder(const char* folder, io_error* err)
{
    wchar_t wide[MAX_PATH];
    if (!to_utf16(folder, wide, MAX_PATH)) {
        *err = ENAMETOOLONG;
        return false;
    }
    if (SetCurrentDirectoryW(wide))
        return true;
    *err = io_error_of(GetLastError());
    return false;
}
