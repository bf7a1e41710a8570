// Scratch folders on Windows: a name from the process and a counter, taken
// only when CreateDirectoryW made the folder, which it never does for a
// name that exists.
#include "scratch_dir.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

std::filesystem::path make_scratch_dir(const char* prefix)
{
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100000; attempt++) {
        std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    (std::string(prefix) + std::to_string(GetCurrentProcessId()) + "-" +
                                     std::to_string(GetTickCount()) + "-" + std::to_string(counter++));
        if (CreateDirectoryW(dir.wstring().c_str(), nullptr))
            return dir;
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            std::fprintf(stderr, "cannot create %s\n", dir.string().c_str());
            std::abort();
        }
    }
    std::abort();
}
