// Paths on POSIX systems: the slash is the only separator.
#include "cli/paths.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

bool names_a_file(const char* word)
{
    // A bare "kosnd.dat" is therefore no file name here, but "./kosnd.dat" is.
    return std::strchr(word, '/') != nullptr;
}

size_t folder_length(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    // Counting the slash keeps the root apart from no folder: "/b.dat" gives 1, "b.dat" 0.
    return slash == nullptr ? 0 : static_cast<size_t>(slash - path) + 1;
}

bool enter_folder(const char* folder, io_error* err)
{
    if (chdir(folder) == 0)
        return true;
    *err = errno;
    return false;
}

bool current_folder(char* out, size_t size)
{
    // A path that does not fit in size fails rather than being cut short.
    return getcwd(out, size) != nullptr;
}

bool enter_music_folder(const char*, char*, size_t, io_error* err)
{
    *err = ENOTSUP;
    return false;
}
