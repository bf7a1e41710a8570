// Which failures of the temporary file's creation on Windows are the
// folder's, with CreateFileW wrapped at link time so that it answers as a
// protected folder, a disc or a full drive would.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>
#include <windows.h>

#include "audio/io.h"
#include "cli/temporary_file.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

using create_fn = HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);

std::vector<DWORD> refusals;  // the errors of the next calls, in turn; then the real call
std::vector<std::wstring> names;  // every name asked for

}  // namespace

extern "C" create_fn __real___imp_CreateFileW;

namespace {

HANDLE WINAPI create_file(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD how,
                          DWORD flags, HANDLE model)
{
    names.push_back(name);
    if (!refusals.empty()) {
        DWORD e = refusals.front();
        refusals.erase(refusals.begin());
        SetLastError(e);
        return INVALID_HANDLE_VALUE;
    }
    return __real___imp_CreateFileW(name, access, share, security, how, flags, model);
}

}  // namespace

extern "C" {
create_fn __wrap___imp_CreateFileW = create_file;
}

TEST(temporary_create, a_folder_refusal_is_told_from_one_file_failing)
{
    struct row {
        const char* what;
        std::vector<DWORD> refusals;
        bool made;
        io_error error;       // when not made
        bool folder_refused;  // when not made
        size_t attempts;      // names tried before the outcome
    };
    const row rows[] = {
        {"no permission to write into the folder", {ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED}, false, EACCES,
         true, 2},
        {"a write-protected medium", {ERROR_WRITE_PROTECT}, false, EROFS, true, 1},
        {"a drive without its disc", {ERROR_NOT_READY}, false, EIO, true, 1},
        // A file still being deleted, held open by another program, refuses its name alone.
        {"a name whose older file is still being deleted", {ERROR_ACCESS_DENIED}, true, 0, false, 2},
        {"a full drive", {ERROR_DISK_FULL}, false, ENOSPC, false, 1},
        {"a folder that is gone", {ERROR_PATH_NOT_FOUND}, false, ENOENT, false, 1},
        {"every name taken", std::vector<DWORD>(1000, ERROR_FILE_EXISTS), false, EEXIST, false, 1000},
    };
    fs::path before = fs::current_path();
    fs::path dir = make_scratch_dir("bgmrip-create-");
    fs::current_path(dir);
    for (const row& r : rows) {
        refusals = r.refusals;
        names.clear();
        io_error err = 0;
        bool folder_refused = !r.folder_refused;
        io_handle h = temporary_create(&err, &folder_refused);
        EXPECT_EQ(h != no_handle, r.made) << r.what;
        EXPECT_GE(names.size(), r.attempts) << r.what;
        if (h != no_handle) {
            EXPECT_EQ(temporary_discard(), 0) << r.what;
        } else {
            EXPECT_EQ(names.size(), r.attempts) << r.what;
            EXPECT_EQ(err, r.error) << r.what << ": " << io_error_text(err);
            EXPECT_EQ(folder_refused, r.folder_refused) << r.what;
        }
        // Every attempt asks for a new name.
        for (size_t i = 1; i < r.attempts && i < names.size(); i++)
            EXPECT_NE(names[i], names[i - 1]) << r.what;
    }
    refusals.clear();
    fs::current_path(before);
    fs::remove_all(dir);
}
