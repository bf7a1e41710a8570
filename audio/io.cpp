// The real system calls behind io.h: one pread and, normally, one write per chunk.
#include "audio/io.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int64_t io_read_at(int fd, unsigned char* buf, int64_t n, int64_t pos)
{
    int64_t got = 0;
    while (got < n) {
        ssize_t r = pread(fd, buf + got, static_cast<size_t>(n - got), static_cast<off_t>(pos + got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        got += r;
    }
    return got;
}

bool io_write(int fd, const unsigned char* buf, int64_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, buf, static_cast<size_t>(n));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        buf += w;
        n -= w;
    }
    return true;
}

void io_reserve(int fd, int64_t bytes)
{
    // Left alone, ext4 reserves space block by block as each write lands,
    // which costs more than copying the bytes.
#ifdef FALLOC_FL_KEEP_SIZE
    (void)fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes));
#else
    (void)fd;
    (void)bytes;
#endif
}

bool io_close(int fd)
{
    // On Linux the descriptor is gone even when close reports EINTR; never retry.
    return close(fd) == 0;
}

int64_t io_archive_size(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))
        return -1;
    if (S_ISREG(st.st_mode))
        return st.st_size;
    // A block device has no size in stat; its end is where a seek lands.
    off_t end = lseek(fd, 0, SEEK_END);
    return end < 0 ? -1 : end;
}
