// The loudness measure against the standard's own numbers: the K-weighting
// against its published 48 kHz biquads, a 997 Hz tone's reading, the two
// gates, and the ReplayGain texts with their rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "audio/loudness.h"

namespace {

using bytes = std::vector<unsigned char>;

constexpr double pi = 3.14159265358979323846;

// The frames of a tone of f Hz, its amplitude at full scale 1, in the left
// and right channels as asked, rounded to 16 bits; appended to pcm.
void add_tone(bytes& pcm, double f, double amplitude, double seconds, bool left = true, bool right = true,
              int64_t first = 0)
{
    int64_t frames = static_cast<int64_t>(seconds * 44100);
    for (int64_t i = 0; i < frames; i++) {
        double v = amplitude * 32768.0 * std::sin(2.0 * pi * f * static_cast<double>(first + i) / 44100.0);
        long s = std::lround(v);
        s = s > 32767 ? 32767 : s < -32768 ? -32768 : s;
        for (bool on : {left, right}) {
            uint16_t u = static_cast<uint16_t>(on ? s : 0);
            pcm.push_back(static_cast<unsigned char>(u & 0xff));
            pcm.push_back(static_cast<unsigned char>(u >> 8));
        }
    }
}

struct measured {
    double energy;  // gated, 0 for none
    int32_t peak;
};

// The stream measured, handed over in pieces of `piece` bytes (whole frames).
measured measure(const bytes& pcm, int32_t piece = 176400)
{
    auto h = std::make_unique<loudness_histogram>();
    loudness_meter m;
    loudness_begin(&m, h.get());
    for (size_t at = 0; at < pcm.size(); at += static_cast<size_t>(piece)) {
        size_t n = pcm.size() - at < static_cast<size_t>(piece) ? pcm.size() - at : static_cast<size_t>(piece);
        loudness_add(&m, pcm.data() + at, static_cast<int32_t>(n));
    }
    return {loudness_gated_energy(*h), m.peak};
}

// The standard's K-weighting at 48 kHz (ITU-R BS.1770-4, Tables 1 and 2):
// its power gain at f Hz.
double standard_power_gain(double f)
{
    std::complex<double> z = std::polar(1.0, -2.0 * pi * f / 48000.0);
    auto stage = [&](double b0, double b1, double b2, double a1, double a2) {
        return (b0 + b1 * z + b2 * z * z) / (1.0 + a1 * z + a2 * z * z);
    };
    std::complex<double> h = stage(1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241,
                                   0.73248077421585) *
                             stage(1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621);
    return std::norm(h);
}

TEST(loudness, k_weighting_within_a_hundredth_of_a_db_of_the_standards)
{
    // Each tone is played for two seconds so that the filters settle,
    // and then measured alone, over blocks that each hold whole periods or
    // hundreds of them: its energy is the filters' power gain times that
    // of the tone, a^2 / 2 in each channel.
    const double amplitude = 0.5;
    for (double f : {20.0, 50.0, 100.0, 500.0, 997.0, 2000.0, 5000.0, 10000.0, 15000.0, 20000.0}) {
        bytes settle, tone;
        add_tone(settle, f, amplitude, 2.0);
        add_tone(tone, f, amplitude, 4.0, true, true, 2 * 44100);
        auto h = std::make_unique<loudness_histogram>();
        loudness_meter m;
        loudness_begin(&m, h.get());
        loudness_add(&m, settle.data(), static_cast<int32_t>(settle.size()));
        // The blocks of the settling seconds are dropped; the filters keep
        // their history.
        *h = {};
        loudness_add(&m, tone.data(), static_cast<int32_t>(tone.size()));
        double expected = standard_power_gain(f) * amplitude * amplitude;
        EXPECT_NEAR(10.0 * std::log10(loudness_gated_energy(*h) / expected), 0.0, 0.01) << f << " Hz";
    }
}

TEST(loudness, a_997_hz_tone_at_a_tenth_of_full_scale)
{
    // The standard's calibration: -20 LUFS in both channels; in one, half
    // the energy, 3.01 dB less.
    bytes both, left;
    add_tone(both, 997.0, 0.1, 20.0);
    add_tone(left, 997.0, 0.1, 20.0, true, false);
    EXPECT_NEAR(loudness_lufs(measure(both).energy), -20.00, 0.01);
    EXPECT_NEAR(loudness_lufs(measure(left).energy), -23.01, 0.01);
}

TEST(loudness, the_gates)
{
    // Tones of 997 Hz, whose loudness at amplitude a is 20 log10(a / 0.1)
    // - 20 LUFS.
    struct gate_case {
        const char* what;
        std::vector<std::pair<double, double>> parts;  // amplitude, seconds
        double lufs;                                   // expected; 0: no block kept (no gain)
        double within = 0.01;
    };
    // Over a step between two tones, three blocks hold a quarter, half and
    // three quarters of each: 40 s of one tone and then 40 s of another
    // give 397 blocks of each and three that mix them.
    const double q = 0.01;  // the energy of a tone 20 dB down
    const gate_case cases[] = {
        // 40 s at -20 LUFS, then 40 s at -40: the relative gate (10 LU
        // below the -23 of all the blocks) drops every quiet block, not the
        // mixed ones. Without it the quiet half would halve the energy.
        {"a burst, then quiet", {{0.1, 40.0}, {0.01, 40.0}}, -20.0 + 10.0 * std::log10((397 + 1.5 + 1.5 * q) / 400)},
        {"quiet, then a burst", {{0.01, 40.0}, {0.1, 40.0}}, -20.0 + 10.0 * std::log10((397 + 1.5 + 1.5 * q) / 400)},
        // 9 dB below, inside the relative gate: every block counts, and
        // the mixed ones make up for each other.
        {"a burst, then 9 dB less", {{0.1, 40.0}, {0.0355, 40.0}},
         -20.0 + 10.0 * std::log10((1 + 0.0355 * 0.0355 / 0.01) / 2)},
        // Just below the absolute gate, -71 LUFS: no block is kept. Just
        // above it, -69 LUFS, measured as it is, but for the rounding of a
        // tone of 12 steps of 16 bits.
        {"-71 LUFS", {{0.1 * std::pow(10.0, -51.0 / 20.0), 10.0}}, 0.0},
        {"-69 LUFS", {{0.1 * std::pow(10.0, -49.0 / 20.0), 10.0}}, -69.0, 0.1},
        // Digital silence is under the absolute gate: a burst's 97 blocks
        // and the six that reach into it count, with their 3 blocks' worth.
        {"silence around a burst", {{0.0, 10.0}, {0.1, 10.0}, {0.0, 10.0}}, -20.0 + 10.0 * std::log10(100.0 / 103)},
        {"silence", {{0.0, 10.0}}, 0.0},
        // Shorter than a block: nothing to measure.
        {"399 ms of a tone", {{0.1, 0.399}}, 0.0},
    };
    for (const gate_case& c : cases) {
        bytes pcm;
        int64_t at = 0;
        for (const auto& [a, s] : c.parts) {
            add_tone(pcm, 997.0, a, s, true, true, at);
            at += static_cast<int64_t>(s * 44100);
        }
        double e = measure(pcm).energy;
        if (c.lufs == 0.0)
            EXPECT_EQ(e, 0.0) << c.what;
        else
            EXPECT_NEAR(loudness_lufs(e), c.lufs, c.within) << c.what;
    }
}

TEST(loudness, the_same_however_the_stream_is_split)
{
    bytes pcm;
    add_tone(pcm, 440.0, 0.3, 3.0);
    add_tone(pcm, 3000.0, 0.05, 3.3, true, false);
    measured whole = measure(pcm, static_cast<int32_t>(pcm.size()));
    for (int32_t piece : {4, 4 * 4410, 4 * 4409, 4 * 17641, 176400}) {
        measured m = measure(pcm, piece);
        EXPECT_EQ(m.energy, whole.energy) << piece;
        EXPECT_EQ(m.peak, whole.peak) << piece;
    }
}

TEST(loudness, the_sample_peak)
{
    // The largest absolute sample of either channel, -32768 reading 32768.
    struct peak_case {
        std::vector<int16_t> samples;  // left, right, ...
        int32_t peak;
    };
    const peak_case cases[] = {
        {{0, 0, 0, 0}, 0},
        {{3, -7, 5, 2}, 7},
        {{-32768, 0}, 32768},
        {{32767, -32767}, 32767},
        {{0, 1, 0, -2}, 2},
    };
    for (const peak_case& c : cases) {
        bytes pcm;
        for (int16_t s : c.samples) {
            pcm.push_back(static_cast<unsigned char>(static_cast<uint16_t>(s) & 0xff));
            pcm.push_back(static_cast<unsigned char>(static_cast<uint16_t>(s) >> 8));
        }
        EXPECT_EQ(measure(pcm).peak, c.peak);
    }
}

TEST(replaygain, gain_texts)
{
    // -18 LUFS less the loudness, two decimals, a sign only when negative.
    struct gain_case {
        double lufs;
        const char* text;
    };
    const gain_case cases[] = {
        {-11.46, "-6.54 dB"}, {-20.91, "2.91 dB"}, {-18.0, "0.00 dB"},
        {-18.004, "0.00 dB"}, {-17.996, "0.00 dB"},  // never -0.00
        {-17.994, "-0.01 dB"}, {-18.006, "0.01 dB"},
        {-69.99, "51.99 dB"}, {-5.123, "-12.88 dB"}, {3.0, "-21.00 dB"},
    };
    for (const gain_case& c : cases) {
        char text[32];
        replaygain_gain_text(std::pow(10.0, (c.lufs + 0.691) / 10.0), text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.lufs;
    }
}

TEST(replaygain, peak_texts)
{
    // The peak over 32768 to six decimals, from the integer: odd multiples
    // of 256 fall on a half millionth, rounded to the even one.
    struct peak_text_case {
        int32_t peak;
        const char* text;
    };
    const peak_text_case cases[] = {
        {32000, "0.976562"}, {256, "0.007812"}, {768, "0.023438"}, {32768, "1.000000"},
        {0, "0.000000"}, {1, "0.000031"}, {32767, "0.999969"}, {16384, "0.500000"},
    };
    for (const peak_text_case& c : cases) {
        char text[32];
        replaygain_peak_text(c.peak, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.peak;
    }
}

}  // namespace
