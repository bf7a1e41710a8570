// The driver on a small edition of its own, with reads, writes and closes
// failing at chosen points: the message, the exit status and the folder after.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli/driver.h"
#include "tests/io_faults.h"

namespace {

// Three tracks of 2.5, 1.5 and 3 seconds, whose files take 3, 2 and 4 chunk
// writes after the header with the one pass the runs below ask for.
track_entry tiny_entries[3] = {
    {16, 176400, 441000, 0, 0},
    {441016, 88200, 264600, 0, 0},
    {705616, 176400, 529200, 0, 0},
};
const char tiny_names[3][13] = {"01 one.wav", "02 two.wav", "03 three.wav"};
const char* const tiny_utf8[3] = {"01 one.wav", "02 two.wav", "03 three.wav"};
edition_catalogue tiny = {"bgmrip-t", "tiny.dat", 3, 13, tiny_entries, &tiny_names[0][0], tiny_utf8};
const int64_t tiny_extent = 705616 + 529200;

struct fault_case {
    const char* what;
    io_fault_plan plan;
    std::vector<const char*> args;
    const char* output;                 // everything printed
    std::set<std::string> files;        // the folder afterwards, archive and older file included
    off_t track1_size;                  // of "01 one.wav" when written
    bool track2_replaced;               // the older "02 two.wav" gave way to a new one
};

const fault_case fault_cases[] = {
    {"header write fails: the older file stays, the run stops",
     {0, 0, 1, 0}, {"1"},
     "track=1-3 , repeat=1 , fade=0 , fade pattern=0\nCreate 01 one.wav ...\ncannot write 01 one.wav\n",
     {"tiny.dat", "02 two.wav"}, 0, false},
    {"a chunk write of track 2 fails: track 1 is complete, track 3 never starts",
     {0, 0, 6, 0}, {"1"},
     "track=1-3 , repeat=1 , fade=0 , fade pattern=0\nCreate 01 one.wav ...\nCreate 02 two.wav ...\n"
     "cannot write 02 two.wav\n",
     {"tiny.dat", "01 one.wav", "02 two.wav"}, 44 + 441000, false},
    {"close reports a delayed write error",
     {0, 0, 0, 1}, {"1", "t1"},
     "track=1-1 , repeat=1 , fade=0 , fade pattern=0\nCreate 01 one.wav ...\ncannot write 01 one.wav\n",
     {"tiny.dat", "02 two.wav"}, 0, false},
    {"a read fails mid-track",
     {2, 0, 0, 0}, {"1", "t1"},
     "track=1-1 , repeat=1 , fade=0 , fade pattern=0\nCreate 01 one.wav ...\ncannot read tiny.dat\n",
     {"tiny.dat", "02 two.wav"}, 0, false},
    {"a read comes back short: nothing stale is written",
     {0, 5, 0, 0}, {"1", "F1"},
     "track=1-3 , repeat=1 , fade=-1 , fade pattern=0\nCreate 01 one.wav ...\nCreate 02 two.wav ...\n"
     "cannot read tiny.dat\n",
     {"tiny.dat", "01 one.wav", "02 two.wav"}, 44 + 441000 + 176400, false},
    {"no fault: every file written",
     {0, 0, 0, 0}, {"1"},
     "track=1-3 , repeat=1 , fade=0 , fade pattern=0\nCreate 01 one.wav ...\nCreate 02 two.wav ...\n"
     "Create 03 three.wav ...\n",
     {"tiny.dat", "01 one.wav", "02 two.wav", "03 three.wav"}, 44 + 441000, true},
};

std::set<std::string> folder(const std::string& dir)
{
    std::set<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
            names.insert(e->d_name);
    closedir(d);
    return names;
}

off_t size_of(const char* path)
{
    FILE* f = std::fopen(path, "rb");
    std::fseek(f, 0, SEEK_END);
    off_t size = std::ftell(f);
    std::fclose(f);
    return size;
}

TEST(faults, each_failure_reports_stops_and_cleans_up)
{
    char tmpl[] = "/tmp/bgmrip-faults-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    int fd = open("tiny.dat", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(ftruncate(fd, tiny_extent), 0);
    close(fd);

    for (const fault_case& c : fault_cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : {"01 one.wav", "03 three.wav"})
            std::remove(name);
        // An older file of track 2 that must survive any failed attempt at it.
        FILE* older = std::fopen("02 two.wav", "wb");
        std::fputs("older", older);
        std::fclose(older);

        std::vector<char*> argv{const_cast<char*>("bgmrip-t")};
        for (const char* a : c.args)
            argv.push_back(const_cast<char*>(a));
        argv.push_back(nullptr);
        set_io_faults(c.plan);
        testing::internal::CaptureStdout();
        int status = run_program(tiny, static_cast<int>(argv.size()) - 1, argv.data());
        std::fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        set_io_faults({0, 0, 0, 0});

        EXPECT_EQ(out, c.output);
        EXPECT_EQ(status, c.track2_replaced ? 0 : 1);
        EXPECT_EQ(folder("."), c.files);  // no temporary file is left
        if (c.track1_size != 0) {
            EXPECT_EQ(size_of("01 one.wav"), c.track1_size);
        }
        EXPECT_EQ(size_of("02 two.wav"), c.track2_replaced ? 44 + 264600 : 5);
    }
    ASSERT_EQ(chdir(here), 0);
    std::system(("rm -rf " + dir).c_str());
}

}  // namespace
