// The file operations the programs need, with one twin per platform
// (io_posix.cpp, io_windows.cpp) chosen when they are built.
#pragma once

#include <cstdint>

// An open file: a descriptor on POSIX systems, a HANDLE on Windows.
using io_handle = intptr_t;
constexpr io_handle no_handle = -1;

// Why an operation failed, as an errno value (ENOSPC, EACCES, ...) on every
// platform, so that a message reads the same everywhere; 0 when no system
// error is known.
using io_error = int;

// The functions have C linkage so that a test can wrap them at link time
// (ld's --wrap) to make a chosen call fail.
extern "C" {

// How the C library words an error in the C locale, such as "No space left on device".
const char* io_error_text(io_error err);

enum open_status { open_ok, open_missing, open_failed };

// Opens an existing file, named in UTF-8, for reading only. open_missing when
// there is no file of that name; open_failed, with *err, when there is one that
// cannot be opened.
io_handle io_open_read(const char* name, open_status* status, io_error* err);

// Creates a file, named in UTF-8, for writing, replacing any file of that
// name; no_handle with *err when it cannot. For the tools, which write where
// they are told: the programs write through temporary files of their own.
io_handle io_create(const char* name, io_error* err);

// Bytes in a file open for reading, or -1 with *err when it cannot be read as
// a file at positions (EISDIR for a directory, ESPIPE for a pipe).
int64_t io_file_size(io_handle h, io_error* err);

// Reads up to n bytes at absolute position pos: the count read, short only
// where the file ends, or -1 with *err.
int64_t io_read_at(io_handle h, unsigned char* buf, int64_t n, int64_t pos, io_error* err);

// Writes all n bytes at the file's current position; false with *err when any
// of them could not be written.
bool io_write(io_handle h, const unsigned char* buf, int64_t n, io_error* err);

// Writes all n bytes at absolute position pos, leaving the position that
// io_write continues from unchanged on POSIX systems (on Windows it moves to
// the end of these bytes); false with *err when any could not be written.
bool io_write_at(io_handle h, const unsigned char* buf, int64_t n, int64_t pos, io_error* err);

// Asks the file system for the whole file's space at once, without changing
// its size. Only a hint: where it is refused, the writes find space as they go.
void io_reserve(io_handle h, int64_t bytes);

// Waits until the file's data is on the disk, so that a power cut after a
// name is given to it cannot leave the name on an empty or partial file;
// false with *err when it could not be written there. A file system that
// has no such wait (some network and FUSE ones) is not a failure.
bool io_sync(io_handle h, io_error* err);

// A step of the syncs made while a file grows: starts writing its data from
// byte `from` on to the disk, and waits until the data before it is there,
// leaving the metadata (the size) to io_sync at the end, which waits only
// for the rest. Where the system cannot start writing without waiting for
// all of it, the whole io_sync. False with *err as io_sync; an error
// reported here is reported once only, so it must fail the file.
bool io_sync_early(io_handle h, int64_t from, io_error* err);

// Closes a file; false with *err when the close reports an error (such as a
// delayed write failure on a network file system). The handle is gone either way.
bool io_close(io_handle h, io_error* err);

}  // extern "C"
