// The driver on a small edition of its own, with reads, writes and closes of
// the real I/O layer failing at chosen points: the message, the exit status
// and the folder after. Then a file's early syncs alone, failing while the
// file is written and after.
#include <gtest/gtest.h>

#include "scratch_dir.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "audio/early_sync.h"
#include "audio/io.h"
#include "audio/threads.h"
#include "cli/driver.h"
#include "tests/io_faults.h"

namespace fs = std::filesystem;

namespace {

// Three tracks of 2.5, 1.5 and 3 seconds, whose files take 3, 2 and 4 chunk
// writes after the header with the one pass the runs below ask for. The
// archive is noise, so that FLAC files are as large as the audio.
track_entry tiny_entries[3] = {
    {16, 176400, 441000, 0, 0},
    {441016, 88200, 264600, 0, 0},
    {705616, 176400, 529200, 0, 0},
};
const char tiny_names[3][13] = {"01 one.wav", "02 two.wav", "03 three.wav"};
const char* const tiny_utf8[3] = {"01 one.wav", "02 two.wav", "03 three.wav"};
edition_catalogue tiny = {"bgmrip-t", "tiny.dat", 3, 13, tiny_entries, &tiny_names[0][0], tiny_utf8,
                          "tiny"};
const uintmax_t tiny_extent = 705616 + 529200;

struct fault_case {
    const char* what;
    io_fault_plan plan;
    std::vector<const char*> args;
    const char* output;                 // everything printed
    std::set<std::string> files;        // the folder afterwards, archive and older file included
    uintmax_t track1_size;              // of "01 one.wav" when written
    bool track2_replaced;               // the older "02 two.wav" gave way to a new one
};

const fault_case fault_cases[] = {
    {"header write fails: the older file stays, the run stops",
     {fail_write, 1, ENOSPC}, {"1"},
     "track=1-3 , repeat=1 , fade=0 , fade pattern=0\nCreate 01 one.wav ...\n"
     "cannot write 01 one.wav: No space left on device\n",
     {"tiny.dat", "02 two.wav"}, 0, false},
    {"a chunk write of track 2 fails: track 1 is complete, track 3 never starts",
     {fail_write, 6, EFBIG}, {"1"},
     "track=1-3 , repeat=1 , fade=0 , fade pattern=0\nCreate 01 one.wav ...\nCreate 02 two.wav ...\n"
     "cannot write 02 two.wav: File too large\n",
     {"tiny.dat", "01 one.wav", "02 two.wav"}, 44 + 441000, false},
    // With loop points the smpl chunk would be the last write: it must not
    // follow a failed one and leave the file looking finished.
    {"a chunk write fails with loop points asked for: no chunk follows it",
     {fail_write, 3, ENOSPC}, {"1", "t1", "--loop-points"},
     "track=1-1 , repeat=1 , fade=0 , fade pattern=0\nwriting WAV files, loops marked\nCreate 01 one.wav ...\n"
     "cannot write 01 one.wav: No space left on device\n",
     {"tiny.dat", "02 two.wav"}, 0, false},
    // A FLAC file's head is written first and filled in last; a failure
    // of either write, or of the frames between, keeps the older file.
    {"FLAC: the frames cannot be written",
     {fail_write, 2, ENOSPC}, {"1", "t1", "--flac"},
     "track=1-1 , repeat=1 , fade=0 , fade pattern=0\nwriting FLAC files\nCreate 01 one.flac ...\n"
     "cannot write 01 one.flac: No space left on device\n",
     {"tiny.dat", "02 two.wav"}, 0, false},
    // A FLAC file is synced while its frames are still being written, once
    // 2 MiB of them have gone out (ten passes of the noise of track 1 are
    // about 2.8 MB): a failure there must fail the track as the last sync's
    // would, not be lost because a later sync succeeds.
    {"FLAC: a sync made while the frames are written fails",
     {fail_sync, 1, EIO}, {"10", "t1", "--flac"},
     "track=1-1 , repeat=10 , fade=0 , fade pattern=0\nwriting FLAC files\nCreate 01 one.flac ...\n"
     "cannot write 01 one.flac: Input/output error\n",
     {"tiny.dat", "02 two.wav"}, 0, false},
    {"FLAC: the head cannot be filled in",
     {fail_write_at, 1, EIO}, {"1", "t2", "--flac"},
     "track=2-2 , repeat=1 , fade=0 , fade pattern=0\nwriting FLAC files\nCreate 02 two.flac ...\n"
     "cannot write 02 two.flac: Input/output error\n",
     {"tiny.dat", "02 two.wav"}, 0, false},
    // An Ogg Vorbis file's header pages go out first, its last pages at
    // the end: a failure of either, or of the sync, keeps the older file.
    {"Ogg: the header pages cannot be written",
     {fail_write, 1, ENOSPC}, {"1", "t1", "--ogg"},
     "track=1-1 , repeat=1 , fade=0 , fade pattern=0\nwriting Ogg Vorbis files at quality 6\nCreate 01 one.ogg ...\n"
     "cannot write 01 one.ogg: No space left on device\n",
     {"tiny.dat", "02 two.wav"}, 0, false},
    {"Ogg: the last pages cannot be written",
     {fail_write, 2, ENOSPC}, {"1", "t2", "--ogg=0"},
     "track=2-2 , repeat=1 , fade=0 , fade pattern=0\nwriting Ogg Vorbis files at quality 0\nCreate 02 two.ogg ...\n"
     "cannot write 02 two.ogg: No space left on device\n",
     {"tiny.dat", "02 two.wav"}, 0, false},
    {"Ogg: the file cannot be made to reach the disk",
     {fail_sync, 1, EIO}, {"1", "t1", "--ogg=10.00"},
     "track=1-1 , repeat=1 , fade=0 , fade pattern=0\nwriting Ogg Vorbis files at quality 10\nCreate 01 one.ogg ...\n"
     "cannot write 01 one.ogg: Input/output error\n",
     {"tiny.dat", "02 two.wav"}, 0, false},
    // A WAV file is synced the same way: track 1 with a 30-second fade
    // appended is 5.7 MB, synced at 2 and 4 MiB and before it is named. The
    // last of the early syncs fails, which only the wait before the last
    // sync can see.
    {"a WAV file's last early sync fails",
     {fail_sync, 2, EIO}, {"1", "t1", "F30"},
     "track=1-1 , repeat=1 , fade=-30 , fade pattern=0\nCreate 01 one.wav ...\n"
     "cannot write 01 one.wav: Input/output error\n",
     {"tiny.dat", "02 two.wav"}, 0, false},
    // The sync comes before any name: the older file stays whole.
    {"the data of track 2 cannot be made to reach the disk",
     {fail_sync, 2, EIO}, {"1"},
     "track=1-3 , repeat=1 , fade=0 , fade pattern=0\nCreate 01 one.wav ...\nCreate 02 two.wav ...\n"
     "cannot write 02 two.wav: Input/output error\n",
     {"tiny.dat", "01 one.wav", "02 two.wav"}, 44 + 441000, false},
    // The close comes once the synced file has its name, which it keeps:
    // another run may have put its own file there since.
    {"close reports a delayed write error",
     {fail_close, 1, EIO}, {"1", "t1"},
     "track=1-1 , repeat=1 , fade=0 , fade pattern=0\nCreate 01 one.wav ...\n"
     "wrote 01 one.wav, but cannot close it: Input/output error\n",
     {"tiny.dat", "01 one.wav", "02 two.wav"}, 44 + 441000, false},
    {"a read fails mid-track",
     {fail_read, 2, EIO}, {"1", "t1"},
     "track=1-1 , repeat=1 , fade=0 , fade pattern=0\nCreate 01 one.wav ...\n"
     "cannot read tiny.dat: Input/output error\n",
     {"tiny.dat", "02 two.wav"}, 0, false},
    // Track 1 takes reads 1 to 4 (three for the pass, one for the appended
    // second); read 5 starts track 2 at 441016 and ends one byte short.
    {"a read comes back short: nothing stale is written",
     {short_read, 5, 0}, {"1", "F1"},
     "track=1-3 , repeat=1 , fade=-1 , fade pattern=0\nCreate 01 one.wav ...\nCreate 02 two.wav ...\n"
     "cannot read tiny.dat: it ends at byte 1234816\n",  // where the file ends, not where the read was
     {"tiny.dat", "01 one.wav", "02 two.wav"}, 44 + 441000 + 176400, false},
    // With FLAC on more than one processor a file is read twice, for its
    // frames and for its MD5, on two threads in either order: the byte
    // 1000 bytes into track 1 reads changed the second time.
    {"FLAC: the archive changes between a file's two reads",
     {changed_read, 2, 0, 1016}, {"1", "t1", "--flac"},
     "track=1-1 , repeat=1 , fade=0 , fade pattern=0\nwriting FLAC files\nCreate 01 one.flac ...\n"
     "cannot read tiny.dat: it changed while it was read\n",
     {"tiny.dat", "02 two.wav"}, 0, false},
    // Track 2's first chunk is read for its MD5, taken ahead into the
    // encoder while track 1 ends, and read in its own pass, which skips
    // what was taken: every read after the first sees the change.
    {"FLAC: the archive changes under the next file's first seconds",
     {changed_read, 2, 0, 442016}, {"1", "--flac"},
     "track=1-3 , repeat=1 , fade=0 , fade pattern=0\nwriting FLAC files\nCreate 01 one.flac ...\n"
     "Create 02 two.flac ...\n"
     "cannot read tiny.dat: it changed while it was read\n",
     {"tiny.dat", "01 one.flac", "02 two.wav"}, 0, false},
    {"the archive is there but cannot be opened",
     {fail_open, 1, EMFILE}, {"1"},
     "track=1-3 , repeat=1 , fade=0 , fade pattern=0\ncannot read tiny.dat: Too many open files\n",
     {"tiny.dat", "02 two.wav"}, 0, false},
    {"no fault: every file written",
     {no_fault, 0, 0}, {"1"},
     "track=1-3 , repeat=1 , fade=0 , fade pattern=0\nCreate 01 one.wav ...\nCreate 02 two.wav ...\n"
     "Create 03 three.wav ...\n",
     {"tiny.dat", "01 one.wav", "02 two.wav", "03 three.wav"}, 44 + 441000, true},
};

std::set<std::string> folder()
{
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator("."))
        names.insert(e.path().filename().string());
    return names;
}

// The size of a file, or 0 when there is none, so that a missing file fails
// its own row rather than the whole table.
uintmax_t size_of(const char* name)
{
    std::error_code ec;
    uintmax_t size = fs::file_size(name, ec);
    return ec ? 0 : size;
}

TEST(faults, each_failure_reports_stops_and_cleans_up)
{
    fs::path dir = make_scratch_dir("bgmrip-faults-");
    fs::path here = fs::current_path();
    fs::current_path(dir);
    {
        std::ofstream archive("tiny.dat", std::ios::binary);
        uint32_t state = 1;
        for (uintmax_t i = 0; i < tiny_extent; i++) {
            state = state * 1664525u + 1013904223u;
            archive.put(static_cast<char>(state >> 24));
        }
    }

    for (const fault_case& c : fault_cases) {
        SCOPED_TRACE(c.what);
        if (c.plan.kind == changed_read && usable_cpu_count() < 2) {
            std::printf("skipped \"%s\": on one processor each byte is read once\n", c.what);
            continue;
        }
        for (const char* name : {"01 one.wav", "03 three.wav", "01 one.flac"})
            std::remove(name);
        // An older file of track 2 that must survive any failed attempt at it.
        std::ofstream("02 two.wav", std::ios::binary) << "older";

        std::vector<char*> argv{const_cast<char*>("bgmrip-t")};
        for (const char* a : c.args)
            argv.push_back(const_cast<char*>(a));
        argv.push_back(nullptr);
        set_io_faults(c.plan);
        testing::internal::CaptureStdout();
        int status = run_program(tiny, static_cast<int>(argv.size()) - 1, argv.data());
        std::fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        set_io_faults({no_fault, 0, 0});

        EXPECT_EQ(out, c.output);
        EXPECT_EQ(status, c.track2_replaced ? 0 : 1);
        EXPECT_EQ(folder(), c.files);  // no temporary file is left
        if (c.track1_size != 0) {
            EXPECT_EQ(size_of("01 one.wav"), c.track1_size);
        }
        EXPECT_EQ(size_of("02 two.wav"), c.track2_replaced ? 44u + 264600 : 5u);
    }

    // While a file grows, its syncs keep up with it: the one asked for at
    // 2 MiB has begun before the writes reach 4 MiB, so well before the
    // last. Ten passes of track 1 and a 30-second fade are 8.1 MB of audio,
    // at least 4 MiB as FLAC.
    for (const char* format : {"--loop-points", "--flac"}) {
        SCOPED_TRACE(format);
        std::vector<char*> argv{const_cast<char*>("bgmrip-t"), const_cast<char*>("10"), const_cast<char*>("t1"),
                                const_cast<char*>("F30"), const_cast<char*>(format), nullptr};
        set_io_faults({no_fault, 0, 0});
        testing::internal::CaptureStdout();
        int status = run_program(tiny, static_cast<int>(argv.size()) - 1, argv.data());
        std::fflush(stdout);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 0);
        EXPECT_GE(io_syncs_made(), 3) << "two early syncs and the last";
        EXPECT_GE(io_writes_before_sync(1), 1);
        EXPECT_LT(io_writes_before_sync(1), io_writes_made() - 1);
    }
    fs::current_path(here);
    fs::remove_all(dir);
}

// A file written through the early syncs alone, in a folder of its own.
struct early_file {
    fs::path dir;
    io_handle out;
};

early_file begin_early_file()
{
    early_file f = {make_scratch_dir("bgmrip-early-"), no_handle};
    io_error err = 0;
    f.out = io_create((f.dir / "file").string().c_str(), &err);
    EXPECT_NE(f.out, no_handle) << io_error_text(err);
    early_sync_begin(f.out);
    return f;
}

void end_early_file(early_file* f)
{
    early_sync_end();
    set_io_faults({no_fault, 0, 0});
    io_error err = 0;
    io_close(f->out, &err);
    fs::remove_all(f->dir);
}

// The syncs are asked for at 2 and 4 MiB; the second is held until the last
// write has returned and only then fails, which only the wait before the
// file's last sync can see.
TEST(early_syncs, the_second_failing_after_the_last_write_still_fails_the_file)
{
    set_io_faults({fail_sync, 2, EIO});
    hold_sync(2);
    early_file f = begin_early_file();
    std::vector<unsigned char> chunk(early_sync_bytes / 2);
    io_error err = 0;
    for (int i = 0; i < 5; i++)
        EXPECT_TRUE(early_sync_write(f.out, chunk.data(), static_cast<int64_t>(chunk.size()), &err)) << "write " << i;
    release_held_sync();
    EXPECT_FALSE(early_sync_settled(&err));
    EXPECT_EQ(err, EIO);
    end_early_file(&f);
}

// Once the first sync, asked for at 2 MiB, is known to have failed, the next
// write reports it: the writer does not go on to where the next sync would be
// asked for.
TEST(early_syncs, after_the_first_fails_at_most_one_more_chunk_is_written)
{
    set_io_faults({fail_sync, 1, EIO});
    early_file f = begin_early_file();
    std::vector<unsigned char> chunk(early_sync_bytes / 4);
    io_error err = 0;
    for (int i = 0; i < 4; i++)
        EXPECT_TRUE(early_sync_write(f.out, chunk.data(), static_cast<int64_t>(chunk.size()), &err)) << "write " << i;
    EXPECT_FALSE(early_sync_settled(&err));
    int before = io_writes_made();
    err = 0;
    bool ok = true;
    for (int i = 0; i < 16 && ok; i++)
        ok = early_sync_write(f.out, chunk.data(), static_cast<int64_t>(chunk.size()), &err);
    EXPECT_FALSE(ok);
    EXPECT_EQ(err, EIO);
    EXPECT_LE(io_writes_made() - before, 1);
    end_early_file(&f);
}

}  // namespace
