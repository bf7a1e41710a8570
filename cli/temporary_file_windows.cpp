// Temporary files on Windows. A track is written under a hidden name that the
// system deletes however the program ends, even when it is killed: the file
// is opened delete-on-close, and the finished file gets the track's name as
// a second hard link, made only where no file has that name, so that the
// close removes only the hidden name. An older file is never replaced by a
// link (some file systems and Wine carry that out as a deletion first): the
// file is linked to a second hidden name and moved over it. Where the file
// system has no hard links (FAT32, exFAT) or refuses them, the file is
// marked for deletion just after it is made, and the mark is cleared just
// before it is moved over the track's name; a later run removes what these
// short windows leave. Ctrl-C, Ctrl-Break and the closing of the console
// end the program, as they would without a handler, once no file is halfway
// into place.
#include "cli/temporary_file.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <windows.h>

#include "audio/io_windows.h"
#include "cli/console.h"
#include "cli/paths.h"
#include "cli/temporary_name.h"

namespace {

HANDLE out = INVALID_HANDLE_VALUE;
wchar_t pending_name[64];

enum naming {
    naming_unknown,  // no file made yet: try hard links
    naming_linked,   // delete-on-close, then a replacing hard link
    naming_moved,    // marked for deletion, then unmarked and moved
};
naming mode = naming_unknown;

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

// The part of ntdll that links an open file under a second name: Win32 has
// no call that does it through the handle. Looked up at run time, as every
// process has ntdll loaded.
struct io_status_block {
    void* status;                // NTSTATUS, or a pointer
    ULONG_PTR information;
};
using set_information_file = LONG(WINAPI*)(HANDLE, io_status_block*, void*, ULONG, int);
using status_to_error = ULONG(WINAPI*)(LONG);
const int file_link_information = 11;  // FILE_INFORMATION_CLASS FileLinkInformation

const LONG status_not_implemented = static_cast<LONG>(0xC0000002);
const LONG status_access_denied = static_cast<LONG>(0xC0000022);
const LONG status_object_name_collision = static_cast<LONG>(0xC0000035);
const LONG status_invalid_info_class = static_cast<LONG>(0xC0000003);
const LONG status_invalid_parameter = static_cast<LONG>(0xC000000D);
const LONG status_invalid_device_request = static_cast<LONG>(0xC0000010);
const LONG status_not_supported = static_cast<LONG>(0xC00000BB);

// What file systems without hard links answer to a request for one. Some
// that call themselves NTFS (an exFAT folder under Wine, network shares)
// answer access denied.
bool refuses_links(LONG status)
{
    return status == status_not_implemented || status == status_invalid_info_class
        || status == status_invalid_parameter || status == status_invalid_device_request
        || status == status_not_supported || status == status_access_denied;
}

// Of no type until it is given its own.
using any_function = void (*)();

any_function ntdll_function(const char* name)
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll ? reinterpret_cast<any_function>(GetProcAddress(ntdll, name)) : nullptr;
}

// Looked up before main, so that no first call has to make them.
const auto set_information = reinterpret_cast<set_information_file>(ntdll_function("NtSetInformationFile"));
const auto to_error = reinterpret_cast<status_to_error>(ntdll_function("RtlNtStatusToDosError"));

// The longest path the system takes, in UTF-16 units with its terminating zero.
constexpr DWORD longest_path = 32768;

// FILE_LINK_INFORMATION: the name follows the fixed fields. Room for the
// longest path, with the prefix of an NT path.
struct link_information {
    BOOLEAN replace_if_exists;  // never: a replacing link may delete the older file first
    HANDLE root_directory;      // none: the name is a full path
    ULONG file_name_length;     // in bytes
    WCHAR file_name[longest_path + 8];
};
link_information link_request;
wchar_t full_path[longest_path];

// Gives the open file h the name path as well, which no file may have yet;
// the status the system gives (status_object_name_collision when one has).
LONG link_as_new(HANDLE h, const wchar_t* path)
{
    if (!set_information)
        return status_not_implemented;
    DWORD n = GetFullPathNameW(path, longest_path, full_path, nullptr);
    if (n == 0 || n >= longest_path)
        return status_invalid_parameter;
    // The system takes an NT path, which a Win32 one becomes by a prefix.
    const wchar_t* prefix = L"\\??\\";
    const wchar_t* rest = full_path;
    if (std::wcsncmp(full_path, L"\\\\?\\", 4) == 0) {
        rest = full_path + 4;
    } else if (std::wcsncmp(full_path, L"\\\\", 2) == 0) {
        prefix = L"\\??\\UNC\\";
        rest = full_path + 2;
    }
    size_t prefix_length = std::wcslen(prefix);
    size_t length = prefix_length + std::wcslen(rest);
    link_information* info = &link_request;
    info->replace_if_exists = FALSE;
    info->root_directory = nullptr;
    info->file_name_length = static_cast<ULONG>(length * sizeof(WCHAR));
    std::memcpy(info->file_name, prefix, prefix_length * sizeof(WCHAR));
    std::memcpy(info->file_name + prefix_length, rest, (length - prefix_length) * sizeof(WCHAR));
    size_t bytes = offsetof(link_information, file_name) + length * sizeof(WCHAR);
    io_status_block io = {};
    return set_information(h, &io, info, static_cast<ULONG>(bytes), file_link_information);
}

io_error error_of_status(LONG status)
{
    return to_error ? io_error_of(to_error(status)) : EIO;
}

// Whether the file system of the open file h is one that is known to have
// no hard links. Others are tried, and a refusal is taken as the answer.
bool known_without_links(HANDLE h)
{
    wchar_t system[MAX_PATH + 1];
    DWORD flags = 0;
    if (!GetVolumeInformationByHandleW(h, nullptr, 0, nullptr, nullptr, &flags, system, MAX_PATH + 1))
        return false;
    if (flags & FILE_SUPPORTS_HARD_LINKS)
        return false;
    return lstrcmpiW(system, L"FAT") == 0 || lstrcmpiW(system, L"FAT32") == 0
        || lstrcmpiW(system, L"exFAT") == 0 || lstrcmpiW(system, L"FAT12") == 0
        || lstrcmpiW(system, L"FAT16") == 0;
}

// Makes a new file under the first free hidden name, deleted on close or
// marked for deletion as the mode says.
HANDLE create_hidden(naming how, DWORD* e)
{
    HANDLE h = INVALID_HANDLE_VALUE;
    *e = ERROR_FILE_EXISTS;
    DWORD flags = FILE_ATTRIBUTE_NORMAL | (how == naming_moved ? 0 : FILE_FLAG_DELETE_ON_CLOSE);
    // A name whose file is still being deleted (another program holds it
    // open) is refused as access denied: the next one is tried, and only a
    // second refusal is the folder's.
    for (unsigned attempt = 0;
         attempt < 1000 && (*e == ERROR_FILE_EXISTS || *e == ERROR_ALREADY_EXISTS
                            || (*e == ERROR_ACCESS_DENIED && attempt == 1));
         attempt++) {
        char name[64];
        temporary_name_of(GetCurrentProcessId(), attempt, name, sizeof name);
        to_utf16(name, pending_name, 64);
        // CREATE_NEW never opens an existing file or follows a planted link.
        h = CreateFileW(pending_name, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, flags, nullptr);
        *e = h == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    }
    if (h != INVALID_HANDLE_VALUE && how == naming_moved && !mark_for_deletion(h, true)) {
        *e = GetLastError();
        CloseHandle(h);
        DeleteFileW(pending_name);
        h = INVALID_HANDLE_VALUE;
    }
    return h;
}

// Closes the file in progress and makes sure its hidden name is gone; the
// error of a removal that failed.
io_error close_and_remove()
{
    if (out != INVALID_HANDLE_VALUE)
        CloseHandle(out);
    out = INVALID_HANDLE_VALUE;
    // The system's deletion is not reported; look whether it happened.
    if (GetFileAttributesW(pending_name) == INVALID_FILE_ATTRIBUTES || DeleteFileW(pending_name))
        return 0;
    DWORD e = GetLastError();
    return e == ERROR_FILE_NOT_FOUND ? 0 : io_error_of(e);
}

void give_read_only(const wchar_t* name)
{
    DWORD now = GetFileAttributesW(name);
    if (now != INVALID_FILE_ATTRIBUTES)
        SetFileAttributesW(name, now | FILE_ATTRIBUTE_READONLY);
}

// The folder's own path, as the system resolves it, with a separator at
// its end, in path's room for size units.
bool folder_final_path(wchar_t* path, DWORD size)
{
    HANDLE dir = CreateFileW(L".", FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (dir == INVALID_HANDLE_VALUE)
        return false;
    DWORD n = GetFinalPathNameByHandleW(dir, path, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(dir);
    if (n == 0 || n + 1 >= size)
        return false;
    if (path[n - 1] != L'\\') {
        path[n] = L'\\';
        path[n + 1] = L'\0';
    }
    return true;
}

// Whether the open file h is the entry name of the current folder itself,
// not what a link, a junction or (under Wine) a POSIX symbolic link there
// leads to; false where that cannot be told.
bool is_entry_of_folder(HANDLE h, const wchar_t* name)
{
    wchar_t expected[MAX_PATH * 3];
    wchar_t buffer[MAX_PATH * 2];
    DWORD n = GetFinalPathNameByHandleW(h, buffer, MAX_PATH * 2, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n >= MAX_PATH * 2 || !folder_final_path(expected, MAX_PATH * 2))
        return false;
    size_t at = std::wcslen(expected);
    if (at + std::wcslen(name) >= MAX_PATH * 3)
        return false;
    std::wcscpy(expected + at, name);
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    return CompareStringOrdinal(buffer, static_cast<int>(n), expected, static_cast<int>(std::wcslen(expected)),
                                TRUE) == CSTR_EQUAL;
}

// Opens name itself, never what it points to.
HANDLE open_entry(const wchar_t* name, DWORD access, DWORD sharing)
{
    return CreateFileW(name, access, sharing, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Whether name is a plain file of this folder, whose read-only attribute is
// its own; a link's is its target's, which is never touched.
bool plain_file(const wchar_t* name)
{
    HANDLE h = open_entry(name, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool plain = is_entry_of_folder(h, name);
    CloseHandle(h);
    return plain;
}

// Whether a move over name failed because another process has name open
// without sharing its deletion: a sharing violation, or access denied on a
// file that is not read-only and that cannot be opened for deletion for
// its sharing.
bool open_elsewhere(const wchar_t* name, DWORD e)
{
    if (e == ERROR_SHARING_VIOLATION)
        return true;
    DWORD attributes = GetFileAttributesW(name);
    if (e != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES
        || (attributes & FILE_ATTRIBUTE_READONLY))
        return false;
    HANDLE h = open_entry(name, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

// How long a move over a file that another program holds is tried again:
// virus scanners and thumbnailers let go within a second.
const int move_attempts = 20;
const DWORD move_pause_ms = 50;

// Moves the complete file from over name; publish_in_use when another
// program kept name open all the while.
publish_status move_over(const wchar_t* from, const wchar_t* name, io_error* err)
{
    for (int attempt = 1;; attempt++) {
        if (MoveFileExW(from, name, MOVEFILE_REPLACE_EXISTING))
            return published;
        DWORD e = GetLastError();
        if (!open_elsewhere(name, e)) {
            // A holder may have let go between the move and the look, and
            // another run's own look at the name holds it for a moment (Wine
            // then refuses a move with access denied): tried again as a held
            // file is, and said as what it is once the time is up.
            if (e == ERROR_ACCESS_DENIED && attempt < move_attempts) {
                Sleep(move_pause_ms);
                continue;
            }
            *err = io_error_of(e);
            return publish_rename_failed;
        }
        if (attempt == move_attempts) {
            *err = io_error_of(e);
            return publish_in_use;
        }
        Sleep(move_pause_ms);
    }
}

// Closes the finished file, which its hidden name pending_name then keeps,
// and moves that name over name; on failure the hidden file is removed.
publish_status close_and_move(const wchar_t* name, publish_result* result)
{
    bool closed = io_close(reinterpret_cast<io_handle>(out), &result->error);
    out = INVALID_HANDLE_VALUE;
    if (!closed) {
        result->remove_error = close_and_remove();
        return publish_close_failed;
    }
    publish_status moved = move_over(pending_name, name, &result->error);
    if (moved != published)
        result->remove_error = close_and_remove();
    return moved;
}

// Gives the file a second hidden name of its own, made only where none
// exists, so that it outlives the close and can be moved over an older
// file; pending_name then names it.
LONG link_hidden(HANDLE h)
{
    LONG status = status_object_name_collision;
    wchar_t hidden[64];
    for (unsigned attempt = 0; attempt < 1000 && status == status_object_name_collision; attempt++) {
        char text[64];
        temporary_name_of(GetCurrentProcessId(), attempt, text, sizeof text);
        to_utf16(text, hidden, 64);
        status = link_as_new(h, hidden);
    }
    if (status >= 0)
        std::memcpy(pending_name, hidden, sizeof hidden);
    return status;
}

// The finished file under name, with the linked naming. With no file of
// that name the file is linked to it and closed, which takes away only the
// hidden name. Over an older file it is linked to a second hidden name,
// closed, and that name moved over the older file: a kill in between
// leaves the complete hidden file, which a later run removes.
publish_status publish_linked(const wchar_t* name, bool older, publish_result* result)
{
    LONG status = older ? status_object_name_collision : link_as_new(out, name);
    bool under_name = status >= 0;
    if (status == status_object_name_collision)  // also a file that took the name since it was looked at
        status = link_hidden(out);
    if (status < 0) {
        result->remove_error = close_and_remove();
        if (refuses_links(status)) {
            // Written again, under a name of the other kind.
            mode = naming_moved;
            result->error = EOPNOTSUPP;
            return publish_link_refused;
        }
        result->error = error_of_status(status);
        return publish_link_failed;
    }
    if (!under_name)
        return close_and_move(name, result);
    // The close takes away only the hidden name the file was made under. A
    // close that fails (Windows reports no late write errors there, but a
    // file system may) leaves the synced file under its name, which may be
    // another run's by now.
    bool closed = io_close(reinterpret_cast<io_handle>(out), &result->error);
    out = INVALID_HANDLE_VALUE;
    return closed ? published : publish_named_unclosed;
}

// The finished file under name, with the moved naming.
publish_status publish_moved(const wchar_t* name, publish_result* result)
{
    if (!mark_for_deletion(out, false)) {
        result->error = io_error_of(GetLastError());
        result->remove_error = close_and_remove();
        return publish_rename_failed;
    }
    // From here until the move a kill leaves the hidden file, for a later run to remove.
    return close_and_move(name, result);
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

io_handle temporary_create(io_error* err, bool* folder_refused)
{
    DWORD e = ERROR_SUCCESS;
    naming how = mode == naming_moved ? naming_moved : naming_linked;
    out = create_hidden(how, &e);
    if (out != INVALID_HANDLE_VALUE && mode == naming_unknown) {
        mode = known_without_links(out) ? naming_moved : naming_linked;
        if (mode == naming_moved) {
            // Deleted on close, which cannot be undone: made again, to be moved.
            CloseHandle(out);
            out = create_hidden(naming_moved, &e);
        }
    }
    if (out == INVALID_HANDLE_VALUE) {
        *err = io_error_of(e);
        if (folder_refused)
            *folder_refused = e == ERROR_ACCESS_DENIED || e == ERROR_WRITE_PROTECT || e == ERROR_NOT_READY;
        return no_handle;
    }
    return reinterpret_cast<io_handle>(out);
}

namespace {

// Whether no run of process pid is going on: none of that number can be
// opened, it has ended, or it is this very run, which has made no file yet.
bool process_gone(unsigned long pid)
{
    if (pid == GetCurrentProcessId())
        return true;
    if (pid > MAXDWORD)
        return true;
    HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!p)
        return GetLastError() != ERROR_ACCESS_DENIED;
    DWORD code = 0;
    bool ended = GetExitCodeProcess(p, &code) && code != STILL_ACTIVE;
    CloseHandle(p);
    return ended;
}

// Windows gives every process a nonzero multiple of 4; no run made a name
// with another number.
bool possible_pid(unsigned long pid)
{
    return pid != 0 && pid % 4 == 0;
}

// A regular file or a symbolic link, not a directory, a junction or a
// device's file.
bool removable_kind(const WIN32_FIND_DATAW& f)
{
    if (f.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return f.dwReserved0 == IO_REPARSE_TAG_SYMLINK;
    return !(f.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
}

// Whether the file was last changed at least a minute ago: a live writer
// changes its file all the time.
bool unchanged_for_a_minute(const WIN32_FIND_DATAW& f)
{
    FILETIME now_time;
    GetSystemTimeAsFileTime(&now_time);
    ULARGE_INTEGER now, changed;
    now.LowPart = now_time.dwLowDateTime;
    now.HighPart = now_time.dwHighDateTime;
    changed.LowPart = f.ftLastWriteTime.dwLowDateTime;
    changed.HighPart = f.ftLastWriteTime.dwHighDateTime;
    const ULONGLONG minute = 60ULL * 10000000;  // in the 100 ns steps of a FILETIME
    return now.QuadPart >= changed.QuadPart && now.QuadPart - changed.QuadPart >= minute;
}

enum sweep_outcome { swept_removed, swept_kept, swept_failed };

// Whether an error says that this run may not remove the file: another
// user's that it may not delete, or one marked read-only, which no run of
// ours leaves. Such a leftover is not this run's to remove, and is kept in
// silence: saying so would fail every run in a shared folder over a file
// none of them can help.
bool not_ours_to_remove(DWORD e)
{
    return e == ERROR_ACCESS_DENIED;
}

// Why a name marked for deletion is still there when the system said
// nothing: a read-only volume (EROFS), or else a file the system may not
// delete (Wine on an immutable POSIX file), which is kept as one this run
// may not remove (0).
io_error why_it_stays(HANDLE h)
{
    DWORD flags = 0;
    if (GetVolumeInformationByHandleW(h, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)
        && (flags & FILE_READ_ONLY_VOLUME))
        return EROFS;
    return 0;
}

// Removes a stopped run's file through a handle to the name itself, never
// to what it points to, and only when that handle is the name in this
// folder (Wine opens a POSIX symbolic link as its target); whoever has the
// file open, a live run among them, keeps it, and so does a file this run
// may not delete.
sweep_outcome remove_leftover(const wchar_t* name, io_error* err)
{
    HANDLE h = open_entry(name, DELETE | FILE_READ_ATTRIBUTES, 0);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND || e == ERROR_SHARING_VIOLATION
            || not_ours_to_remove(e))
            return swept_kept;
        *err = io_error_of(e);
        return swept_failed;
    }
    // A link of the pattern is a reparse point, its own entry: removed as such.
    BY_HANDLE_FILE_INFORMATION info;
    bool link = GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    if (!link && !is_entry_of_folder(h, name)) {
        CloseHandle(h);
        return swept_kept;
    }
    // A read-only file refuses its mark with access denied.
    if (!mark_for_deletion(h, true)) {
        DWORD e = GetLastError();
        CloseHandle(h);
        if (not_ours_to_remove(e))
            return swept_kept;
        *err = io_error_of(e);
        return swept_failed;
    }
    io_error stays = why_it_stays(h);
    CloseHandle(h);
    DWORD left = GetFileAttributesW(name);
    if (left == INVALID_FILE_ATTRIBUTES
        && (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND))
        return swept_removed;
    if (stays == 0)
        return swept_kept;
    *err = stays;
    return swept_failed;
}

// Says why the current folder could not be listed to its end, which leaves
// (some of) its leftovers where they are.
void report_unlisted_folder(DWORD e)
{
    char folder[4096];
    if (!current_folder(folder, sizeof folder))
        std::snprintf(folder, sizeof folder, ".");
    say("cannot look for leftovers in %s: %s\n", folder, io_error_text(io_error_of(e)));
}

}  // namespace

bool temporary_sweep()
{
    WIN32_FIND_DATAW f;
    HANDLE find = FindFirstFileExW(L".bgmrip-*", FindExInfoBasic, &f, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        // No such name; or a folder this run may not list, whose leftovers
        // are not its to remove (the tracks say what else is wrong with it).
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_NO_MORE_FILES || not_ours_to_remove(e))
            return true;
        report_unlisted_folder(e);
        return false;
    }
    bool all_removed = true;
    do {
        char name[3 * MAX_PATH];
        unsigned long pid;
        if (!to_utf8(f.cFileName, name, sizeof name) || !parse_temporary_name(name, &pid) || !possible_pid(pid)
            || !removable_kind(f)
            || !unchanged_for_a_minute(f) || !process_gone(pid))
            continue;
        io_error err = 0;
        sweep_outcome o = remove_leftover(f.cFileName, &err);
        if (o == swept_removed) {
            say("removed %s, left by a run that was stopped\n", name);
        } else if (o == swept_failed) {
            say("cannot remove %s: %s\n", name, io_error_text(err));
            all_removed = false;
        }
    } while (FindNextFileW(find, &f));
    DWORD listed = GetLastError();
    FindClose(find);
    if (listed != ERROR_NO_MORE_FILES) {
        report_unlisted_folder(listed);
        all_removed = false;
    }
    return all_removed;
}

const char* temporary_name()
{
    static char name[3 * 64];
    if (!to_utf8(pending_name, name, sizeof name))
        name[0] = '\0';
    return name;
}

publish_result temporary_publish(const char* name)
{
    publish_result result = {published, 0, 0};
    wchar_t wide[MAX_PATH];
    if (!to_utf16(name, wide, MAX_PATH)) {
        result.remove_error = temporary_discard();
        result.error = ENAMETOOLONG;
        result.status = publish_name_unusable;
        return result;
    }
    // The older file's read-only attribute is its permission bits. Windows
    // refuses to replace a read-only file, which a rename elsewhere does, so
    // the attribute is taken off for the replacing and put on the new file.
    DWORD older = GetFileAttributesW(wide);
    DWORD e = older == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_SUCCESS;
    if (older == INVALID_FILE_ATTRIBUTES && e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND) {
        result.remove_error = temporary_discard();
        result.error = io_error_of(e);
        result.status = publish_older_unknown;
        return result;
    }
    if (older != INVALID_FILE_ATTRIBUTES && (older & FILE_ATTRIBUTE_DIRECTORY)) {
        result.remove_error = temporary_discard();
        result.error = EISDIR;
        result.status = publish_name_unusable;
        return result;
    }
    bool exists = older != INVALID_FILE_ATTRIBUTES;
    // A link's attribute is its target's, which is never touched.
    bool read_only = exists && (older & FILE_ATTRIBUTE_READONLY) && plain_file(wide);

    AcquireSRWLockExclusive(&publishing);
    if (read_only)
        SetFileAttributesW(wide, older & ~FILE_ATTRIBUTE_READONLY);
    result.status = mode == naming_moved ? publish_moved(wide, &result) : publish_linked(wide, exists, &result);
    if (read_only && (result.status == published || result.status == publish_named_unclosed))
        give_read_only(wide);
    else if (read_only)
        SetFileAttributesW(wide, older);
    ReleaseSRWLockExclusive(&publishing);
    return result;
}

io_error temporary_discard()
{
    // Deleted on close or marked for deletion: closing it removes it.
    return close_and_remove();
}
