// The Windows temporary files on a real folder, with the system calls that
// decide the way a file is put in place (the volume's kind, the hard link,
// the move, the removal) wrapped at link time so that they answer as a FAT
// drive would or fail on request.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <windows.h>

#include "audio/io.h"
#include "cli/temporary_file.h"
#include "cli/temporary_name.h"

namespace fs = std::filesystem;

namespace {

bool fat_volume = false;       // the volume answers as FAT32 does: no hard links
bool refuse_links = false;     // a hard link is refused as a FAT drive refuses it
DWORD move_error = 0;          // nonzero: MoveFileExW fails so
DWORD delete_error = 0;        // nonzero: DeleteFileW fails so
int moves = 0;                 // MoveFileExW calls that went through

using volume_fn = BOOL(WINAPI*)(HANDLE, LPWSTR, DWORD, LPDWORD, LPDWORD, LPDWORD, LPWSTR, DWORD);
using move_fn = BOOL(WINAPI*)(LPCWSTR, LPCWSTR, DWORD);
using delete_fn = BOOL(WINAPI*)(LPCWSTR);
using proc_fn = FARPROC(WINAPI*)(HMODULE, LPCSTR);
using set_information_fn = LONG(WINAPI*)(HANDLE, void*, void*, ULONG, int);

}  // namespace

// The import slots of the real functions, and the ones the program is linked to instead.
extern "C" volume_fn __real___imp_GetVolumeInformationByHandleW;
extern "C" move_fn __real___imp_MoveFileExW;
extern "C" delete_fn __real___imp_DeleteFileW;
extern "C" proc_fn __real___imp_GetProcAddress;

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
    if (move_error) {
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

set_information_fn real_set_information;

LONG WINAPI set_information(HANDLE h, void* io, void* info, ULONG length, int what)
{
    const LONG status_not_supported = static_cast<LONG>(0xC00000BB);
    return refuse_links ? status_not_supported : real_set_information(h, io, info, length, what);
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
        EXPECT_EQ(moves - moves_before, moved ? 1 : 0);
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

}  // namespace

// The order matters: the first refused link turns the process to moved files.
TEST(linked_naming, puts_files_in_place_by_a_replacing_hard_link)
{
    check_publishing(false);
}

TEST(linked_naming, a_refused_link_writes_again_and_moves_from_then_on)
{
    scratch s;
    make_file("track.wav", "older");
    write_temporary("new audio");
    refuse_links = true;
    publish_result p = temporary_publish("track.wav");
    refuse_links = false;
    EXPECT_EQ(p.status, publish_link_refused);
    EXPECT_EQ(p.remove_error, 0);
    EXPECT_EQ(contents("track.wav"), "older");
    EXPECT_EQ(hidden_files(), std::set<std::string>{});
    // Written again, it is moved into place.
    write_temporary("new audio");
    int moves_before = moves;
    EXPECT_EQ(temporary_publish("track.wav").status, published);
    EXPECT_EQ(moves - moves_before, 1);
    EXPECT_EQ(contents("track.wav"), "new audio");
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
        {"the move fails", ERROR_SHARING_VIOLATION, 0, publish_rename_failed, EBUSY, 0},
        {"the move and the removal fail: said", ERROR_SHARING_VIOLATION, ERROR_ACCESS_DENIED,
         publish_rename_failed, EBUSY, EACCES},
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
    fat_volume = false;
}
