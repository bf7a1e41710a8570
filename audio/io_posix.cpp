// File operations on POSIX systems: one pread and, normally, one write per chunk.
#include "audio/io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

io_handle io_create(const char* name, io_error* err)
{
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        *err = errno;
        return no_handle;
    }
    return fd;
}

const char* io_error_text(io_error err)
{
    // The programs never set a locale, so this is the C locale's wording.
    return std::strerror(err);
}

io_handle io_open_read(const char* name, open_status* status, io_error* err)
{
    // Without O_NONBLOCK a named pipe would hang the open; regular files and
    // devices read the same either way, and a pipe then fails the size check.
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *err = errno;
        *status = errno == ENOENT || errno == ENOTDIR ? open_missing : open_failed;
        return no_handle;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    *status = open_ok;
    return fd;
}

int64_t io_file_size(io_handle h, io_error* err)
{
    struct stat st;
    if (fstat(static_cast<int>(h), &st) != 0) {
        *err = errno;
        return -1;
    }
    if (S_ISDIR(st.st_mode)) {
        *err = EISDIR;
        return -1;
    }
    if (S_ISREG(st.st_mode))
        return st.st_size;
    // A block device has no size in stat; its end is where a seek lands. A
    // pipe or a socket cannot seek at all.
    off_t end = lseek(static_cast<int>(h), 0, SEEK_END);
    if (end < 0) {
        *err = errno;
        return -1;
    }
    return end;
}

int64_t io_read_at(io_handle h, unsigned char* buf, int64_t n, int64_t pos, io_error* err)
{
    int64_t got = 0;
    while (got < n) {
        ssize_t r = pread(static_cast<int>(h), buf + got, static_cast<size_t>(n - got),
                          static_cast<off_t>(pos + got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            *err = errno;
            return -1;
        }
        if (r == 0)
            break;
        got += r;
    }
    return got;
}

// Writes all n bytes at pos, or at the file's position when pos is negative,
// going on after an interruption or a short count.
static bool write_all(int fd, const unsigned char* buf, int64_t n, int64_t pos, io_error* err)
{
    while (n > 0) {
        ssize_t w = pos < 0 ? write(fd, buf, static_cast<size_t>(n))
                            : pwrite(fd, buf, static_cast<size_t>(n), static_cast<off_t>(pos));
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0) {
            *err = errno;
            return false;
        }
        // Writing nothing without an error would loop for ever; a regular file
        // does it only when it cannot take more.
        if (w == 0) {
            *err = ENOSPC;
            return false;
        }
        buf += w;
        n -= w;
        if (pos >= 0)
            pos += w;
    }
    return true;
}

bool io_write(io_handle h, const unsigned char* buf, int64_t n, io_error* err)
{
    return write_all(static_cast<int>(h), buf, n, -1, err);
}

bool io_write_at(io_handle h, const unsigned char* buf, int64_t n, int64_t pos, io_error* err)
{
    return write_all(static_cast<int>(h), buf, n, pos, err);
}

void io_reserve(io_handle h, int64_t bytes)
{
    // Left alone, ext4 reserves space block by block as each write lands,
    // which costs more than copying the bytes. Only Linux can reserve
    // without changing the file's size.
#ifdef FALLOC_FL_KEEP_SIZE
    (void)fallocate(static_cast<int>(h), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes));
#else
    (void)h;
    (void)bytes;
#endif
}

bool io_sync(io_handle h, io_error* err)
{
    // The data alone: the size the file ends with is metadata fdatasync
    // writes too, and its times are not worth a second journal write.
    int r;
    do
        r = fdatasync(static_cast<int>(h));
    while (r != 0 && errno == EINTR);
    if (r == 0 || errno == EINVAL || errno == ENOTSUP || errno == ENOSYS)
        return true;
    *err = errno;
    return false;
}

bool io_sync_early(io_handle h, int64_t from, io_error* err)
{
#ifdef SYNC_FILE_RANGE_WRITE
    // Linux starts the writing of a range without waiting and waits for an
    // earlier one without a journal commit for the size each time, which
    // fdatasync would make. Its wait reports a writeback error of the
    // descriptor once, as fdatasync would have.
    int fd = static_cast<int>(h);
    int r;
    do
        r = sync_file_range(fd, static_cast<off_t>(from), 0, SYNC_FILE_RANGE_WRITE);
    while (r != 0 && errno == EINTR);
    while (r == 0 && from > 0 &&
           (r = sync_file_range(fd, 0, static_cast<off_t>(from),
                                SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER)) != 0 &&
           errno == EINTR)
        r = 0;
    if (r == 0)
        return true;
    // Refused where the file system or the file cannot say (ESPIPE for a
    // pipe, EINVAL or ENOSYS elsewhere): the whole sync instead.
    if (errno != EINVAL && errno != ENOSYS && errno != ESPIPE && errno != ENOTSUP) {
        *err = errno;
        return false;
    }
#else
    (void)from;
#endif
    return io_sync(h, err);
}

bool io_close(io_handle h, io_error* err)
{
    // On Linux the descriptor is gone even when close reports EINTR; never retry.
    if (close(static_cast<int>(h)) == 0)
        return true;
    *err = errno;
    return false;
}
