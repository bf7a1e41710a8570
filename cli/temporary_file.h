// The file a track is written into before it takes the track's name, and the
// cleanup that removes it however the program ends. One twin per platform
// (temporary_file_posix.cpp, temporary_file_windows.cpp); one such file at a time.
#pragma once

#include "audio/io.h"

// Makes the endings that can be caught (signals, console events) remove the
// temporary file in progress before the program ends as they would.
void install_cleanup_handlers();

// Creates a new temporary file in the current folder, never reusing an
// existing one; no_handle, with *err, when none can be made.
io_handle temporary_create(io_error* err);

enum publish_status { published, publish_close_failed, publish_rename_failed };

// Gives the finished temporary file the permission bits of any older file of
// that name, closes it and puts it in place under name (UTF-8). On failure
// (with *err) the temporary file is gone and any older file is untouched.
publish_status temporary_publish(const char* name, io_error* err);

// Closes and removes the temporary file after a failure.
void temporary_discard();
