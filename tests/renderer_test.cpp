// The WAV header, the fade curves and whole renders of small synthetic tracks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/renderer.h"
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
// sample: the cosine's product comes before its division, the power has base 0.001.
TEST(fade_gain, bit_exact_order_of_operations)
{
    const int32_t length = 30 * 44100;
    for (int32_t j = 0; j < length; j += 7) {
        double x = static_cast<double>(j) / length;
        EXPECT_EQ(fade_gain(0, j, length), std::pow(0.001, x));
        EXPECT_EQ(fade_gain(2, j, length), (std::pow(0.001, x) + (1.0 - x)) / 2.0);
        EXPECT_EQ(fade_gain(3, j, length), (std::cos((j * 3.1415926535) / length) + 1.0) / 2.0);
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
    EXPECT_DOUBLE_EQ(fade_gain(2, half, length),
                     (std::pow(0.001, static_cast<double>(half) / length) + 1.0 - static_cast<double>(half) / length) / 2);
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
    f.dir = fs::temp_directory_path() / ("bgmrip-render-" + std::to_string(std::rand()));
    fs::create_directory(f.dir);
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

// The file the settings ask for, built the plain way: concatenate what is
// played, then scale the last |fade| seconds.
bytes expected_file(const bytes& archive, const track_entry& e, const run_settings& s)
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
        double g = fade_gain(s.pattern, j, std::abs(s.fade) * 44100);
        int16_t v = static_cast<int16_t>(sample_at(data, pos) * g);
        data[pos] = static_cast<unsigned char>(v);
        data[pos + 1] = static_cast<unsigned char>(static_cast<uint16_t>(v) >> 8);
    }
    unsigned char header[44];
    write_wav_header(header, static_cast<int32_t>(data.size()), 0);
    data.insert(data.begin(), header, header + 44);
    return data;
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
};

const render_case render_cases[] = {
    {"one pass, no fade", {1, 0, 0, 1, 1, false, false}},
    {"three passes, no fade", {3, 0, 0, 1, 1, false, false}},
    {"fade inside the last pass, exponential", {2, 1, 0, 1, 1, false, false}},
    {"fade inside the only pass, linear", {1, 1, 1, 1, 1, false, false}},
    {"fade inside the last pass, mean", {3, 1, 2, 1, 1, false, false}},
    {"fade inside the last pass, cosine", {2, 1, 3, 1, 1, false, false}},
    {"appended fade, exponential", {2, -1, 0, 1, 1, false, false}},
    {"appended fade, cosine", {1, -1, 3, 1, 1, false, false}},
    {"fade longer than the loop, spanning two passes", {2, 2, 1, 1, 1, false, false}},
    {"fade longer than the loop, spanning three passes", {4, 3, 2, 1, 1, false, false}},
    {"appended fade longer than the loop wraps, never reads on", {2, -3, 1, 1, 1, false, false}},
    {"appended fade of several wraps", {1, -5, 3, 1, 1, false, false}},
};

TEST(render_track, played_stream_table)
{
    fixture f = make_fixture(short_end + 2 * second, {});
    for (const render_case& c : render_cases) {
        SCOPED_TRACE(c.what);
        render_status status;
        bytes got = render(f, short_track, c.s, &status);
        EXPECT_EQ(status, render_ok);
        bytes want = expected_file(f.content, short_track, c.s);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want);
        EXPECT_EQ(static_cast<int64_t>(got.size()), 44LL + wav_data_size(short_track, c.s));
    }
    drop_fixture(f);
}

TEST(render_track, data_sizes)
{
    const track_entry e = entry(16, 873344, 12542720);
    EXPECT_EQ(wav_data_size(e, {1, 0, 0, 1, 1, false, false}), 12542720);
    EXPECT_EQ(wav_data_size(e, {3, 0, 0, 1, 1, false, false}), 12542720 + 2 * (12542720 - 873344));
    EXPECT_EQ(wav_data_size(e, {2, 30, 0, 1, 1, false, false}), wav_data_size(e, {2, 0, 0, 1, 1, false, false}));
    EXPECT_EQ(wav_data_size(e, {2, -30, 0, 1, 1, false, false}), wav_data_size(e, {2, 0, 0, 1, 1, false, false}) + 30 * 176400);
}

TEST(render_track, appended_fade_on_the_archive_last_track_stays_inside)
{
    // The track ends where the archive ends: reading past end would fail.
    fixture f = make_fixture(short_end, {});
    render_status status;
    bytes got = render(f, short_track, {1, -4, 0, 1, 1, false, false}, &status);
    EXPECT_EQ(status, render_ok);
    EXPECT_TRUE(got == expected_file(f.content, short_track, {1, -4, 0, 1, 1, false, false}));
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
        bytes got = render(f, short_track, {1, 1, c.pattern, 1, 1, false, false}, &status);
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
    const run_settings cases[] = {
        {1, 0, 0, 1, 1, true, false},
        {3, 1, 3, 1, 1, true, false},   // a fade inside the last pass
        {2, -5, 2, 1, 1, true, false},  // an appended fade longer than the loop
    };
    for (const run_settings& s : cases) {
        SCOPED_TRACE(s.fade);
        render_status status;
        bytes got = render(f, short_track, s, &status);
        EXPECT_EQ(status, render_ok);
        run_settings plain = s;
        plain.loop_points = false;
        bytes want = expected_file(f.content, short_track, plain);
        uint32_t riff = static_cast<uint32_t>(want.size()) - 8 + 68;
        for (int i = 0; i < 4; i++)
            want[4 + i] = static_cast<unsigned char>(riff >> (8 * i));
        unsigned char chunk[68];
        write_smpl_chunk(chunk, short_track);
        want.insert(want.end(), chunk, chunk + 68);
        EXPECT_TRUE(got == want);
        EXPECT_EQ(static_cast<int64_t>(got.size()), wav_file_size(short_track, s));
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
        EXPECT_EQ(fade_reaches_first_loop(e, {c.repeat, c.fade, 0, 1, 1, true, false}), c.reaches);
    }
}

}  // namespace
