// The WAV header, the fade curves and whole renders of small synthetic tracks.
#include <gtest/gtest.h>

#include "scratch_dir.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/fade_gain.h"
#include "audio/renderer.h"
#include "audio/wav/header.h"
#include "audio/wav/smpl.h"
#include "cli/temporary_file.h"

namespace fs = std::filesystem;

namespace {

using bytes = std::vector<unsigned char>;

TEST(wav_header, canonical_layout)
{
    // 0x01020304 bytes of data, so every field's byte order shows.
    const unsigned char expected[44] = {
        'R', 'I', 'F', 'F',
        0x28, 0x03, 0x02, 0x01,  // data size + 36
        'W', 'A', 'V', 'E',
        'f', 'm', 't', ' ',
        16, 0, 0, 0,             // format chunk length
        1, 0,                    // PCM
        2, 0,                    // channels
        0x44, 0xac, 0, 0,        // 44100 frames per second
        0x10, 0xb1, 0x02, 0,     // 176400 bytes per second
        4, 0,                    // bytes per frame
        16, 0,                   // bits per sample
        'd', 'a', 't', 'a',
        0x04, 0x03, 0x02, 0x01,  // data size
    };
    unsigned char header[44];
    write_wav_header(header, 0x01020304, 0);
    EXPECT_EQ(bytes(header, header + 44), bytes(expected, expected + 44));
    // Chunks after the audio count in the RIFF size only.
    write_wav_header(header, 0x01020304, 68);
    EXPECT_EQ(bytes(header + 4, header + 8), bytes({0x6c, 0x03, 0x02, 0x01}));
    EXPECT_EQ(bytes(header + 8, header + 44), bytes(expected + 8, expected + 44));
    // Past 2 GiB every size is still exact: the longest six-hour file, edition
    // C's track 8 with F30 and loop points, holds 3846524896 bytes of audio.
    write_wav_header(header, 3846524896, 68);
    EXPECT_EQ(bytes(header + 4, header + 8), bytes({0x48, 0x50, 0x45, 0xe5}));  // 3846525000
    EXPECT_EQ(bytes(header + 40, header + 44), bytes({0xe0, 0x4f, 0x45, 0xe5}));
}

TEST(smpl_chunk, one_forward_loop_for_ever)
{
    // A loop from frame 0x01020304 to frame 0x0a0b0c0d inclusive, so every
    // field's byte order shows.
    const track_entry e = {16, 4 * 0x01020304, 4 * 0x0a0b0c0e, 0, 0};
    const unsigned char expected[68] = {
        's', 'm', 'p', 'l',
        60, 0, 0, 0,             // bytes that follow
        0, 0, 0, 0,              // manufacturer
        0, 0, 0, 0,              // product
        0x93, 0x58, 0, 0,        // 22675 ns a frame
        60, 0, 0, 0,             // MIDI unity note
        0, 0, 0, 0,              // pitch fraction
        0, 0, 0, 0,              // SMPTE format
        0, 0, 0, 0,              // SMPTE offset
        1, 0, 0, 0,              // one loop
        0, 0, 0, 0,              // no sampler data
        0, 0, 0, 0,              // loop identifier
        0, 0, 0, 0,              // forward
        0x04, 0x03, 0x02, 0x01,  // first frame of the loop
        0x0d, 0x0c, 0x0b, 0x0a,  // last frame of the loop
        0, 0, 0, 0,              // fraction
        0, 0, 0, 0,              // play count: for ever
    };
    unsigned char chunk[68];
    write_smpl_chunk(chunk, e);
    EXPECT_EQ(bytes(chunk, chunk + 68), bytes(expected, expected + 68));
}

// The order of operations fixes the last bit of every gain, and so the odd
// sample: x = j / L once, the power has base 0.001, the mean adds 1 - x as one
// term, the cosine's product comes before its division. The values were
// computed once with Python 3.11's math module (x = j / L; math.pow(0.001, x), 1 - x,
// (math.pow(0.001, x) + (1.0 - x)) / 2.0, (math.cos(j * 3.1415926535 / L) + 1.0) / 2.0,
// printed with float.hex), at frames where each other order tried gives
// another double (for the power exp(x * log(0.001)) and pow(0.001, j * (1 / L));
// for the line (L - j) / L; for the mean (p + 1.0 - x) / 2; for the cosine
// j * (pi / L), x * pi and math.pi) and where mpmath at 200 bits puts the
// exact power and cosine within 0.4 of a last bit of the double, so that any
// libm rounds them the same.
struct gain_case {
    int32_t pattern, j, length;
    double gain;
};

const gain_case gain_cases[] = {
    {0, 8149, 44100, 0x1.1db9423c4e719p-2},      // 0.2790270184810751
    {0, 9798, 44100, 0x1.b95dd128e95f7p-3},      // 0.21551097303488095
    {0, 13872, 44100, 0x1.d25296f5249f2p-4},     // 0.11384829490479101
    {0, 197976, 1323000, 0x1.6c3aae50a43cep-2},  // 0.3556925999374102
    {0, 395951, 1323000, 0x1.031bcf3ddf591p-3},  // 0.12651788623399488
    {0, 554331, 1323000, 0x1.c55190780d20ap-5},  // 0.05533674446670396
    {1, 2426, 44100, 0x1.e3d58dcde42ecp-1},      // 0.9449886621315193
    {1, 2523, 44100, 0x1.e2b54145736d2p-1},      // 0.9427891156462584
    {1, 8149, 44100, 0x1.a163ea5be792ap-1},      // 0.8152154195011339
    {1, 174219, 1323000, 0x1.bc93cf16e8a7ap-1},  // 0.8683151927437642
    {1, 182138, 1323000, 0x1.b9834261fc306p-1},  // 0.8623295540438398
    {1, 190057, 1323000, 0x1.b672b5ad0fb92p-1},  // 0.8563439153439154
    {2, 292, 44100, 0x1.f2dc11cdd593cp-1},       // 0.9743352473986202
    {2, 486, 44100, 0x1.ea69ec6d29a76p-1},       // 0.9578393824820768
    {2, 971, 44100, 0x1.d63e467306874p-1},       // 0.9184438720142354
    {2, 1, 1323000, 0x1.ffff9bb870d6ap-1},       // 0.999997011437171
    {2, 15839, 1323000, 0x1.e89da37eb6d92p-1},   // 0.9543276874714357
    {2, 55434, 1323000, 0x1.b4efde3bd642cp-1},   // 0.8533925483744773
    {3, 11544, 44100, 0x1.ae3454a4f4f34p-1},     // 0.8402430011142088
    {3, 12611, 44100, 0x1.9f74dd3272ce0p-1},     // 0.8114384769518459
    {3, 12999, 44100, 0x1.99dc547f69320p-1},     // 0.8005091100245387
    {3, 261328, 1323000, 0x1.d0456e5ca49ffp-1},  // 0.9067797172631912
    {3, 364275, 1323000, 0x1.a60cf3b4f784fp-1},  // 0.8243175657660319
    {3, 403870, 1323000, 0x1.930654e25e63fp-1},  // 0.7871576811150546
};

TEST(fade_gain, bit_exact_order_of_operations)
{
    for (const gain_case& c : gain_cases) {
        SCOPED_TRACE("pattern " + std::to_string(c.pattern) + " j " + std::to_string(c.j) + " of " +
                     std::to_string(c.length));
        EXPECT_EQ(fade_gain(c.pattern, c.j, c.length), c.gain);
    }
}

TEST(fade_gain, fixed_points)
{
    const int32_t length = 5 * 44100;
    const int32_t half = length / 2;
    for (int32_t pattern = 0; pattern < 4; pattern++)
        EXPECT_EQ(fade_gain(pattern, 0, length), 1.0) << "pattern " << pattern;
    EXPECT_EQ(fade_gain(1, 88200, 176400), 0.5);
    EXPECT_DOUBLE_EQ(fade_gain(0, 88200, 176400), std::sqrt(0.001));
    // The ten-place pi leaves the cosine's midpoint about 2.2e-11 above 0.5.
    double mid = fade_gain(3, 88200, 176400) - 0.5;
    EXPECT_GT(mid, 2.1e-11);
    EXPECT_LT(mid, 2.3e-11);
    // The mean of sqrt(0.001) and 0.5, x being exactly 1/2 as L is even.
    EXPECT_DOUBLE_EQ(fade_gain(2, half, length), 0.2658113883008419);
    for (int32_t pattern = 0; pattern < 4; pattern++) {
        double previous = 1.0;
        for (int32_t j = 0; j < length; j += 997) {
            double g = fade_gain(pattern, j, length);
            EXPECT_GT(g, 0.0);
            EXPECT_LE(g, previous);
            previous = g;
        }
        EXPECT_GT(fade_gain(pattern, length - 1, length), 0.0);
    }
}

// A small archive: every frame's samples follow from its index, with full
// scale, 1 and -1 planted where the renders below look for them.
int16_t left_of(int64_t frame)
{
    return static_cast<int16_t>(frame * 7919 % 65536 - 32768);
}

int16_t right_of(int64_t frame)
{
    return static_cast<int16_t>(32767 - frame * 104729 % 65536);
}

struct fixture {
    fs::path dir;
    fs::path here;
    io_handle archive = no_handle;
    bytes content;
};

void put_frame(bytes& b, int64_t frame, int16_t l, int16_t r)
{
    unsigned char* p = b.data() + frame * 4;
    p[0] = static_cast<unsigned char>(l);
    p[1] = static_cast<unsigned char>(static_cast<uint16_t>(l) >> 8);
    p[2] = static_cast<unsigned char>(r);
    p[3] = static_cast<unsigned char>(static_cast<uint16_t>(r) >> 8);
}

bytes read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder of its own, made the current one, holding the archive.
fixture make_fixture(int64_t size, const std::vector<std::pair<int64_t, std::pair<int16_t, int16_t>>>& planted)
{
    fixture f;
    f.here = fs::current_path();
    f.dir = make_scratch_dir("bgmrip-render-");
    fs::current_path(f.dir);
    f.content.resize(static_cast<size_t>(size));
    for (int64_t i = 0; i < size / 4; i++)
        put_frame(f.content, i, left_of(i), right_of(i));
    for (const auto& p : planted)
        put_frame(f.content, p.first / 4, p.second.first, p.second.second);
    std::ofstream("archive", std::ios::binary)
        .write(reinterpret_cast<const char*>(f.content.data()), static_cast<std::streamsize>(f.content.size()));
    open_status opened;
    io_error err;
    f.archive = io_open_read("archive", &opened, &err);
    return f;
}

void drop_fixture(fixture& f)
{
    io_error err;
    io_close(f.archive, &err);
    fs::current_path(f.here);
    fs::remove_all(f.dir);
}

// Renders into a file, as the programs do, and returns the whole file.
bytes render(const fixture& f, const track_entry& e, const run_settings& s, render_status* status)
{
    io_error err = 0;
    io_handle out = temporary_create(&err);
    EXPECT_NE(out, no_handle);
    *status = render_track(f.archive, e, s, track_tags{"title", "album", 1, 1}, out).status;
    EXPECT_EQ(temporary_publish("out.wav").status, published);
    return read_file(f.dir / "out.wav");
}

int16_t sample_at(const bytes& b, size_t pos)
{
    return static_cast<int16_t>(static_cast<uint16_t>(b[pos] | (b[pos + 1] << 8)));
}

void put_le(bytes& b, uint32_t v, int n)
{
    for (int i = 0; i < n; i++)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void put_id(bytes& b, const char* id)
{
    b.insert(b.end(), id, id + 4);
}

// The canonical RIFF/WAVE header of 16-bit stereo PCM at 44100 Hz, laid out
// here field by field rather than taken from the renderer.
bytes wav_header_of(uint32_t data_bytes, uint32_t trailing_bytes)
{
    bytes h;
    put_id(h, "RIFF");
    put_le(h, 36 + data_bytes + trailing_bytes, 4);  // 4: bytes after this field
    put_id(h, "WAVE");
    put_id(h, "fmt ");
    put_le(h, 16, 4);          // 4: format chunk length
    put_le(h, 1, 2);           // 2: PCM
    put_le(h, 2, 2);           // 2: channels
    put_le(h, 44100, 4);       // 4: frames per second
    put_le(h, 176400, 4);      // 4: bytes per second
    put_le(h, 4, 2);           // 2: bytes per frame
    put_le(h, 16, 2);          // 2: bits per sample
    put_id(h, "data");
    put_le(h, data_bytes, 4);  // 4: data bytes
    return h;
}

// The smpl chunk of one forward loop played for ever, from frame first to
// frame last inclusive.
bytes smpl_chunk_of(uint32_t first, uint32_t last)
{
    bytes c;
    put_id(c, "smpl");
    put_le(c, 60, 4);     // 4: bytes after this field
    put_le(c, 0, 4);      // 4: manufacturer
    put_le(c, 0, 4);      // 4: product
    put_le(c, 22675, 4);  // 4: nanoseconds a frame
    put_le(c, 60, 4);     // 4: MIDI unity note
    put_le(c, 0, 4);      // 4: pitch fraction
    put_le(c, 0, 4);      // 4: SMPTE format
    put_le(c, 0, 4);      // 4: SMPTE offset
    put_le(c, 1, 4);      // 4: one loop
    put_le(c, 0, 4);      // 4: no sampler data
    put_le(c, 0, 4);      // 4: loop identifier
    put_le(c, 0, 4);      // 4: forward
    put_le(c, first, 4);  // 4: first frame of the loop
    put_le(c, last, 4);   // 4: last frame of the loop
    put_le(c, 0, 4);      // 4: fraction
    put_le(c, 0, 4);      // 4: play count: for ever
    return c;
}

// The curves as the manual defines them, worked in extended precision and by
// other routes than the renderer's: this says which gain belongs to which
// frame, to about 1e-15; the last bit of each gain is the business of the
// reference values above.
long double reference_gain(int32_t pattern, int32_t j, int32_t length)
{
    const long double x = static_cast<long double>(j) / length;
    const long double power = std::exp(-3.0L * x * std::log(10.0L));
    const long double line = (length - j) / static_cast<long double>(length);
    switch (pattern) {
    case 0:
        return power;
    case 1:
        return line;
    case 2:
        return power / 2 + line / 2;
    default:
        return (1 + std::cos(3.1415926535L * x)) / 2;
    }
}

// The file the settings ask for, built the plain way: concatenate what is
// played, scale the last |fade| seconds, put the header before it and any smpl
// chunk after it. A faded sample whose exact product lies within 1e-9 of a
// whole number, or on one (10 times a linear gain of 0.9), may truncate either
// way in double arithmetic; its position goes to loose.
bytes expected_file(const bytes& archive, const track_entry& e, const run_settings& s, std::vector<size_t>& loose)
{
    bytes data(archive.begin() + e.start, archive.begin() + e.end);
    for (int32_t p = 2; p <= s.repeat; p++)
        data.insert(data.end(), archive.begin() + e.loop, archive.begin() + e.end);
    int64_t fade_bytes = std::abs(s.fade) * 176400LL;
    for (int64_t i = 0, at = e.loop; s.fade < 0 && i < fade_bytes; i++) {
        data.push_back(archive[static_cast<size_t>(at)]);
        at = at + 1 == e.end ? e.loop : at + 1;
    }
    size_t begin = data.size() - static_cast<size_t>(fade_bytes);
    for (size_t pos = begin; s.fade != 0 && pos < data.size(); pos += 2) {
        int32_t j = static_cast<int32_t>((pos - begin) / 4);
        int16_t sample = sample_at(data, pos);
        long double exact = sample * reference_gain(s.pattern, j, std::abs(s.fade) * 44100);
        if (j > 0 && sample != 0 && std::fabs(exact - std::round(exact)) < 1e-9L)
            loose.push_back(44 + pos);
        int16_t v = static_cast<int16_t>(std::trunc(exact));
        data[pos] = static_cast<unsigned char>(v);
        data[pos + 1] = static_cast<unsigned char>(static_cast<uint16_t>(v) >> 8);
    }
    bytes file = wav_header_of(static_cast<uint32_t>(data.size()), s.loop_points ? 68 : 0);
    file.insert(file.end(), data.begin(), data.end());
    if (s.loop_points) {
        bytes chunk = smpl_chunk_of(static_cast<uint32_t>(e.intro / 4), static_cast<uint32_t>(e.total / 4 - 1));
        file.insert(file.end(), chunk.begin(), chunk.end());
    }
    return file;
}

uint32_t riff_size(const bytes& file)
{
    return file[4] | file[5] << 8 | file[6] << 16 | static_cast<uint32_t>(file[7]) << 24;
}

// Whether got is the expected file, where a loose sample may be off by one.
bool same_file(const bytes& got, bytes want, const std::vector<size_t>& loose)
{
    if (got.size() != want.size())
        return false;
    for (size_t pos : loose) {
        if (std::abs(sample_at(got, pos) - sample_at(want, pos)) <= 1) {
            want[pos] = got[pos];
            want[pos + 1] = got[pos + 1];
        }
    }
    return got == want;
}

track_entry entry(int32_t start, int32_t intro, int32_t total)
{
    return {start, intro, total, start + intro, start + total};
}

// A track of 3.25 s at byte 16 whose loop section is 1.75 s, so that no pass
// is a whole number of seconds; a second track follows it in the archive.
const int32_t second = 176400;
const track_entry short_track = entry(16, 3 * second / 2, 13 * second / 4);
const int32_t short_end = 16 + 13 * second / 4;

struct render_case {
    const char* what;
    run_settings s;
    int64_t data;  // bytes of audio: 573300 for the track, 308700 a further pass, 176400 a second appended
};

const render_case render_cases[] = {
    {"one pass, no fade", {1, 0, 0, 1, 1, false, false, 0, false}, 573300},
    {"three passes, no fade", {3, 0, 0, 1, 1, false, false, 0, false}, 1190700},
    {"fade inside the last pass, exponential", {2, 1, 0, 1, 1, false, false, 0, false}, 882000},
    {"fade inside the only pass, linear", {1, 1, 1, 1, 1, false, false, 0, false}, 573300},
    {"fade inside the last pass, mean", {3, 1, 2, 1, 1, false, false, 0, false}, 1190700},
    {"fade inside the last pass, cosine", {2, 1, 3, 1, 1, false, false, 0, false}, 882000},
    {"appended fade, exponential", {2, -1, 0, 1, 1, false, false, 0, false}, 1058400},
    {"appended fade, cosine", {1, -1, 3, 1, 1, false, false, 0, false}, 749700},
    {"fade longer than the loop, spanning two passes", {2, 2, 1, 1, 1, false, false, 0, false}, 882000},
    {"fade longer than the loop, spanning three passes", {4, 3, 2, 1, 1, false, false, 0, false}, 1499400},
    {"appended fade longer than the loop wraps, never reads on", {2, -3, 1, 1, 1, false, false, 0, false}, 1411200},
    {"appended fade of several wraps", {1, -5, 3, 1, 1, false, false, 0, false}, 1455300},
};

TEST(render_track, played_stream_table)
{
    fixture f = make_fixture(short_end + 2 * second, {});
    for (const render_case& c : render_cases) {
        SCOPED_TRACE(c.what);
        render_status status;
        bytes got = render(f, short_track, c.s, &status);
        EXPECT_EQ(status, render_ok);
        std::vector<size_t> loose;
        bytes want = expected_file(f.content, short_track, c.s, loose);
        ASSERT_EQ(static_cast<int64_t>(want.size()), 44 + c.data);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_TRUE(same_file(got, want, loose));
    }
    drop_fixture(f);
}

// Edition A's first track: 12542720 bytes, of which 11669376 are the loop
// section; an appended 30 seconds is 5292000 bytes, the smpl chunk 68.
TEST(render_track, data_and_file_sizes)
{
    const track_entry e = entry(16, 873344, 12542720);
    struct {
        run_settings s;
        int32_t data;
        int64_t file;
    } cases[] = {
        {{1, 0, 0, 1, 1, false, false, 0, false}, 12542720, 12542764},
        {{3, 0, 0, 1, 1, false, false, 0, false}, 35881472, 35881516},
        {{2, 30, 0, 1, 1, false, false, 0, false}, 24212096, 24212140},  // a fade inside keeps the length
        {{2, -30, 0, 1, 1, false, false, 0, false}, 29504096, 29504140},
        {{2, -30, 0, 1, 1, true, false, 0, false}, 29504096, 29504208},
        {{10, -30, 3, 1, 1, true, false, 0, false}, 122859104, 122859216},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.s.repeat) + " f" + std::to_string(c.s.fade) + (c.s.loop_points ? " loop" : ""));
        EXPECT_EQ(wav_data_size(e, c.s), c.data);
        EXPECT_EQ(wav_file_size(e, c.s), c.file);
    }
}

// A length sets each track's passes: the fewest, at least 1, whose intro and
// loop sections last at least that long. The short track's intro is 1.5 s
// and its loop 1.75 s, so 1.5 + 2 x 1.75 is exactly 5 s; edition C's track 3
// loops for 43.2 s after a 1.4 s intro (87.8 s with two loops), its track 14
// for 3 min 18 s after 2.3 s (398.7 s with two).
TEST(passes_of, the_fewest_that_reach_the_length)
{
    // A 1 s intro and a 1 s loop; the other a frame shorter in its intro.
    const track_entry whole = entry(16, second, 2 * second);
    const track_entry a_frame_short = entry(16, second - 4, 2 * second - 4);
    const track_entry c3 = entry(38879760, 243200, 7868416);
    const track_entry c14 = entry(299883792, 413952, 35376000);
    struct {
        const char* what;
        const track_entry& e;
        run_settings s;
        int32_t passes;
        int64_t data;
    } cases[] = {
        {"below the intro", short_track, {2, 0, 0, 1, 1, false, false, 1, false}, 1, 573300},
        {"inside the first pass", short_track, {2, 0, 0, 1, 1, false, false, 3, false}, 1, 573300},
        {"just past the first pass", short_track, {2, 0, 0, 1, 1, false, false, 4, false}, 2, 882000},
        {"exactly two passes long", short_track, {2, 0, 0, 1, 1, false, false, 5, false}, 2, 882000},
        {"a second more than two", short_track, {2, 0, 0, 1, 1, false, false, 6, false}, 3, 1190700},
        {"one pass exactly as long", whole, {2, 0, 0, 1, 1, false, false, 2, false}, 1, 352800},
        {"one pass a frame short", a_frame_short, {2, 0, 0, 1, 1, false, false, 2, false}, 2, 529196},
        {"two passes exactly as long", whole, {2, 0, 0, 1, 1, false, false, 3, false}, 2, 529200},
        {"two passes a frame short", a_frame_short, {2, 0, 0, 1, 1, false, false, 3, false}, 3, 705596},
        {"a fade inside changes nothing", short_track, {2, 1, 3, 1, 1, false, false, 6, false}, 3, 1190700},
        {"an appended fade follows the passes", short_track, {2, -2, 0, 1, 1, false, false, 6, false}, 3, 1543500},
        {"more than ten passes", short_track, {2, 0, 0, 1, 1, false, false, 21, false}, 12, 3969000},
        {"the repeat count without a length", short_track, {7, 0, 0, 1, 1, false, false, 0, false}, 7, 2425500},
        {"short loop, just below two", c3, {2, 0, 0, 1, 1, false, false, 87, false}, 2, 15493632},
        {"short loop, just above two", c3, {2, 0, 0, 1, 1, false, false, 88, false}, 3, 23118848},
        {"short loop, ten minutes", c3, {2, 0, 0, 1, 1, false, false, 600, false}, 14, 106996224},
        {"long loop, below the intro", c14, {2, 0, 0, 1, 1, false, false, 1, false}, 1, 35376000},
        {"long loop, just below two", c14, {2, 0, 0, 1, 1, false, false, 398, false}, 2, 70338048},
        {"long loop, just above two", c14, {2, 0, 0, 1, 1, false, false, 399, false}, 3, 105300096},
        {"long loop, ten minutes and F10", c14, {2, -10, 0, 1, 1, false, false, 600, false}, 4, 142026144},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(passes_of(c.e, c.s), c.passes);
        EXPECT_EQ(wav_data_size(c.e, c.s), c.data);
    }
}

// A split track's pieces are played once each, whatever the repeat count
// left in the settings: the short track's 1.5-second intro, then its
// 1.75-second loop section.
TEST(plan_piece, each_piece_plays_once)
{
    for (int32_t repeat : {2, 7}) {
        run_settings s = {repeat, 0, 0, 1, 1, false, false, 0, true};
        piece_plan intro = plan_piece(short_track, s, intro_piece);
        piece_plan loop = plan_piece(short_track, s, loop_piece);
        EXPECT_EQ(passes_of(intro.e, intro.s), 1);
        EXPECT_EQ(wav_data_size(intro.e, intro.s), 264600);
        EXPECT_EQ(passes_of(loop.e, loop.s), 1);
        EXPECT_EQ(wav_data_size(loop.e, loop.s), 308700);
    }
}

// The longest files a length can give are counted in 64 bits: edition A's
// track 1 past 2 GiB, and the longest six-hour file of any edition (edition
// C's track 8, 112 passes, with a 30-second fade after them and loop points).
TEST(passes_of, files_past_2_gib)
{
    const track_entry a1 = entry(16, 873344, 12542720);
    const track_entry c8 = entry(144764688, 1708032, 35989504);
    EXPECT_EQ(passes_of(a1, {2, 0, 0, 1, 1, false, false, 12600, false}), 191);
    EXPECT_EQ(wav_file_size(a1, {2, 0, 0, 1, 1, false, false, 12600, false}), 2229724204);
    EXPECT_EQ(passes_of(c8, {2, -30, 0, 1, 1, true, false, 21600, false}), 112);
    EXPECT_EQ(wav_file_size(c8, {2, -30, 0, 1, 1, true, false, 21600, false}), 3846525008);
}

TEST(render_track, appended_fade_on_the_archive_last_track_stays_inside)
{
    // The track ends where the archive ends: reading past end would fail.
    fixture f = make_fixture(short_end, {});
    render_status status;
    bytes got = render(f, short_track, {1, -4, 0, 1, 1, false, false, 0, false}, &status);
    EXPECT_EQ(status, render_ok);
    std::vector<size_t> loose;
    bytes want = expected_file(f.content, short_track, {1, -4, 0, 1, 1, false, false, 0, false}, loose);
    EXPECT_EQ(want.size(), 44u + 1278900u);
    EXPECT_TRUE(same_file(got, want, loose));
    drop_fixture(f);
}

// The values the curves must give at the ends of a fade, through a real render.
struct edge_case {
    int32_t pattern;
    int16_t last_left, last_right;  // from 32767 and -32768 at the last frame
};

const edge_case edge_cases[] = {
    {0, 32, -32},
    {1, 0, 0},
    {2, 16, -16},
    {3, 0, 0},
};

TEST(render_track, gains_at_the_ends_of_a_fade)
{
    const int32_t fade_start = short_end - second;  // fade 1 s, inside the last pass
    fixture f = make_fixture(short_end, {
        {fade_start, {-32768, 32767}},        // gain 1: unchanged
        {fade_start + 4, {1, -1}},            // gain just below 1: truncated to 0
        {fade_start + 8, {-1, 1}},
        {short_end - 4, {32767, -32768}},     // the last frame
    });
    for (const edge_case& c : edge_cases) {
        SCOPED_TRACE(c.pattern);
        render_status status;
        bytes got = render(f, short_track, {1, 1, c.pattern, 1, 1, false, false, 0, false}, &status);
        ASSERT_EQ(status, render_ok);
        size_t fade_at = got.size() - second;
        EXPECT_EQ(sample_at(got, fade_at), -32768);
        EXPECT_EQ(sample_at(got, fade_at + 2), 32767);
        for (size_t k = 4; k < 12; k += 2)
            EXPECT_EQ(sample_at(got, fade_at + k), 0);
        EXPECT_EQ(sample_at(got, got.size() - 4), c.last_left);
        EXPECT_EQ(sample_at(got, got.size() - 2), c.last_right);
    }
    drop_fixture(f);
}

// With loop points the file is the same header and audio, the RIFF size grown
// by the smpl chunk that follows the audio.
TEST(render_track, loop_points_follow_the_audio_unchanged)
{
    fixture f = make_fixture(short_end + 2 * second, {});
    const struct {
        run_settings s;
        int64_t data;
    } cases[] = {
        {{1, 0, 0, 1, 1, true, false, 0, false}, 573300},
        {{3, 1, 3, 1, 1, true, false, 0, false}, 1190700},   // a fade inside the last pass
        {{2, -5, 2, 1, 1, true, false, 0, false}, 1764000},  // an appended fade longer than the loop
    };
    // The loop of the short track: frame 264600 / 4 to frame 573300 / 4 - 1.
    const bytes loop_fields = {0x66, 0x02, 0x01, 0x00, 0xdc, 0x2f, 0x02, 0x00};  // 66150, 143324
    for (const auto& c : cases) {
        SCOPED_TRACE(c.s.fade);
        render_status status;
        bytes got = render(f, short_track, c.s, &status);
        EXPECT_EQ(status, render_ok);
        std::vector<size_t> loose;
        bytes want = expected_file(f.content, short_track, c.s, loose);
        ASSERT_EQ(static_cast<int64_t>(want.size()), 44 + c.data + 68);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_TRUE(same_file(got, want, loose));
        EXPECT_EQ(bytes(got.end() - 16, got.end() - 8), loop_fields);
        // The same settings without loop points: the same bytes but the RIFF
        // size, 68 smaller, and the chunk.
        run_settings plain = c.s;
        plain.loop_points = false;
        bytes without = render(f, short_track, plain, &status);
        EXPECT_EQ(status, render_ok);
        ASSERT_EQ(without.size() + 68, got.size());
        EXPECT_EQ(bytes(got.begin(), got.begin() + 4), bytes(without.begin(), without.begin() + 4));
        EXPECT_EQ(riff_size(got), riff_size(without) + 68);
        EXPECT_TRUE(std::equal(without.begin() + 8, without.end(), got.begin() + 8));
    }
    drop_fixture(f);
}

TEST(fade_reaches_first_loop, only_a_fade_that_begins_inside_it)
{
    // A loop section of exactly two seconds after a one-second intro.
    const track_entry e = entry(16, second, 3 * second);
    struct {
        int32_t repeat, fade;
        bool reaches;
    } cases[] = {
        {1, 0, false},
        {1, 1, true},    // the only pass is faded
        {1, -30, false}, // an appended fade follows the first loop
        {2, 2, false},   // begins exactly where the first loop ends
        {2, 3, true},
        {3, 4, false},
        {3, 5, true},
        {10, 30, true},  // 18 seconds of further loops cannot hold 30
        {10, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.repeat) + " f" + std::to_string(c.fade));
        EXPECT_EQ(fade_reaches_first_loop(e, {c.repeat, c.fade, 0, 1, 1, true, false, 0, false}), c.reaches);
    }
}

}  // namespace
