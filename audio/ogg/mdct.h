// The transform of a Vorbis block: its window, made from the program's own
// sine series, and the forward MDCT through a complex FFT of a quarter of
// the block's size.
#pragma once

#include <cstdint>

constexpr int32_t vorbis_short_block = 256;
constexpr int32_t vorbis_long_block = 2048;

// The tables a block size needs: the FFT's twiddles, the pre- and
// post-rotations and the window's slopes for both overlaps.
struct mdct_tables {
    int32_t n;                 // block size
    double fft_cos[vorbis_long_block / 8];
    double fft_sin[vorbis_long_block / 8];
    double pre_cos[vorbis_long_block / 4];
    double pre_sin[vorbis_long_block / 4];
    double post_cos[vorbis_long_block / 4];
    double post_sin[vorbis_long_block / 4];
    int32_t bit_reverse[vorbis_long_block / 4];
};

// The tables of block size n (short or long), made by the compiler.
const mdct_tables* mdct_tables_of(int32_t n);

// The rising slope of the window over an overlap of `length` samples
// (128 or 1024): sin(pi/2 * sin^2((i + 1/2) / length * pi/2)).
const double* vorbis_slope(int32_t length);

// Fills window[0..n) for a block of size n whose neighbours are long or
// short as given (a short block's neighbours are taken as they come: its
// slopes are always short).
void vorbis_window(double* window, int32_t n, bool previous_long, bool next_long);

// coefficients[k] for k < n/2 of the windowed block x[0..n):
// (4/n) * sum over j of x[j] cos(2 pi / n (j + 1/2 + n/4)(k + 1/2)), so that the
// decoder's inverse gives the samples back. work holds n doubles.
void mdct_forward(const mdct_tables* t, const double* x, double* coefficients, double* work);
