// Whether an archive is something that can be read at positions at all, told
// before its size is asked for. One twin per platform (file_kind_posix.cpp,
// file_kind_windows.cpp): what a device or a pipe is differs.
#pragma once

#include "audio/io.h"

// Whether path, or the file open as h when h is not no_handle, is neither
// a file nor a disk: a character device, a pipe or a socket, whose reads have
// no positions, so that its size says nothing. A directory is not one of
// them (it has its own message); false where it cannot be told.
bool neither_file_nor_disk(const char* path, io_handle h);
