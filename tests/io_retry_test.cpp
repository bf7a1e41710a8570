// The real POSIX I/O layer with pread and write wrapped at link time (ld's
// --wrap), so that they return what the system may return: an interruption,
// a short count, nothing, an error.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "audio/io.h"

namespace {

// What the next calls do: a count cap (-1 for none), or a failure with errno.
struct step {
    ssize_t cap;
    int error;  // nonzero: fail with this errno instead
};

std::deque<step> script;

step next_step()
{
    if (script.empty())
        return {-1, 0};
    step s = script.front();
    script.pop_front();
    return s;
}

}  // namespace

extern "C" {

ssize_t __real_pread(int fd, void* buf, size_t count, off_t offset);
ssize_t __real_write(int fd, const void* buf, size_t count);

// Applies the next step to a call of count bytes: the count it may move, or
// -1 with errno set when it fails.
static ssize_t allowed(size_t count)
{
    step s = next_step();
    if (s.error != 0) {
        errno = s.error;
        return -1;
    }
    return s.cap >= 0 && static_cast<size_t>(s.cap) < count ? s.cap : static_cast<ssize_t>(count);
}

ssize_t __wrap_pread(int fd, void* buf, size_t count, off_t offset)
{
    ssize_t n = allowed(count);
    return n < 0 ? n : __real_pread(fd, buf, static_cast<size_t>(n), offset);
}

ssize_t __wrap_write(int fd, const void* buf, size_t count)
{
    ssize_t n = allowed(count);
    return n < 0 ? n : __real_write(fd, buf, static_cast<size_t>(n));
}

}  // extern "C"

namespace {

std::string temp_path(const char* what)
{
    return std::string("/tmp/bgmrip-io-") + what + "-" + std::to_string(getpid());
}

// 1000 bytes, each its position modulo 251, so a byte read from the wrong
// place shows.
std::vector<unsigned char> pattern_bytes()
{
    std::vector<unsigned char> b(1000);
    for (size_t i = 0; i < b.size(); i++)
        b[i] = static_cast<unsigned char>(i % 251);
    return b;
}

struct read_case {
    const char* what;
    std::vector<step> steps;
    int64_t pos, n;
    int64_t result;  // the count, or -1
    int error;
};

const read_case read_cases[] = {
    {"whole at once", {}, 100, 400, 400, 0},
    {"interrupted, then whole", {{0, EINTR}}, 100, 400, 400, 0},
    {"in three short pieces", {{10, 0}, {1, 0}, {200, 0}}, 100, 400, 400, 0},
    {"interrupted between pieces", {{10, 0}, {0, EINTR}, {0, EINTR}}, 100, 400, 400, 0},
    {"the file ends: a short count, no error", {}, 900, 400, 100, 0},
    {"the file ends after a short piece", {{30, 0}}, 900, 400, 100, 0},
    {"an error", {{0, EIO}}, 100, 400, -1, EIO},
    {"an error after a short piece", {{10, 0}, {0, EIO}}, 100, 400, -1, EIO},
};

TEST(io_read_at, retries_until_the_count_or_the_end)
{
    std::string path = temp_path("read");
    std::vector<unsigned char> content = pattern_bytes();
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    int fd = open(path.c_str(), O_RDONLY);
    for (const read_case& c : read_cases) {
        SCOPED_TRACE(c.what);
        script.assign(c.steps.begin(), c.steps.end());
        std::vector<unsigned char> buf(static_cast<size_t>(c.n), 0xee);
        io_error err = 0;
        int64_t got = io_read_at(fd, buf.data(), c.n, c.pos, &err);
        EXPECT_EQ(got, c.result);
        EXPECT_EQ(err, c.error);
        for (int64_t i = 0; i < got; i++)
            ASSERT_EQ(buf[static_cast<size_t>(i)], content[static_cast<size_t>(c.pos + i)]) << "byte " << i;
        EXPECT_TRUE(script.empty());
    }
    close(fd);
    unlink(path.c_str());
}

struct write_case {
    const char* what;
    std::vector<step> steps;
    bool ok;
    int error;
    size_t written;  // bytes in the file afterwards
};

const write_case write_cases[] = {
    {"whole at once", {}, true, 0, 1000},
    {"interrupted, then whole", {{0, EINTR}}, true, 0, 1000},
    {"in short pieces", {{1, 0}, {333, 0}, {0, EINTR}, {2, 0}}, true, 0, 1000},
    {"the disk fills after a piece", {{100, 0}, {0, ENOSPC}}, false, ENOSPC, 100},
    {"nothing written and no error", {{0, 0}}, false, ENOSPC, 0},
};

TEST(io_write, retries_until_every_byte_is_written)
{
    std::string path = temp_path("write");
    std::vector<unsigned char> content = pattern_bytes();
    for (const write_case& c : write_cases) {
        SCOPED_TRACE(c.what);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        script.assign(c.steps.begin(), c.steps.end());
        io_error err = 0;
        EXPECT_EQ(io_write(fd, content.data(), static_cast<int64_t>(content.size()), &err), c.ok);
        EXPECT_EQ(err, c.error);
        EXPECT_TRUE(script.empty());
        close(fd);
        FILE* f = std::fopen(path.c_str(), "rb");
        std::vector<unsigned char> back(2000);
        size_t n = std::fread(back.data(), 1, back.size(), f);
        std::fclose(f);
        ASSERT_EQ(n, c.written);
        back.resize(n);
        EXPECT_TRUE(std::equal(back.begin(), back.end(), content.begin()));
    }
    unlink(path.c_str());
}

}  // namespace
