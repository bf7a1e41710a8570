// Paths on Windows: a slash or a backslash separates, and a drive letter
// with its colon starts a path ("F:kosnd.dat" is in drive F's current folder).
#include "cli/paths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <windows.h>
// After windows.h, which they need; initguid.h makes FOLDERID_Music a definition.
#include <initguid.h>
#include <knownfolders.h>
#include <shlobj.h>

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

bool current_folder(char* out, size_t size)
{
    wchar_t wide[MAX_PATH];
    DWORD n = GetCurrentDirectoryW(MAX_PATH, wide);
    return n > 0 && n < MAX_PATH && to_utf8(wide, out, static_cast<int>(size));
}

bool enter_music_folder(const char* album, char* out, size_t size, io_error* err)
{
    // The folder Explorer shows as Music, wherever the user moved it.
    wchar_t* music = nullptr;
    HRESULT h = SHGetKnownFolderPath(FOLDERID_Music, KF_FLAG_CREATE, nullptr, &music);
    if (FAILED(h)) {
        CoTaskMemFree(music);
        *err = io_error_of(HRESULT_FACILITY(h) == FACILITY_WIN32 ? HRESULT_CODE(h) : ERROR_PATH_NOT_FOUND);
        return false;
    }
    // The album's folder in it: out holds the path, and its form for the system in wide.
    bool fits = to_utf8(music, out, static_cast<int>(size));
    CoTaskMemFree(music);
    size_t n = fits ? std::strlen(out) : 0;
    const char* separator = n > 0 && out[n - 1] == '\\' ? "" : "\\";
    wchar_t wide[MAX_PATH];
    if (!fits || std::snprintf(out + n, size - n, "%s%s", separator, album) >= static_cast<int>(size - n) ||
        !to_utf16(out, wide, MAX_PATH)) {
        *err = ENAMETOOLONG;
        return false;
    }
    if (!CreateDirectoryW(wide, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        *err = io_error_of(GetLastError());
        return false;
    }
    if (!SetCurrentDirectoryW(wide)) {
        *err = io_error_of(GetLastError());
        return false;
    }
    return true;
}
