// What an archive is, on POSIX systems: its mode says.
#include "cli/file_kind.h"

#include <sys/stat.h>

bool neither_file_nor_disk(const char* path, io_handle h)
{
    struct stat st;
    // The path is followed: a link to a device is a device.
    if ((h != no_handle ? fstat(static_cast<int>(h), &st) : stat(path, &st)) != 0)
        return false;
    return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}
