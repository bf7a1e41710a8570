// The Windows temporary files on a real folder, with the system calls that
// decide the way a file is put in place (the volume's kind, the hard link,
// the move, the removal) and the sweep's listing of the folder wrapped at
// link time so that they answer as a FAT drive or a folder that refuses
// links would, or fail on request; and a file held open by another
// program, as a player holds it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <windows.h>

#include "audio/io.h"
#include "cli/driver.h"
#include "cli/temporary_file.h"
#include "cli/temporary_name.h"

namespace fs = std::filesystem;

namespace {

bool fat_volume = false;       // the volume answers as FAT32 does: no hard links
LONG link_refusal = 0;         // nonzero: a hard link is refused with this status, and a
                               // replacing one deletes the older file first, as Wine does
                               // on a folder without links
DWORD move_error = 0;          // nonzero: MoveFileExW fails so
int moves_to_fail = -1;        // with move_error, how many calls fail before the rest go
                               // through; -1: every one fails
DWORD delete_error = 0;        // nonzero: DeleteFileW fails so
DWORD open_error = 0;          // nonzero: opening an existing hidden file for its deletion fails so
DWORD disposition_error = 0;   // nonzero: marking a file for deletion fails so
DWORD find_first_error = 0;    // nonzero: the listing of a folder fails so at its start
DWORD find_next_error = 0;     // nonzero: the listing of a folder fails so after its first name
int moves = 0;                 // MoveFileExW calls that went through
int move_calls = 0;            // MoveFileExW calls
int links = 0;                 // hard links asked for

using volume_fn = BOOL(WINAPI*)(HANDLE, LPWSTR, DWORD, LPDWORD, LPDWORD, LPDWORD, LPWSTR, DWORD);
using move_fn = BOOL(WINAPI*)(LPCWSTR, LPCWSTR, DWORD);
using delete_fn = BOOL(WINAPI*)(LPCWSTR);
using proc_fn = FARPROC(WINAPI*)(HMODULE, LPCSTR);
using create_fn = HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
using disposition_fn = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
using find_first_fn = HANDLE(WINAPI*)(LPCWSTR, FINDEX_INFO_LEVELS, LPVOID, FINDEX_SEARCH_OPS, LPVOID, DWORD);
using find_next_fn = BOOL(WINAPI*)(HANDLE, LPWIN32_FIND_DATAW);
using set_information_fn = LONG(WINAPI*)(HANDLE, void*, void*, ULONG, int);

}  // namespace

// The import slots of the real functions, and the ones the program is linked to instead.
extern "C" volume_fn __real___imp_GetVolumeInformationByHandleW;
extern "C" move_fn __real___imp_MoveFileExW;
extern "C" delete_fn __real___imp_DeleteFileW;
extern "C" proc_fn __real___imp_GetProcAddress;
extern "C" create_fn __real___imp_CreateFileW;
extern "C" disposition_fn __real___imp_SetFileInformationByHandle;
extern "C" find_first_fn __real___imp_FindFirstFileExW;
extern "C" find_next_fn __real___imp_FindNextFileW;

namespace {

BOOL WINAPI volume_information(HANDLE h, LPWSTR name, DWORD name_size, LPDWORD serial, LPDWORD length,
                               LPDWORD flags, LPWSTR system, DWORD system_size)
{
    if (!fat_volume)
        return __real___imp_GetVolumeInformationByHandleW(h, name, name_size, serial, length, flags, system,
                                                           system_size);
    if (flags)
        *flags = FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
    if (system)
        lstrcpynW(system, L"FAT32", static_cast<int>(system_size));
    return TRUE;
}

BOOL WINAPI move_file(LPCWSTR from, LPCWSTR to, DWORD how)
{
    move_calls++;
    if (move_error && moves_to_fail != 0) {
        if (moves_to_fail > 0)
            moves_to_fail--;
        SetLastError(move_error);
        return FALSE;
    }
    moves++;
    return __real___imp_MoveFileExW(from, to, how);
}

BOOL WINAPI delete_file(LPCWSTR name)
{
    if (delete_error) {
        SetLastError(delete_error);
        return FALSE;
    }
    return __real___imp_DeleteFileW(name);
}

HANDLE WINAPI create_file(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD how,
                          DWORD flags, HANDLE model)
{
    if (open_error && how == OPEN_EXISTING && (access & DELETE) && std::wcsncmp(name, L".bgmrip-", 8) == 0) {
        SetLastError(open_error);
        return INVALID_HANDLE_VALUE;
    }
    return __real___imp_CreateFileW(name, access, share, security, how, flags, model);
}

BOOL WINAPI set_file_information(HANDLE h, FILE_INFO_BY_HANDLE_CLASS what, LPVOID info, DWORD size)
{
    if (disposition_error && what == FileDispositionInfo) {
        SetLastError(disposition_error);
        return FALSE;
    }
    return __real___imp_SetFileInformationByHandle(h, what, info, size);
}

HANDLE WINAPI find_first(LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID data, FINDEX_SEARCH_OPS search,
                         LPVOID filter, DWORD flags)
{
    if (find_first_error) {
        SetLastError(find_first_error);
        return INVALID_HANDLE_VALUE;
    }
    return __real___imp_FindFirstFileExW(pattern, level, data, search, filter, flags);
}

BOOL WINAPI find_next(HANDLE find, LPWIN32_FIND_DATAW data)
{
    if (find_next_error) {
        SetLastError(find_next_error);
        return FALSE;
    }
    return __real___imp_FindNextFileW(find, data);
}

set_information_fn real_set_information;

// The head of FILE_LINK_INFORMATION, whose name follows.
struct link_information {
    BOOLEAN replace_if_exists;
    HANDLE root_directory;
    ULONG file_name_length;
    WCHAR file_name[1];
};

LONG WINAPI set_information(HANDLE h, void* io, void* info, ULONG length, int what)
{
    const int file_link_information = 11;
    if (what != file_link_information)
        return real_set_information(h, io, info, length, what);
    links++;
    if (!link_refusal)
        return real_set_information(h, io, info, length, what);
    auto* link = static_cast<link_information*>(info);
    if (link->replace_if_exists) {
        // "\\??\\C:\\..." as a Win32 path.
        std::wstring nt(link->file_name, link->file_name_length / sizeof(WCHAR));
        __real___imp_DeleteFileW((L"\\\\?\\" + nt.substr(4)).c_str());
    }
    return link_refusal;
}

FARPROC WINAPI proc_address(HMODULE module, LPCSTR name)
{
    FARPROC real = __real___imp_GetProcAddress(module, name);
    if (HIWORD(reinterpret_cast<ULONG_PTR>(name)) == 0 || lstrcmpA(name, "NtSetInformationFile") != 0)
        return real;
    real_set_information = reinterpret_cast<set_information_fn>(reinterpret_cast<void (*)()>(real));
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&set_information));
}

}  // namespace

extern "C" {
volume_fn __wrap___imp_GetVolumeInformationByHandleW = volume_information;
move_fn __wrap___imp_MoveFileExW = move_file;
delete_fn __wrap___imp_DeleteFileW = delete_file;
proc_fn __wrap___imp_GetProcAddress = proc_address;
create_fn __wrap___imp_CreateFileW = create_file;
disposition_fn __wrap___imp_SetFileInformationByHandle = set_file_information;
find_first_fn __wrap___imp_FindFirstFileExW = find_first;
find_next_fn __wrap___imp_FindNextFileW = find_next;
}

namespace {

// A folder of its own for each test, entered for its duration.
struct scratch {
    fs::path before = fs::current_path();
    fs::path dir = fs::temp_directory_path() / ("bgmrip-temporary-" + std::to_string(GetCurrentProcessId()));
    scratch()
    {
        fs::remove_all(dir);
        fs::create_directory(dir);
        fs::current_path(dir);
    }
    ~scratch()
    {
        fs::current_path(before);
        for (const fs::directory_entry& e : fs::directory_iterator(dir))
            SetFileAttributesW(e.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove_all(dir);
    }
};

std::string contents(const char* name)
{
    std::ifstream f(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void make_file(const char* name, const char* text, bool read_only = false)
{
    std::ofstream(name, std::ios::binary) << text;
    if (read_only)
        SetFileAttributesA(name, FILE_ATTRIBUTE_READONLY);
}

bool read_only(const char* name)
{
    DWORD a = GetFileAttributesA(name);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
}

std::set<std::string> hidden_files()
{
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator("."))
        if (e.path().filename().string().rfind(".bgmrip-", 0) == 0)
            names.insert(e.path().filename().string());
    return names;
}

std::string stale_name()
{
    char name[64];
    temporary_name_of(GetCurrentProcessId(), 0, name, sizeof name);
    return name;
}

// A temporary file that holds text, as a finished track's does.
void write_temporary(const char* text)
{
    io_error err = 0;
    io_handle h = temporary_create(&err);
    ASSERT_NE(h, no_handle) << io_error_text(err);
    ASSERT_TRUE(io_write(h, reinterpret_cast<const unsigned char*>(text), static_cast<int64_t>(std::strlen(text)), &err));
}

struct publish_case {
    const char* what;
    const char* older;     // the older file's text, or nullptr for none
    bool older_read_only;
    bool stale;            // a stopped run of this number left its first hidden name
};

const publish_case publish_cases[] = {
    {"a new name", nullptr, false, false},
    {"an older file replaced", "older", false, false},
    {"a read-only older file: the new one is read-only", "older", true, false},
    {"a stale hidden name of this process number is never reused", nullptr, false, true},
};

// Each row put in place; moved says whether the file is moved there.
void check_publishing(bool moved)
{
    for (const publish_case& c : publish_cases) {
        SCOPED_TRACE(c.what);
        scratch s;
        if (c.older)
            make_file("track.wav", c.older, c.older_read_only);
        if (c.stale)
            make_file(stale_name().c_str(), "stale");
        write_temporary("new audio");
        int moves_before = moves;
        publish_result p = temporary_publish("track.wav");
        EXPECT_EQ(p.status, published);
        EXPECT_EQ(p.remove_error, 0);
        EXPECT_EQ(contents("track.wav"), "new audio");
        EXPECT_EQ(read_only("track.wav"), c.older_read_only);
        // A link only ever makes a new name: an older file is moved over.
        EXPECT_EQ(moves - moves_before, moved || c.older ? 1 : 0);
        if (c.stale) {
            EXPECT_EQ(hidden_files(), std::set<std::string>{stale_name()});
            EXPECT_EQ(contents(stale_name().c_str()), "stale");
        } else {
            EXPECT_EQ(hidden_files(), std::set<std::string>{});
        }
    }
    {
        SCOPED_TRACE("a discarded file is gone");
        scratch s;
        write_temporary("half a track");
        EXPECT_EQ(temporary_discard(), 0);
        EXPECT_EQ(hidden_files(), std::set<std::string>{});
    }
}

// An older file held open by another program without sharing its deletion,
// as a player holds it, for some milliseconds or (INFINITE) until the end
// of the holder's scope.
struct holder {
    HANDLE h;
    HANDLE let_go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread release;
    holder(const char* name, DWORD milliseconds)
        : h(CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)),
          release([this, milliseconds] {
              WaitForSingleObject(let_go, milliseconds);
              CloseHandle(h);
          })
    {
    }
    ~holder()
    {
        SetEvent(let_go);
        release.join();
        CloseHandle(let_go);
    }
};

// A file open elsewhere for a moment is replaced once it is let go; one
// held for longer is kept whole, and the hidden file goes.
void check_files_in_use()
{
    struct in_use_case {
        const char* what;
        bool read_only;      // the older file
        DWORD held_ms;       // how long another program holds it
        publish_status status;
    };
    const in_use_case cases[] = {
        {"held for a moment: tried again until it is let go", false, 100, published},
        {"a read-only file held for a moment", true, 100, published},
        {"held for longer: kept, and said so", false, INFINITE, publish_in_use},
    };
    for (const in_use_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch s;
        make_file("track.wav", "older", c.read_only);
        write_temporary("new audio");
        publish_result p;
        {
            holder held("track.wav", c.held_ms);
            ASSERT_NE(held.h, INVALID_HANDLE_VALUE);
            p = temporary_publish("track.wav");
        }
        EXPECT_EQ(p.status, c.status);
        EXPECT_EQ(p.remove_error, 0);
        EXPECT_EQ(contents("track.wav"), c.status == published ? "new audio" : "older");
        EXPECT_EQ(read_only("track.wav"), c.read_only);
        EXPECT_EQ(hidden_files(), std::set<std::string>{});
    }
    // Another run's look at the name holds it for an instant that no look
    // of this run sees, and Wine then refuses the move with access denied.
    struct refused_case {
        const char* what;
        int refusals;  // -1: for ever
        publish_status status;
    };
    const refused_case refused[] = {
        {"access denied twice on a file nobody holds: tried again, then moved", 2, published},
        {"access denied all along: said as it is, once the time is up", -1, publish_rename_failed},
    };
    for (const refused_case& c : refused) {
        SCOPED_TRACE(c.what);
        scratch s;
        make_file("track.wav", "older");
        write_temporary("new audio");
        move_error = ERROR_ACCESS_DENIED;
        moves_to_fail = c.refusals;
        int calls_before = move_calls;
        publish_result p = temporary_publish("track.wav");
        move_error = 0;
        moves_to_fail = -1;
        EXPECT_EQ(p.status, c.status);
        EXPECT_GT(move_calls - calls_before, c.refusals > 0 ? c.refusals : 1);
        if (c.status != published) {
            EXPECT_EQ(p.error, EACCES);
        }
        EXPECT_EQ(contents("track.wav"), c.status == published ? "new audio" : "older");
        EXPECT_EQ(hidden_files(), std::set<std::string>{});
    }
}

// Three tracks of 1, 2 and 1 seconds at the start of a small archive.
track_entry tiny_entries[3] = {
    {0, 88200, 176400, 0, 0},
    {176400, 176400, 352800, 0, 0},
    {529200, 88200, 176400, 0, 0},
};
const char tiny_names[3][13] = {"01 one.wav", "02 two.wav", "03 three.wav"};
const char* const tiny_utf8[3] = {"01 one.wav", "02 two.wav", "03 three.wav"};
edition_catalogue tiny = {"bgmrip-t", "tiny.dat", 3, 13, tiny_entries, &tiny_names[0][0], tiny_utf8, "tiny"};

}  // namespace

// The order matters: the first refused link turns the process to moved files.
TEST(linked_naming, puts_files_in_place_by_a_hard_link_or_a_move)
{
    check_publishing(false);
}

TEST(linked_naming, a_file_open_elsewhere_is_tried_again_then_kept)
{
    check_files_in_use();
}

TEST(linked_naming, a_run_says_which_file_is_open_elsewhere_and_goes_on)
{
    scratch s;
    std::ofstream("tiny.dat", std::ios::binary).close();
    fs::resize_file("tiny.dat", 705600);
    make_file("02 two.wav", "older");
    char program[] = "bgmrip-t", repeat[] = "1";
    char* argv[] = {program, repeat, nullptr};
    int status;
    std::string out;
    {
        holder held("02 two.wav", INFINITE);
        testing::internal::CaptureStdout();
        status = run_program(tiny, 2, argv);
        std::fflush(stdout);
        out = testing::internal::GetCapturedStdout();
    }
    EXPECT_EQ(out, "track=1-3 , repeat=1 , fade=0 , fade pattern=0\nCreate 01 one.wav ...\nCreate 02 two.wav ...\n"
                   "cannot replace 02 two.wav: it is open in another program; close it and run again\n"
                   "Create 03 three.wav ...\n");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(contents("02 two.wav"), "older");
    EXPECT_EQ(fs::file_size("01 one.wav"), 44u + 176400);
    EXPECT_EQ(fs::file_size("03 three.wav"), 44u + 176400);
    EXPECT_EQ(hidden_files(), std::set<std::string>{});
}

// A stopped run's file, last changed a minute ago, under a number no live
// process has; held open without sharing, as a live run holds its own; one
// the run may not delete; and a folder whose listing or removal fails.
TEST(linked_naming, the_sweep_leaves_a_file_that_is_held_open)
{
    struct sweep_case {
        const char* what;
        bool held;
        DWORD open, disposition, find_first, find_next;  // the calls' errors, as above
        std::string said;  // FOLDER: the folder's absolute path
        bool all_removed;
        bool kept;
    };
    const char* const removed = "removed .bgmrip-99999996-0.part, left by a run that was stopped\n";
    const sweep_case cases[] = {
        {"nobody has it open: removed", false, 0, 0, 0, 0, removed, true, false},
        {"a live run has it open: left alone, and nothing said", true, 0, 0, 0, 0, "", true, true},
        {"another user's file, which the run may not open for deletion: kept, and nothing said", false,
         ERROR_ACCESS_DENIED, 0, 0, 0, "", true, true},
        // As a read-only file refuses it.
        {"a file the run may not mark for deletion: kept, and nothing said", false, 0, ERROR_ACCESS_DENIED, 0, 0,
         "", true, true},
        {"a removal that fails otherwise: said", false, 0, ERROR_NOT_READY, 0, 0,
         "cannot remove .bgmrip-99999996-0.part: Input/output error\n", false, true},
        {"a folder the run may not list: nothing said", false, 0, 0, ERROR_ACCESS_DENIED, 0, "", true, true},
        {"a folder that cannot be listed: said", false, 0, 0, ERROR_NOT_ENOUGH_MEMORY, 0,
         "cannot look for leftovers in FOLDER: Cannot allocate memory\n", false, true},
        {"a listing that fails after the first name: said", false, 0, 0, 0, ERROR_NOT_ENOUGH_MEMORY,
         removed + std::string("cannot look for leftovers in FOLDER: Cannot allocate memory\n"), false, false},
    };
    for (const sweep_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch s;
        const char* name = ".bgmrip-99999996-0.part";
        make_file(name, "a track");
        HANDLE h = CreateFileA(name, GENERIC_WRITE, c.held ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        ULARGE_INTEGER then;
        then.LowPart = now.dwLowDateTime;
        then.HighPart = now.dwHighDateTime;
        then.QuadPart -= 61ULL * 10000000;
        FILETIME changed = {then.LowPart, then.HighPart};
        ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &changed));
        if (!c.held)
            CloseHandle(h);
        open_error = c.open;
        disposition_error = c.disposition;
        find_first_error = c.find_first;
        find_next_error = c.find_next;
        testing::internal::CaptureStdout();
        bool all_removed = temporary_sweep();
        std::fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        open_error = disposition_error = find_first_error = find_next_error = 0;
        if (c.held)
            CloseHandle(h);
        std::string said = c.said;
        if (size_t at = said.find("FOLDER"); at != std::string::npos)
            said.replace(at, 6, reinterpret_cast<const char*>(fs::current_path().u8string().c_str()));
        EXPECT_EQ(out, said);
        EXPECT_EQ(all_removed, c.all_removed);
        EXPECT_EQ(fs::exists(name), c.kept);
    }
}

// Each in a process of its own, where the first refusal is met: as Wine on
// a folder without links (exFAT through FUSE) answers, which deletes the
// older file first when the link is to replace it. The older file stays
// whole and the track is written by a move, as is every later one.
void check_refused_links(LONG refusal, bool older)
{
    scratch s;
    if (older)
        make_file("track.wav", "older");
    write_temporary("new audio");
    link_refusal = refusal;
    publish_result p = temporary_publish("track.wav");
    EXPECT_EQ(p.status, publish_link_refused);
    EXPECT_EQ(p.remove_error, 0);
    if (older) {
        EXPECT_EQ(contents("track.wav"), "older");
    } else {
        EXPECT_FALSE(fs::exists("track.wav"));
    }
    EXPECT_EQ(hidden_files(), std::set<std::string>{});
    // Written again, it is moved into place; so is the next, without a link.
    for (const char* name : {"track.wav", "next.wav"}) {
        SCOPED_TRACE(name);
        write_temporary("new audio");
        int moves_before = moves, links_before = links;
        EXPECT_EQ(temporary_publish(name).status, published);
        EXPECT_EQ(moves - moves_before, 1);
        EXPECT_EQ(links - links_before, 0);
        EXPECT_EQ(contents(name), "new audio");
    }
    EXPECT_EQ(hidden_files(), std::set<std::string>{});
    link_refusal = 0;
}

TEST(links_refused_as_access_denied, over_an_older_file)
{
    check_refused_links(static_cast<LONG>(0xC0000022), true);  // STATUS_ACCESS_DENIED
}

TEST(links_refused_as_not_supported, on_a_new_name)
{
    check_refused_links(static_cast<LONG>(0xC00000BB), false);  // STATUS_NOT_SUPPORTED
}

TEST(links_refused_as_an_invalid_function, over_an_older_file)
{
    check_refused_links(static_cast<LONG>(0xC0000010), true);  // STATUS_INVALID_DEVICE_REQUEST
}

TEST(links_refused_as_an_invalid_parameter, on_a_new_name)
{
    check_refused_links(static_cast<LONG>(0xC000000D), false);  // STATUS_INVALID_PARAMETER
}


TEST(moved_naming, puts_files_in_place_by_a_move)
{
    check_publishing(true);
}

TEST(moved_naming, a_failed_move_keeps_the_older_file_and_removes_the_hidden_one)
{
    struct failure_case {
        const char* what;
        DWORD move, remove;
        publish_status status;
        io_error error, remove_error;
    };
    const failure_case cases[] = {
        {"the move fails", ERROR_WRITE_PROTECT, 0, publish_rename_failed, EROFS, 0},
        {"the move and the removal fail: said", ERROR_WRITE_PROTECT, ERROR_ACCESS_DENIED,
         publish_rename_failed, EROFS, EACCES},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch s;
        make_file("track.wav", "older", true);
        write_temporary("new audio");
        std::string hidden = *hidden_files().begin();
        move_error = c.move;
        delete_error = c.remove;
        publish_result p = temporary_publish("track.wav");
        move_error = delete_error = 0;
        EXPECT_EQ(p.status, c.status);
        EXPECT_EQ(p.error, c.error);
        EXPECT_EQ(p.remove_error, c.remove_error);
        EXPECT_EQ(contents("track.wav"), "older");
        EXPECT_TRUE(read_only("track.wav"));
        if (c.remove_error) {
            EXPECT_EQ(temporary_name(), hidden);
            EXPECT_EQ(hidden_files(), std::set<std::string>{hidden});
        } else {
            EXPECT_EQ(hidden_files(), std::set<std::string>{});
        }
    }
}

// Run in a process of its own: the volume's answer is asked for once.
TEST(fat_volume, moves_files_from_the_first)
{
    fat_volume = true;
    check_publishing(true);
    check_files_in_use();
    fat_volume = false;
}
