// File operations on Windows, through the wide API so that names in any
// language reach the file system whole: one ReadFile at an offset and,
// normally, one WriteFile per chunk.
#include "audio/io.h"
#include "audio/io_windows.h"

#include <cerrno>
#include <cstdio>
#include <windows.h>

namespace {

struct error_word {
    DWORD windows_error;
    io_error err;
};

// Windows' errors as the errno values that mean the same, so that a message
// reads as it does on the other systems.
const error_word error_words[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT},
    {ERROR_PATH_NOT_FOUND, ENOENT},
    {ERROR_INVALID_NAME, ENOENT},
    {ERROR_BAD_PATHNAME, ENOENT},
    {ERROR_ACCESS_DENIED, EACCES},
    {ERROR_SHARING_VIOLATION, EBUSY},
    {ERROR_LOCK_VIOLATION, EBUSY},
    {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
    {ERROR_DISK_FULL, ENOSPC},
    {ERROR_HANDLE_DISK_FULL, ENOSPC},
    {ERROR_WRITE_PROTECT, EROFS},
    {ERROR_FILE_EXISTS, EEXIST},
    {ERROR_ALREADY_EXISTS, EEXIST},
    {ERROR_DIRECTORY, ENOTDIR},
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
    {ERROR_OUTOFMEMORY, ENOMEM},
    {ERROR_FILE_TOO_LARGE, EFBIG},
    {ERROR_CRC, EIO},
    {ERROR_READ_FAULT, EIO},
    {ERROR_WRITE_FAULT, EIO},
    {ERROR_GEN_FAILURE, EIO},
    {ERROR_IO_DEVICE, EIO},
    {ERROR_NOT_READY, EIO},
    {ERROR_BROKEN_PIPE, EPIPE},
    {ERROR_NO_DATA, EPIPE},
    {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
    {ERROR_INVALID_HANDLE, EBADF},
    {ERROR_INVALID_PARAMETER, EINVAL},
    {ERROR_NEGATIVE_SEEK, EINVAL},
    {ERROR_NOT_SUPPORTED, EOPNOTSUPP},
};

struct errno_text {
    io_error err;
    const char* text;
};

// The C library's words for them in the C locale, as the GNU C library has
// them: Windows' own C runtime words a few differently.
const errno_text errno_texts[] = {
    {ENOENT, "No such file or directory"},
    {EPERM, "Operation not permitted"},
    {EACCES, "Permission denied"},
    {EBUSY, "Device or resource busy"},
    {EMFILE, "Too many open files"},
    {ENOSPC, "No space left on device"},
    {EROFS, "Read-only file system"},
    {EEXIST, "File exists"},
    {ENOTDIR, "Not a directory"},
    {EISDIR, "Is a directory"},
    {ENOMEM, "Cannot allocate memory"},
    {EFBIG, "File too large"},
    {EIO, "Input/output error"},
    {EPIPE, "Broken pipe"},
    {ENAMETOOLONG, "File name too long"},
    {EBADF, "Bad file descriptor"},
    {EINVAL, "Invalid argument"},
    {EOPNOTSUPP, "Operation not supported"},
    {ESPIPE, "Illegal seek"},
};

// Windows' errors that no errno value says are kept as their negated code.
const char* windows_error_text(DWORD code)
{
    static char text[3 * 256];
    wchar_t wide[256];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                             MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), wide, 256, nullptr);
    // The system's sentences end with a full stop and a line end.
    while (n > 0 && (wide[n - 1] == L'\r' || wide[n - 1] == L'\n' || wide[n - 1] == L'.' || wide[n - 1] == L' '))
        wide[--n] = 0;
    if (n == 0) {
        std::snprintf(text, sizeof text, "Windows error %lu", code);
        return text;
    }
    if (!to_utf8(wide, text, sizeof text))
        std::snprintf(text, sizeof text, "Windows error %lu", code);
    return text;
}

HANDLE handle_of(io_handle h)
{
    return reinterpret_cast<HANDLE>(h);
}

}  // namespace

bool to_utf16(const char* text, wchar_t* out, int capacity)
{
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, out, capacity) > 0;
}

bool to_utf8(const wchar_t* text, char* out, int capacity)
{
    return WideCharToMultiByte(CP_UTF8, 0, text, -1, out, capacity, nullptr, nullptr) > 0;
}

io_error io_error_of(unsigned long windows_error)
{
    for (const error_word& w : error_words)
        if (w.windows_error == windows_error)
            return w.err;
    return -static_cast<io_error>(windows_error);
}

const char* io_error_text(io_error err)
{
    if (err < 0)
        return windows_error_text(static_cast<DWORD>(-err));
    for (const errno_text& t : errno_texts)
        if (t.err == err)
            return t.text;
    static char text[32];
    std::snprintf(text, sizeof text, "Unknown error %d", err);
    return text;
}

io_handle io_create(const char* name, io_error* err)
{
    wchar_t wide[MAX_PATH];
    if (!to_utf16(name, wide, MAX_PATH)) {
        *err = ENAMETOOLONG;
        return no_handle;
    }
    HANDLE h = CreateFileW(wide, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *err = io_error_of(GetLastError());
        return no_handle;
    }
    return reinterpret_cast<io_handle>(h);
}

io_handle io_open_read(const char* name, open_status* status, io_error* err)
{
    wchar_t wide[MAX_PATH];
    if (!to_utf16(name, wide, MAX_PATH)) {
        *status = open_failed;
        *err = ENAMETOOLONG;
        return no_handle;
    }
    // Backup semantics open a directory too, so that it can be told apart
    // and reported as one, as it is elsewhere.
    HANDLE h = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        *err = io_error_of(e);
        // A name no file can have ("/?", say) is as missing as one that is
        // free, as it is on the other systems.
        bool missing = e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND || e == ERROR_INVALID_NAME
                    || e == ERROR_BAD_PATHNAME;
        *status = missing ? open_missing : open_failed;
        return no_handle;
    }
    *status = open_ok;
    return reinterpret_cast<io_handle>(h);
}

int64_t io_file_size(io_handle h, io_error* err)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle_of(h), &info)) {
        // Read before GetFileType, which may set it anew.
        DWORD e = GetLastError();
        *err = GetFileType(handle_of(h)) == FILE_TYPE_DISK ? io_error_of(e) : ESPIPE;
        return -1;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        *err = EISDIR;
        return -1;
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle_of(h), &size)) {
        *err = io_error_of(GetLastError());
        return -1;
    }
    return size.QuadPart;
}

int64_t io_read_at(io_handle h, unsigned char* buf, int64_t n, int64_t pos, io_error* err)
{
    int64_t got = 0;
    while (got < n) {
        OVERLAPPED at = {};
        uint64_t offset = static_cast<uint64_t>(pos + got);
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD r = 0;
        if (!ReadFile(handle_of(h), buf + got, static_cast<DWORD>(n - got), &r, &at)) {
            // Reading at an offset reports the end of the file as an error.
            if (GetLastError() == ERROR_HANDLE_EOF)
                break;
            *err = io_error_of(GetLastError());
            return -1;
        }
        if (r == 0)
            break;
        got += r;
    }
    return got;
}

// Writes all n bytes at pos, or at the file's position when pos is negative.
// At an offset, a handle opened for synchronous writes moves its position
// too, to the end of what was written.
static bool write_all(HANDLE h, const unsigned char* buf, int64_t n, int64_t pos, io_error* err)
{
    while (n > 0) {
        OVERLAPPED at = {};
        uint64_t offset = static_cast<uint64_t>(pos);
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD w = 0;
        if (!WriteFile(h, buf, static_cast<DWORD>(n), &w, pos < 0 ? nullptr : &at)) {
            *err = io_error_of(GetLastError());
            return false;
        }
        // A full disk may first take part of a write, and then nothing.
        if (w == 0) {
            *err = ENOSPC;
            return false;
        }
        buf += w;
        n -= w;
        if (pos >= 0)
            pos += w;
    }
    return true;
}

bool io_write(io_handle h, const unsigned char* buf, int64_t n, io_error* err)
{
    return write_all(handle_of(h), buf, n, -1, err);
}

bool io_write_at(io_handle h, const unsigned char* buf, int64_t n, int64_t pos, io_error* err)
{
    return write_all(handle_of(h), buf, n, pos, err);
}

void io_reserve(io_handle, int64_t)
{
    // NTFS allocates a growing file in large runs by itself.
}

bool io_sync(io_handle h, io_error* err)
{
    if (FlushFileBuffers(handle_of(h)))
        return true;
    // What a file system without a flush (some network redirectors) answers.
    DWORD e = GetLastError();
    if (e == ERROR_INVALID_FUNCTION || e == ERROR_NOT_SUPPORTED)
        return true;
    *err = io_error_of(e);
    return false;
}

bool io_sync_early(io_handle h, int64_t, io_error* err)
{
    // Windows cannot start writing a range without waiting for it.
    return io_sync(h, err);
}

bool io_close(io_handle h, io_error* err)
{
    if (CloseHandle(handle_of(h)))
        return true;
    *err = io_error_of(GetLastError());
    return false;
}
