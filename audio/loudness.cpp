// The BS.1770-4 measure: each channel K-weighted sample by sample, the
// squares summed per 100 ms step, four steps to a block, each block's
// energy counted in a histogram; the gates and the logarithm at the end.
//
// The K-weighting at 44100 Hz. The standard gives its two biquads at
// 48 kHz; both are the bilinear transform, prewarped at the filter's f0,
// of an analog prototype in s normalised to 2 pi f0:
//   shelf      H(s) = (Vh s^2 + (Vb / Q) s + 1) / (s^2 + s / Q + 1)
//   high-pass  H(s) = c s^2 / (s^2 + s / Q + 1)
// With K = tan(pi f0 / fs) and a0 = 1 + K / Q + K^2 the biquads are
//   shelf      b = (Vh + (Vb / Q) K + K^2, 2 (K^2 - Vh), Vh - (Vb / Q) K + K^2) / a0
//   high-pass  b = (1, -2, 1)
//   both       a1 = 2 (K^2 - 1) / a0, a2 = (1 - K / Q + K^2) / a0
// The parameters that give the standard's 48 kHz biquads to all their 15
// digits: shelf f0 = 1681.974450955533 Hz, gain 3.999843853973347 dB
// (Vh = 10^(gain / 20) = 1.5848647011308556), Q = 0.7071752369554196, and
// Vb / Q = 1.779927894041787 (the 48 kHz numerator's middle term, its one
// figure beyond f0, gain and Q: Vh^0.4996667741545416 / Q); high-pass
// f0 = 38.13547087602444 Hz, Q = 0.5003270373238773, its numerator kept
// at the standard's 1, -2, 1 (a pass band 0.047 dB above 1 here, 0.043 dB
// at 48 kHz, a difference well inside the 0.01 dB the two rates agree to).
// The constants in loudness.h are those formulas at fs = 44100, worked to
// 40 digits and rounded to double. Taking the 48 kHz biquads unchanged at
// 44100 Hz would move the shelf down by 8 % in frequency and read every
// track 0.1 to 0.3 dB too loud.
#include "audio/loudness.h"

#include <bit>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// 10^((-70 + 0.691) / 10): a block's energy at the absolute gate, -70 LUFS.
constexpr double absolute_gate_energy = 1.1724653045822964e-7;
// A block's sum of squares, in 16-bit sample units, to its energy at full
// scale 1: over its 17640 frames and 32768^2.
constexpr double block_scale = 17640.0 * 1073741824.0;

constexpr int32_t mantissa_bits = 52;
constexpr int32_t bin_shift = mantissa_bits - 7;  // the top 7 bits of the mantissa pick a 128th of an octave
constexpr int32_t kept_bits = 40;                 // of the mantissa, its leading 1 included
constexpr int32_t highest_octave = loudness_lowest_octave + loudness_octaves - 1;

void count_block(loudness_histogram* h, double z)
{
    // Only the blocks above the absolute gate are counted at all.
    if (!(z > absolute_gate_energy))
        return;
    uint64_t bits = std::bit_cast<uint64_t>(z);
    int32_t octave = static_cast<int32_t>(bits >> mantissa_bits) - 1023;
    uint64_t mantissa = (bits & ((uint64_t{1} << mantissa_bits) - 1)) | (uint64_t{1} << mantissa_bits);
    // No block of 16-bit samples comes near 2^10; one that did would be
    // counted as the largest that fits.
    assert(octave <= highest_octave);
    if (octave > highest_octave) {
        octave = highest_octave;
        mantissa = (uint64_t{1} << (mantissa_bits + 1)) - 1;
    }
    int32_t bin = (octave - loudness_lowest_octave) * loudness_bins_per_octave +
                  static_cast<int32_t>((mantissa >> bin_shift) & (loudness_bins_per_octave - 1));
    h->count[bin]++;
    h->sum[bin] += mantissa >> (mantissa_bits + 1 - kept_bits);
}

// The energies of bin b's blocks: its sum in units of 2^(octave - 39).
double bin_energy(const loudness_histogram& h, int32_t b)
{
    int32_t octave = loudness_lowest_octave + b / loudness_bins_per_octave;
    return std::ldexp(static_cast<double>(h.sum[b]), octave - (kept_bits - 1));
}

// A step of 100 ms is complete: with the three before it, a block.
void end_step(loudness_meter* m)
{
    m->steps++;
    m->step_sum[3] = m->filling[0] + m->filling[1];
    m->filling[0] = m->filling[1] = 0.0;
    if (m->steps >= 4)
        count_block(m->blocks, (((m->step_sum[0] + m->step_sum[1]) + m->step_sum[2]) + m->step_sum[3]) / block_scale);
    m->step_sum[0] = m->step_sum[1];
    m->step_sum[1] = m->step_sum[2];
    m->step_sum[2] = m->step_sum[3];
    m->step_frames = 0;
}

int32_t sample_at(const unsigned char* p)
{
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

// The left and right channel side by side, so that each step of the
// filters is one instruction for both.
typedef double double2 __attribute__((vector_size(16)));

// Filters frames frames of both channels, adding the squares to the
// step's sums. Each filter's recursion is taken last, y = (the rest) - a1
// y1, so that a sample waits for the one before it by a product and a
// difference only.
void weigh(loudness_meter* m, const unsigned char* pcm, int32_t frames)
{
    double2 x1 = {m->left[0], m->right[0]}, x2 = {m->left[1], m->right[1]};
    double2 y1 = {m->left[2], m->right[2]}, y2 = {m->left[3], m->right[3]};
    double2 z1 = {m->left[4], m->right[4]}, z2 = {m->left[5], m->right[5]};
    double2 sum = {m->filling[0], m->filling[1]};
    for (int32_t i = 0; i < frames; i++) {
        double2 x = {static_cast<double>(sample_at(pcm + 4 * i)), static_cast<double>(sample_at(pcm + 4 * i + 2))};
        double2 y = (((k_shelf_b0 * x + k_shelf_b1 * x1) + k_shelf_b2 * x2) - k_shelf_a2 * y2) - k_shelf_a1 * y1;
        // The high-pass's numerator is 1, -2, 1.
        double2 z = (((y + y2) - (y1 + y1)) - k_high_pass_a2 * z2) - k_high_pass_a1 * z1;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        z2 = z1;
        z1 = z;
        sum += z * z;
    }
    m->left[0] = x1[0], m->left[1] = x2[0], m->left[2] = y1[0], m->left[3] = y2[0], m->left[4] = z1[0];
    m->left[5] = z2[0];
    m->right[0] = x1[1], m->right[1] = x2[1], m->right[2] = y1[1], m->right[3] = y2[1], m->right[4] = z1[1];
    m->right[5] = z2[1];
    m->filling[0] = sum[0];
    m->filling[1] = sum[1];
    int32_t peak = m->peak;
    for (int32_t i = 0; i < 2 * frames; i++) {
        int32_t v = sample_at(pcm + 2 * i);
        v = v < 0 ? -v : v;
        peak = v > peak ? v : peak;
    }
    m->peak = peak;
}

// log10 of x > 0 to the last bits of a double: the exponent split off,
// then ln m = 2 (t + t^3/3 + t^5/5 + ...), t = (m - 1) / (m + 1), for m in
// [0.707, 1.414), where t^2 < 0.0295 and 12 terms reach below 1e-18.
double log10_of(double x)
{
    int32_t exponent;
    double m = std::frexp(x, &exponent);  // in [0.5, 1)
    if (m < 0.70710678118654752) {
        m *= 2.0;
        exponent--;
    }
    double t = (m - 1.0) / (m + 1.0);
    double t2 = t * t;
    double series = 0.0;
    for (int32_t k = 12; k >= 1; k--)
        series = series * t2 + 1.0 / static_cast<double>(2 * k - 1);
    double ln = 2.0 * t * series + static_cast<double>(exponent) * 0.69314718055994531;
    return ln * 0.43429448190325183;
}

}  // namespace

void loudness_begin(loudness_meter* m, loudness_histogram* h)
{
    std::memset(h, 0, sizeof *h);
    *m = {};
    m->blocks = h;
}

void loudness_add(loudness_meter* m, const unsigned char* pcm, int32_t n)
{
    assert(n % 4 == 0);
    int32_t frames = n / 4;
    while (frames > 0) {
        int32_t take = loudness_step_frames - m->step_frames;
        take = take < frames ? take : frames;
        weigh(m, pcm, take);
        pcm += 4 * take;
        frames -= take;
        m->step_frames += take;
        if (m->step_frames == loudness_step_frames)
            end_step(m);
    }
}

void loudness_merge(loudness_histogram* into, const loudness_histogram& from)
{
    for (int32_t b = 0; b < loudness_bins; b++) {
        into->count[b] += from.count[b];
        into->sum[b] += from.sum[b];
    }
}

double loudness_gated_energy(const loudness_histogram& h)
{
    int64_t count = 0;
    double energy = 0.0;
    for (int32_t b = 0; b < loudness_bins; b++) {
        count += h.count[b];
        energy += bin_energy(h, b);
    }
    if (count == 0)
        return 0.0;
    // The relative gate, 10 LU below the blocks above the absolute one. A
    // bin is kept whole or not at all, by its blocks' mean: one 128th of
    // an octave holds the gate, and at most 0.024 dB of its blocks fall on
    // the wrong side.
    double gate = energy / static_cast<double>(count) / 10.0;
    int64_t kept = 0;
    double kept_energy = 0.0;
    for (int32_t b = 0; b < loudness_bins; b++) {
        double e = bin_energy(h, b);
        if (h.count[b] > 0 && e / static_cast<double>(h.count[b]) > gate) {
            kept += h.count[b];
            kept_energy += e;
        }
    }
    return kept_energy / static_cast<double>(kept);
}

double loudness_lufs(double energy)
{
    return -0.691 + 10.0 * log10_of(energy);
}

void replaygain_gain_text(double energy, char* out, size_t size)
{
    double gain = -18.0 - loudness_lufs(energy);
    // In hundredths, so that a gain that rounds to nothing reads 0.00, never -0.00.
    long long hundredths = static_cast<long long>(std::floor(gain * 100.0 + 0.5));
    long long whole = hundredths < 0 ? -hundredths : hundredths;
    std::snprintf(out, size, "%s%lld.%02lld dB", hundredths < 0 ? "-" : "", whole / 100, whole % 100);
}

void replaygain_peak_text(int32_t peak, char* out, size_t size)
{
    // peak / 32768 in millionths, from the integer: the half millionth a
    // tie is, rounded to the even one.
    int64_t scaled = int64_t{peak} * 1000000;
    int64_t millionths = scaled / 32768;
    int64_t rest = scaled % 32768;
    if (rest > 16384 || (rest == 16384 && millionths % 2 == 1))
        millionths++;
    std::snprintf(out, size, "%lld.%06lld", static_cast<long long>(millionths / 1000000),
                  static_cast<long long>(millionths % 1000000));
}
