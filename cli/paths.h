// Words of the command line that name a file, and the folders of such names.
// One twin per platform (paths_posix.cpp, paths_windows.cpp): what marks a
// path differs.
#pragma once

#include <cstddef>

#include "audio/io.h"

// Whether a command-line word names the archive file rather than setting a
// value: it holds a slash (on Windows also a backslash, or it starts with a
// drive letter and a colon).
bool names_a_file(const char* word);

// Bytes of path's folder part, its last separator included ("/media/game/"
// of "/media/game/kosnd.dat", "F:" of "F:kosnd.dat"); 0 when it has none.
size_t folder_length(const char* path);

// Makes folder (a folder part as folder_length gives it) the current one.
bool enter_folder(const char* folder, io_error* err);

// The current folder's absolute path, with no separator at its end but at a
// root; false when the system cannot tell it.
bool current_folder(char* out, size_t size);

// Makes the folder named album inside the user's Music folder the current
// one, creating both as needed, and gives its absolute path; false with *err
// when it cannot. Only Windows has such a folder to offer a program started
// from Explorer.
bool enter_music_folder(const char* album, char* out, size_t size, io_error* err);
