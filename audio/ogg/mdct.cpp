// The window and the forward MDCT, in plain double arithmetic in a fixed
// order, so that every build gives the same coefficients; their tables are
// made by the compiler.
#include "audio/ogg/mdct.h"

#include <cassert>

namespace {

// Computes a block's window and its forward MDCT from tables worked out as constants. The sine
// series feeds the window slopes, the FFT twiddles and the rotations. mdct_forward does not apply
// the window: its input must already be multiplied by vorbis_window's weights, and its tables must
// be those of the same block size. The tables are never written at run time, so threads may share
// them if each has its own work and output arrays.
constexpr double pi = 3.141592653589793238462643383279502884;

// Taylor series on |x| <= pi/4, which have converged by the 22nd power.
constexpr double sine_near(double x)
{
    double x2 = x * x;
    double term = x;
    double sum = x;
    for (int32_t k = 1; k <= 11; k++) {
        term = -term * x2 / static_cast<double>((2 * k) * (2 * k + 1));
        sum += term;
    }
    return sum;
}

constexpr double cosine_near(double x)
{
    double x2 = x * x;
    double term = 1.0;
    double sum = 1.0;
    for (int32_t k = 1; k <= 11; k++) {
        term = -term * x2 / static_cast<double>((2 * k - 1) * (2 * k));
        sum += term;
    }
    return sum;
}

// sin(x) for any x, from its Taylor series after reduction to [-pi/4, pi/4].
constexpr double vorbis_sine(double x)
{
    // x = q * pi/2 + r with |r| <= pi/4; the quadrant picks the series.
    double turns = x / (pi / 2.0);
    // The cast truncates towards zero, so the half takes the sign of turns to round to nearest.
    // For x = 2, turns is 1.273, q is 1 and r is 0.429; quadrant 1 then gives cos(0.429) = 0.909,
    // which is sin(2).
    double q = static_cast<double>(static_cast<int64_t>(turns + (turns >= 0 ? 0.5 : -0.5)));
    double r = x - q * (pi / 2.0);
    // The mask also brings a negative q into 0 to 3: q = -1 gives 3, so sin(-pi/2) comes out as
    // -cos(0) = -1.
    int64_t quadrant = static_cast<int64_t>(q) & 3;
    switch (quadrant) {
    case 0:
        return sine_near(r);
    case 1:
        return cosine_near(r);
    case 2:
        return -sine_near(r);
    default:
        return -cosine_near(r);
    }
}

constexpr double vorbis_cosine(double x)
{
    return vorbis_sine(x + pi / 2.0);
}

struct slopes {
    double short_slope[vorbis_short_block / 2];
    double long_slope[vorbis_long_block / 2];
};

constexpr void make_slope(double* s, int32_t length)
{
    for (int32_t i = 0; i < length; i++) {
        double inner = vorbis_sine((static_cast<double>(i) + 0.5) / static_cast<double>(length) * (pi / 2.0));
        // At the mirrored index, inner * inner becomes one minus its value here, so the squares of
        // s[i] and s[length - 1 - i] add up to 1. Overlapping blocks windowed twice, before and
        // after the transform, rely on this to sum to the original level.
        s[i] = vorbis_sine(pi / 2.0 * (inner * inner));
    }
}

constexpr slopes make_slopes()
{
    slopes s{};
    make_slope(s.short_slope, vorbis_short_block / 2);
    make_slope(s.long_slope, vorbis_long_block / 2);
    return s;
}

constexpr slopes window_slopes = make_slopes();

constexpr mdct_tables make_tables(int32_t n)
{
    mdct_tables t{};
    t.n = n;
    int32_t half = n / 2;     // N, the DCT-IV's size
    int32_t points = n / 4;   // the complex FFT's size
    for (int32_t i = 0; i < points / 2; i++) {
        double a = -2.0 * pi * static_cast<double>(i) / static_cast<double>(points);
        t.fft_cos[i] = vorbis_cosine(a);
        t.fft_sin[i] = vorbis_sine(a);
    }
    for (int32_t m = 0; m < points; m++) {
        double a = -pi * static_cast<double>(m) / static_cast<double>(half);
        t.pre_cos[m] = vorbis_cosine(a);
        t.pre_sin[m] = vorbis_sine(a);
        // The quarter completes the DCT-IV's phase: the two rotations and the FFT together turn by
        // pi / half * (4mp + m + p + 1/4), which is pi / half * (2m + 1/2)(2p + 1/2).
        double b = -pi * (static_cast<double>(m) + 0.25) / static_cast<double>(half);
        t.post_cos[m] = vorbis_cosine(b);
        t.post_sin[m] = vorbis_sine(b);
    }
    int32_t bits = 0;
    while ((1 << bits) < points)
        bits++;
    for (int32_t i = 0; i < points; i++) {
        int32_t r = 0;
        for (int32_t b = 0; b < bits; b++)
            r |= ((i >> b) & 1) << (bits - 1 - b);
        t.bit_reverse[i] = r;
    }
    return t;
}

constexpr mdct_tables short_tables = make_tables(vorbis_short_block);
constexpr mdct_tables long_tables = make_tables(vorbis_long_block);

}  // namespace

const mdct_tables* mdct_tables_of(int32_t n)
{
    assert(n == vorbis_short_block || n == vorbis_long_block);
    return n == vorbis_short_block ? &short_tables : &long_tables;
}

const double* vorbis_slope(int32_t length)
{
    assert(length == vorbis_short_block / 2 || length == vorbis_long_block / 2);
    return length == vorbis_short_block / 2 ? window_slopes.short_slope : window_slopes.long_slope;
}

void vorbis_window(double* window, int32_t n, bool previous_long, bool next_long)
{
    bool long_block = n == vorbis_long_block;
    int32_t left_start = 0;
    int32_t left_n = n / 2;
    int32_t right_start = n / 2;
    int32_t right_n = n / 2;
    // A short neighbour overlaps by only 128 samples, centred on the quarter point. For n = 2048
    // the window is 0 up to 447, rises over 448 to 575 and stays 1 from there to the falling
    // slope.
    if (long_block && !previous_long) {
        left_start = n / 4 - vorbis_short_block / 4;
        left_n = vorbis_short_block / 2;
    }
    if (long_block && !next_long) {
        right_start = n * 3 / 4 - vorbis_short_block / 4;
        right_n = vorbis_short_block / 2;
    }
    const double* rise = vorbis_slope(left_n);
    const double* fall = vorbis_slope(right_n);
    for (int32_t i = 0; i < n; i++) {
        double w;
        if (i < left_start)
            w = 0.0;
        else if (i < left_start + left_n)
            w = rise[i - left_start];
        else if (i < right_start)
            w = 1.0;
        else if (i < right_start + right_n)
            w = fall[right_n - 1 - (i - right_start)];
        else
            w = 0.0;
        window[i] = w;
    }
}

// The first half of work holds the folded input, the third quarter re and the last im, so x must
// not overlap work. What work holds on entry does not matter.
void mdct_forward(const mdct_tables* t, const double* x, double* coefficients, double* work)
{
    int32_t n = t->n;
    int32_t half = n / 2;
    int32_t quarter = n / 4;
    // The block's quarters a, b, c, d fold into the DCT-IV's input
    // (-c reversed - d, a - b reversed).
    double* u = work;
    for (int32_t j = 0; j < quarter; j++) {
        // For n = 256, u[0] is -x[191] - x[192] and u[64] is x[0] - x[127].
        u[j] = -x[half + quarter - 1 - j] - x[half + quarter + j];
        u[quarter + j] = x[j] - x[half - 1 - j];
    }
    // The DCT-IV as a complex FFT of N/2 points: the even inputs as real
    // parts and the odd ones, from the top, as imaginary parts, rotated.
    double* re = work + half;
    double* im = work + half + quarter;
    for (int32_t m = 0; m < quarter; m++) {
        double a = u[2 * m];
        double b = u[half - 1 - 2 * m];
        // Storing in bit-reversed places lets the passes below work in place and leave their
        // results in natural order.
        int32_t r = t->bit_reverse[m];
        re[r] = a * t->pre_cos[m] - b * t->pre_sin[m];
        im[r] = a * t->pre_sin[m] + b * t->pre_cos[m];
    }
    for (int32_t size = 2; size <= quarter; size *= 2) {
        // One twiddle table serves every pass: smaller sizes stride through it, so with 64 points
        // size 2 uses entry 0 alone and size 64 uses all 32.
        int32_t step = quarter / size;
        for (int32_t start = 0; start < quarter; start += size) {
            for (int32_t k = 0; k < size / 2; k++) {
                double wc = t->fft_cos[k * step];
                double ws = t->fft_sin[k * step];
                int32_t p = start + k;
                int32_t q = p + size / 2;
                double tr = re[q] * wc - im[q] * ws;
                double ti = re[q] * ws + im[q] * wc;
                // The q half is written first because it still needs the old values at p.
                re[q] = re[p] - tr;
                im[q] = im[p] - ti;
                re[p] = re[p] + tr;
                im[p] = im[p] + ti;
            }
        }
    }
    double scale = 4.0 / static_cast<double>(n);
    for (int32_t p = 0; p < quarter; p++) {
        double yr = re[p] * t->post_cos[p] - im[p] * t->post_sin[p];
        double yi = re[p] * t->post_sin[p] + im[p] * t->post_cos[p];
        coefficients[2 * p] = yr * scale;
        // Even coefficients fill upwards and odd ones downwards, each written once: for n = 256, p
        // = 0 gives 0 and 127, p = 63 gives 126 and 1.
        coefficients[half - 1 - 2 * p] = -yi * scale;
    }
}
