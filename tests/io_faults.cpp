// The audio I/O layer with faults on request, linked into the fault tests
// in place of the real one.
#include "tests/io_faults.h"

#include <unistd.h>

#include "audio/io.h"

static io_fault_plan plan;
static int reads, writes, closes;

void set_io_faults(const io_fault_plan& p)
{
    plan = p;
    reads = writes = closes = 0;
}

int64_t io_read_at(int fd, unsigned char* buf, int64_t n, int64_t pos)
{
    reads++;
    if (reads == plan.fail_read)
        return -1;
    int64_t want = reads == plan.short_read ? n - 1 : n;
    ssize_t r = pread(fd, buf, static_cast<size_t>(want), static_cast<off_t>(pos));
    return r;
}

bool io_write(int fd, const unsigned char* buf, int64_t n)
{
    writes++;
    if (writes == plan.fail_write)
        return false;
    return write(fd, buf, static_cast<size_t>(n)) == n;
}

void io_reserve(int, int64_t)
{
}

bool io_close(int fd)
{
    closes++;
    bool ok = close(fd) == 0;
    return ok && closes != plan.fail_close;
}

int64_t io_archive_size(int fd)
{
    off_t end = lseek(fd, 0, SEEK_END);
    return end < 0 ? -1 : end;
}
