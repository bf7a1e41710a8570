// Scratch folders on POSIX systems: mkdtemp, which creates the folder itself.
#include "scratch_dir.h"

#include <stdlib.h>

#include <cstdio>
#include <string>

std::filesystem::path make_scratch_dir(const char* prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    return pattern;
}
