// The real file layer of this platform on real files: what is missing, what
// is not a file, and reads that meet the end of a file.
#include <gtest/gtest.h>

#include "scratch_dir.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/io.h"

namespace fs = std::filesystem;

namespace {

struct folder {
    fs::path here, dir;
};

folder enter_new_folder()
{
    folder f{fs::current_path(), make_scratch_dir("bgmrip-io-")};
    fs::current_path(f.dir);
    return f;
}

void leave(const folder& f)
{
    fs::current_path(f.here);
    fs::remove_all(f.dir);
}

TEST(io_open_read, tells_missing_from_unreadable)
{
    folder f = enter_new_folder();
    fs::create_directory("a folder");
    std::ofstream("a file").close();
    struct {
        const char* name;
        open_status status;
        io_error error;        // of the open, or of the size when it opened
    } cases[] = {
        {"missing", open_missing, ENOENT},
        {"a file/missing", open_missing, 0},  // the folder part is a file: ENOTDIR, or ENOENT on Windows
        {"a folder", open_ok, EISDIR},
        {"a file", open_ok, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open_status status;
        io_error err = 0;
        io_handle h = io_open_read(c.name, &status, &err);
        EXPECT_EQ(status, c.status);
        if (status == open_ok) {
            err = 0;
            EXPECT_EQ(io_file_size(h, &err), c.error == 0 ? 0 : -1);
            io_close(h, &err);
        }
        if (c.error != 0) {
            EXPECT_EQ(err, c.error);
        }
    }
    leave(f);
}

TEST(io_read_at, stops_short_where_the_file_ends)
{
    folder f = enter_new_folder();
    std::vector<unsigned char> content(1000);
    for (size_t i = 0; i < content.size(); i++)
        content[i] = static_cast<unsigned char>(i % 251);
    std::ofstream("archive", std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    open_status status;
    io_error err = 0;
    io_handle h = io_open_read("archive", &status, &err);
    ASSERT_EQ(status, open_ok);
    EXPECT_EQ(io_file_size(h, &err), 1000);
    struct {
        int64_t pos, n, got;
    } cases[] = {
        {0, 1000, 1000},
        {100, 400, 400},
        {900, 400, 100},   // meets the end: a short count, not an error
        {1000, 400, 0},    // at the end
        {5000, 400, 0},    // beyond it
        {int64_t{1} << 32, 4, 0},  // beyond 32 bits of offset
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pos);
        std::vector<unsigned char> buf(static_cast<size_t>(c.n), 0xee);
        err = 0;
        EXPECT_EQ(io_read_at(h, buf.data(), c.n, c.pos, &err), c.got);
        EXPECT_EQ(err, 0);
        for (int64_t i = 0; i < c.got; i++)
            ASSERT_EQ(buf[static_cast<size_t>(i)], content[static_cast<size_t>(c.pos + i)]);
    }
    EXPECT_TRUE(io_close(h, &err));
    leave(f);
}

}  // namespace
