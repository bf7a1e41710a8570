// The few system calls that move audio between the archive and an output file.
// Kept in their own library so that a test can link a twin that fails on purpose.
#pragma once

#include <cstdint>

// Reads up to n bytes at absolute position pos; the count read, or -1 on error.
// A count below n means the archive ended or failed there.
int64_t io_read_at(int fd, unsigned char* buf, int64_t n, int64_t pos);

// Writes all n bytes; false when any of them could not be written.
bool io_write(int fd, const unsigned char* buf, int64_t n);

// Asks the file system for the whole file's space at once, without changing
// its size. Only a hint: where it is refused, the writes find space as they go.
void io_reserve(int fd, int64_t bytes);

// Closes an output file; false when the close reports an error (such as a
// delayed write failure on a network file system).
bool io_close(int fd);

// Size of an open archive in bytes, or -1 when it cannot be read as a file
// (a directory, or something that cannot seek).
int64_t io_archive_size(int fd);
