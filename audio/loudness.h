// The loudness of a played stream by ITU-R BS.1770-4 (K-weighted, gated
// 400 ms blocks every 100 ms), its sample peak, and the ReplayGain texts
// made of them. Every figure is the same on every system and for any
// number of threads: fixed sums in a fixed order, and a logarithm of the
// program's own.
#pragma once

#include <cstddef>
#include <cstdint>

// The K-weighting at 44100 Hz, the stream's rate: a high shelf, then a
// high-pass, each y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2. The standard
// gives both at 48 kHz only; see loudness.cpp for how these are derived.
constexpr double k_shelf_b0 = 1.5308412300503478;
constexpr double k_shelf_b1 = -2.6509799951547297;
constexpr double k_shelf_b2 = 1.1690790799215869;
constexpr double k_shelf_a1 = -1.6636551132560202;
constexpr double k_shelf_a2 = 0.7125954280732254;
constexpr double k_high_pass_b0 = 1.0;
constexpr double k_high_pass_b1 = -2.0;
constexpr double k_high_pass_b2 = 1.0;
constexpr double k_high_pass_a1 = -1.9891696736297957;
constexpr double k_high_pass_a2 = 0.9891990357870392;

constexpr int32_t loudness_block_frames = 17640;  // 400 ms
constexpr int32_t loudness_step_frames = 4410;    // 100 ms: the blocks overlap by 75 %

// The blocks' energies (the mean square of the K-weighted samples over a
// block, full scale 1, summed over the two channels), counted by their
// size in bins a 128th of an octave wide, from 2^-24 (below the absolute
// gate) up to 2^10 (above any block's). A bin's sum holds its blocks'
// energies cut to their top 40 significant bits, as integers in units of
// 2^-39 of the bin's octave: exact, so that histograms add up to the same
// sums in any order.
constexpr int32_t loudness_lowest_octave = -24;
constexpr int32_t loudness_octaves = 34;
constexpr int32_t loudness_bins_per_octave = 128;
constexpr int32_t loudness_bins = loudness_octaves * loudness_bins_per_octave;

struct loudness_histogram {
    int64_t count[loudness_bins];
    uint64_t sum[loudness_bins];
};

// The measure of one stream as it is played: each channel's filter
// history, the 100 ms steps of the block being filled, and the peak.
struct loudness_meter {
    double left[6], right[6];  // x1, x2, then the shelf's y1, y2, then the high-pass's y1, y2
    double step_sum[4];        // the sums of squares of the last four steps, the latest last
    double filling[2];         // the left and right sums of the step being filled
    int32_t step_frames;       // frames in it
    int64_t steps;             // steps completed
    int32_t peak;              // the largest absolute sample, 0 to 32768
    loudness_histogram* blocks;
};

// Clears the histogram, then starts measuring a stream into it.
void loudness_begin(loudness_meter* m, loudness_histogram* h);

// Takes the stream's next n bytes of 16-bit little-endian left/right pairs
// (whole frames). The result is the same however the stream is split.
void loudness_add(loudness_meter* m, const unsigned char* pcm, int32_t n);

// Adds every block of from to into.
void loudness_merge(loudness_histogram* into, const loudness_histogram& from);

// The integrated loudness of the blocks, gated at -70 LUFS and then 10 LU
// below the loudness of the blocks above that, as the mean energy of the
// blocks kept (so that LUFS = -0.691 + 10 log10 of it); 0 when no block
// passes the absolute gate (silence, or a stream shorter than a block).
double loudness_gated_energy(const loudness_histogram& h);

// LUFS of a gated energy above 0.
double loudness_lufs(double energy);

// The ReplayGain texts: a gain of -18 LUFS less the loudness of the gated
// energy, "-6.54 dB" (two decimals, a sign only when negative); a sample
// peak over 32768 to six decimals, ties to even, "0.976562" for 32000.
void replaygain_gain_text(double energy, char* out, size_t size);
void replaygain_peak_text(int32_t peak, char* out, size_t size);
