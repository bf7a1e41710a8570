// What an archive is, on Windows: the type of the open handle says. A name
// alone does not, as NUL and CON name devices in every folder.
#include "cli/file_kind.h"

#include <windows.h>

bool neither_file_nor_disk(const char*, io_handle h)
{
    if (h == no_handle)
        return false;
    DWORD type = GetFileType(reinterpret_cast<HANDLE>(h));
    return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}
