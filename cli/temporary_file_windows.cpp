// Temporary files on Windows. A track is written under a hidden name that is
// marked for deletion from the moment it exists, so the system removes it
// however the program ends, even when it is killed; the mark is cleared only
// just before the finished file is moved over the track's name. Ctrl-C,
// Ctrl-Break and the closing of the console end the program, as they would
// without a handler, once no file is halfway into place.
#include "cli/temporary_file.h"

#include <cstdio>
#include <windows.h>

#include "audio/io_windows.h"

namespace {

HANDLE out = INVALID_HANDLE_VALUE;
wchar_t pending_name[64];

// Held while a finished file is being put in place, so that an ending from
// the console waits until it is either whole under its name or gone.
SRWLOCK publishing = SRWLOCK_INIT;

BOOL WINAPI end_from_console(DWORD)
{
    // Runs on a thread of its own while the program goes on writing.
    AcquireSRWLockExclusive(&publishing);
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

bool mark_for_deletion(HANDLE h, bool deleted)
{
    FILE_DISPOSITION_INFO info = {};
    info.DeleteFile = deleted;
    return SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info);
}

}  // namespace

void install_cleanup_handlers()
{
    // Ctrl-C ignored by the caller (a process group made without it) stays
    // ignored: the system then calls no handler for it.
    static bool installed = false;
    if (!installed)
        installed = SetConsoleCtrlHandler(end_from_console, TRUE);
}

io_handle temporary_create(io_error* err)
{
    DWORD e = ERROR_FILE_EXISTS;
    for (unsigned attempt = 0; attempt < 1000 && e == ERROR_FILE_EXISTS; attempt++) {
        char name[64];
        std::snprintf(name, sizeof name, ".bgmrip-%lu-%u.part", GetCurrentProcessId(), attempt);
        to_utf16(name, pending_name, 64);
        // CREATE_NEW never opens an existing file or follows a planted link.
        out = CreateFileW(pending_name, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
        e = out == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    }
    if (out != INVALID_HANDLE_VALUE && !mark_for_deletion(out, true)) {
        e = GetLastError();
        CloseHandle(out);
        DeleteFileW(pending_name);
        out = INVALID_HANDLE_VALUE;
    }
    if (out == INVALID_HANDLE_VALUE) {
        *err = io_error_of(e);
        return no_handle;
    }
    return reinterpret_cast<io_handle>(out);
}

bool temporary_sweep()
{
    return true;
}

const char* temporary_name()
{
    static char name[64];
    std::snprintf(name, sizeof name, "%s", to_utf8(pending_name).c_str());
    return name;
}

publish_result temporary_publish(const char* name)
{
    publish_result result = {published, 0, 0};
    io_error* err = &result.error;
    wchar_t wide[MAX_PATH];
    if (!to_utf16(name, wide, MAX_PATH)) {
        temporary_discard();
        *err = ENAMETOOLONG;
        result.status = publish_rename_failed;
        return result;
    }
    // The older file's read-only attribute is its permission bits. Windows
    // refuses to replace a read-only file, which a rename elsewhere does, so
    // the attribute is taken off for the move and put on the new file.
    DWORD older = GetFileAttributesW(wide);
    if (older != INVALID_FILE_ATTRIBUTES && (older & FILE_ATTRIBUTE_DIRECTORY)) {
        temporary_discard();
        *err = EISDIR;
        result.status = publish_rename_failed;
        return result;
    }
    bool read_only = older != INVALID_FILE_ATTRIBUTES && (older & FILE_ATTRIBUTE_READONLY);

    AcquireSRWLockExclusive(&publishing);
    publish_status status = published;
    if (!mark_for_deletion(out, false)) {
        *err = io_error_of(GetLastError());
        CloseHandle(out);
        status = publish_rename_failed;
    } else if (!io_close(reinterpret_cast<io_handle>(out), err)) {
        DeleteFileW(pending_name);
        status = publish_close_failed;
    } else {
        if (read_only)
            SetFileAttributesW(wide, older & ~FILE_ATTRIBUTE_READONLY);
        if (MoveFileExW(pending_name, wide, MOVEFILE_REPLACE_EXISTING)) {
            if (read_only)
                SetFileAttributesW(wide, GetFileAttributesW(wide) | FILE_ATTRIBUTE_READONLY);
        } else {
            *err = io_error_of(GetLastError());
            DeleteFileW(pending_name);
            if (read_only)
                SetFileAttributesW(wide, older);
            status = publish_rename_failed;
        }
    }
    out = INVALID_HANDLE_VALUE;
    ReleaseSRWLockExclusive(&publishing);
    result.status = status;
    return result;
}

io_error temporary_discard()
{
    // Still marked for deletion: closing it removes it.
    CloseHandle(out);
    out = INVALID_HANDLE_VALUE;
    return 0;
}
