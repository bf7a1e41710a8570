// FLAC encoding of the played stream (RFC 9639): per block, the stereo mode
// by estimate (by coded size when two are close), then per channel a
// constant, fixed, linear-predictor or verbatim subframe, whichever is
// smallest, with partitioned Rice coding. Every decision is integer
// arithmetic or plain IEEE double + - * / in an order the code fixes, so the
// bytes are the same from every build and every instruction set.
#include "audio/flac.h"

#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <new>

// The stereo modes are estimated over this many parts of a block, and
// those within 1/close_margin of the best one are coded to compare.
constexpr int32_t stereo_parts = 16;
constexpr int64_t close_margin = 64;

// Where a block's linear predictors come from: nine analysis windows, each
// tapered at its ends over the same twelfth of the block (the whole block,
// each half, each third, and the whole with a third left out), and the
// least-squares predictor over the whole block. Every one is costed from
// the squared residual it leaves in each 24th of the block, as the Rice
// partitions follow the residual's size through the block, and the one
// estimated smallest is coded for real. On real music this makes files of
// flac -8's size.
constexpr int32_t max_lpc_order = 12;
static_assert(max_lpc_order <= flac_max_lpc_order);
constexpr int32_t lag_count = max_lpc_order + 1;
constexpr int32_t pair_count = lag_count * (lag_count + 1) / 2;  // i >= j of 0 <= i, j <= max_lpc_order
constexpr int32_t window_count = 9;
constexpr int32_t segment_count = 24;
constexpr int32_t max_taper = flac_block_frames / 12;
// Shorter blocks (only a track's last) get the least-squares predictors
// alone: the windows' ends would meet.
constexpr int32_t min_windowed_block = 256;

// One thread's workspace. The windows' taper depends only on the block
// size, so it is made once, with each window's energy, and kept.
struct flac_encoder {
    int32_t channel[4][flac_block_frames];       // left, right, mid and side
    int32_t shifted[4][flac_block_frames];       // each channel without its wasted bits
    int32_t residual[4][2][flac_block_frames];   // each channel's linear and fixed predictors' residuals
    uint32_t folded[flac_block_frames];          // a residual's values as the Rice code sees them
    double sample[flac_block_frames + 32];       // the channel analysed, then zeros
    double zone[max_taper + 48];                 // a window's end and what the lags reach past it
    double covariance[pair_count][segment_count];  // per segment, sums of x[m-i] x[m-j], i >= j, by rows
    double taper[2][max_taper];                  // the rising end, [for a whole block, a shorter last one]
    double energy[2][window_count];              // the sum of each window's squares
    int32_t window_size[2];                      // the block size each was made for; 0 until made
    uint64_t quotients[2][flac_plan_partitions][31];               // partition search: [level's turn][partition][parameter]
    uint32_t any[2][flac_plan_partitions];         // all folded values of a partition ORed: their width
};

namespace {

// Bits of a quantised coefficient.
constexpr int32_t lpc_precision = 13;
static_assert(lpc_precision <= flac_max_qlp_precision);
constexpr int32_t max_partition_order = 6;
static_assert(max_partition_order <= flac_max_partition_order && (1 << max_partition_order) <= flac_plan_partitions);
constexpr int32_t max_shift = flac_max_qlp_shift;

// A window's pieces, each [at[from], at[to]) of the points 0, n/3, n/2,
// 2n/3 and n of a block of n.
struct window_shape {
    int32_t pieces;
    int32_t span[2][2];
};
constexpr window_shape windows[window_count] = {
    {1, {{0, 4}}}, {1, {{0, 2}}}, {1, {{2, 4}}}, {1, {{0, 1}}}, {1, {{1, 3}}},
    {1, {{3, 4}}}, {1, {{1, 4}}}, {2, {{0, 1}, {3, 4}}}, {1, {{0, 3}}},
};

void window_points(int32_t n, int32_t at[5])
{
    at[0] = 0;
    at[1] = n / 3;
    at[2] = n / 2;
    at[3] = 2 * n / 3;
    at[4] = n;
}

// The checks' tables, made by the compiler: the CRC-8 of every byte, and
// for the CRC-16 the check of every byte followed by 0 to 7 zero bytes, so
// that eight bytes are taken at a time (slicing by 8).
constexpr std::array<uint8_t, 256> make_crc8_table()
{
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; i++) {
        uint32_t c = static_cast<uint32_t>(i);
        for (int b = 0; b < 8; b++)
            c = (c & 0x80) ? (c << 1) ^ 0x07 : c << 1;
        t[static_cast<size_t>(i)] = static_cast<uint8_t>(c);
    }
    return t;
}

constexpr std::array<std::array<uint16_t, 256>, 8> make_crc16_tables()
{
    std::array<std::array<uint16_t, 256>, 8> t{};
    for (int i = 0; i < 256; i++) {
        uint32_t c = static_cast<uint32_t>(i) << 8;
        for (int b = 0; b < 8; b++)
            c = (c & 0x8000) ? (c << 1) ^ 0x8005 : c << 1;
        t[0][static_cast<size_t>(i)] = static_cast<uint16_t>(c);
    }
    for (int k = 1; k < 8; k++)
        for (int i = 0; i < 256; i++) {
            uint16_t prev = t[static_cast<size_t>(k - 1)][static_cast<size_t>(i)];
            t[static_cast<size_t>(k)][static_cast<size_t>(i)] =
                static_cast<uint16_t>((prev << 8) ^ t[0][prev >> 8]);
        }
    return t;
}

constexpr std::array<uint8_t, 256> crc8_table = make_crc8_table();
constexpr std::array<std::array<uint16_t, 256>, 8> crc16_tables = make_crc16_tables();

int32_t bit_length(uint64_t v)
{
    return static_cast<int32_t>(std::bit_width(v));
}

// log2 of x > 0 to about 1e-5: the exponent as frexp splits it off, then
// the mantissa m by ln m = 2 (s + s^3/3 + s^5/5 + s^7/7), s = (m - 1) / (m + 1).
double log2_of(double x)
{
    int32_t exponent;
    double m = std::frexp(x, &exponent) * 1.4142135623730951;  // in [0.707, 1.414)
    double s = (m - 1.0) / (m + 1.0);
    double s2 = s * s;
    double ln = 2.0 * s * (1.0 + s2 * (1.0 / 3.0 + s2 * (1.0 / 5.0 + s2 * (1.0 / 7.0))));
    return static_cast<double>(exponent) - 0.5 + ln * 1.4426950408889634;
}

// cos(x) for 0 <= x <= pi by its Taylor series, which has converged to the
// last bit of a double by the 30th power there.
double cosine(double x)
{
    double x2 = x * x;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k <= 15; k++) {
        term = -term * x2 / static_cast<double>((2 * k - 1) * (2 * k));
        sum += term;
    }
    return sum;
}

void put_be(unsigned char* p, uint64_t v, int32_t bytes)
{
    for (int32_t i = bytes - 1; i >= 0; i--) {
        p[i] = static_cast<unsigned char>(v);
        v >>= 8;
    }
}

void put_le32(unsigned char* p, uint32_t v)
{
    for (int32_t i = 0; i < 4; i++)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void put_block_header(unsigned char* p, bool last, int32_t type, int32_t size)
{
    p[0] = static_cast<unsigned char>((last ? 0x80 : 0) | type);  // 1 bit last, 7 bits type
    put_be(p + 1, static_cast<uint64_t>(size), 3);                // 3: bytes of content
}

int32_t seek_point_count(int64_t total_samples)
{
    return total_samples > 0 ? static_cast<int32_t>((total_samples - 1) / flac_seek_spacing + 1) : 0;
}

constexpr int32_t streaminfo_at = 8;   // after the signature and the block header
constexpr int32_t seektable_at = 46;   // the first seek point

// Sums of |residual| of the fixed predictors of orders 0 to 4, all taken over
// the samples from the fifth on so that they compare.
BGMRIP_WIDE_CLONES void fixed_sums(const int32_t* x, int32_t n, uint64_t sums[5])
{
    uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0;
    for (int32_t i = 4; i < n; i++) {
        int32_t e0 = x[i];
        int32_t e1 = x[i] - x[i - 1];
        int32_t e2 = e1 - (x[i - 1] - x[i - 2]);
        int32_t e3 = e2 - (x[i - 1] - 2 * x[i - 2] + x[i - 3]);
        int32_t e4 = e3 - (x[i - 1] - 3 * x[i - 2] + 3 * x[i - 3] - x[i - 4]);
        s0 += static_cast<uint32_t>(e0 < 0 ? -e0 : e0);
        s1 += static_cast<uint32_t>(e1 < 0 ? -e1 : e1);
        s2 += static_cast<uint32_t>(e2 < 0 ? -e2 : e2);
        s3 += static_cast<uint32_t>(e3 < 0 ? -e3 : e3);
        s4 += static_cast<uint32_t>(e4 < 0 ? -e4 : e4);
    }
    sums[0] = s0;
    sums[1] = s1;
    sums[2] = s2;
    sums[3] = s3;
    sums[4] = s4;
}

int32_t best_fixed_order(const uint64_t sums[5], int32_t n)
{
    int32_t best = 0;
    for (int32_t o = 1; o <= 4; o++)
        if (sums[o] < sums[best])
            best = o;
    // A block too short for the warm-up of an order cannot use it.
    while (best >= n && best > 0)
        best--;
    return best;
}

// The Rice parameter for `count` folded values summing to `sum`, at most
// max_param, and the bits it takes at most: count * (k + 1) + (sum >> k), as
// the quotients add up to no more than the sum's. A quick estimate for
// choosing the stereo mode.
int64_t rice_cost(uint64_t sum, int64_t count, int32_t max_param, int32_t* param)
{
    uint64_t mean = sum / static_cast<uint64_t>(count);
    int32_t guess = bit_length(mean) - 1;
    int64_t best_bits = -1;
    int32_t best_k = 0;
    for (int32_t k = guess - 1; k <= guess + 1; k++) {
        if (k < 0 || k > max_param)
            continue;
        int64_t bits = count * (k + 1) + static_cast<int64_t>(sum >> k);
        if (best_bits < 0 || bits < best_bits) {
            best_bits = bits;
            best_k = k;
        }
    }
    if (best_bits < 0) {  // the guess lies above max_param
        best_k = max_param;
        best_bits = count * (max_param + 1) + static_cast<int64_t>(sum >> max_param);
    }
    *param = best_k;
    return best_bits;
}

// The sums of the folded values u >> k for four parameters side by side,
// over [from, to), in sums of the given width. Inlined into the caller, so
// that it is built for its instruction set.
template <typename sum_type>
[[gnu::always_inline]] inline void quotient_sums(const uint32_t* folded, int32_t from, int32_t to, int32_t k0,
                                                 int32_t k1, int32_t k2, int32_t k3, uint64_t q[4])
{
    sum_type q0 = 0, q1 = 0, q2 = 0, q3 = 0;
    for (int32_t i = from; i < to; i++) {
        uint32_t u = folded[i];
        q0 += u >> k0;
        q1 += u >> k1;
        q2 += u >> k2;
        q3 += u >> k3;
    }
    q[0] = q0, q[1] = q1, q[2] = q2, q[3] = q3;
}

// Bits of the whole residual (n samples in the block, order warm-up) as the
// cheapest partitioning codes it, with that plan; -1 for a residual outside
// [-2^30, 2^30), which a raw partition of 31 bits could not hold. The quotients' sums for
// every parameter, taken over the smallest partitions, add up to those of
// the larger ones, so every partitioning is costed exactly.
BGMRIP_WIDE_CLONES int64_t plan_residual(flac_encoder* e, const int32_t* res, int32_t n, int32_t order, int32_t max_order,
                      residual_plan* plan)
{
    int32_t top = max_order;
    while (top > 0 && ((n & ((1 << top) - 1)) != 0 || (n >> top) <= order))
        top--;
    uint32_t* folded = e->folded;
    auto& quotients = e->quotients;
    auto& any = e->any;
    int32_t parts = 1 << top;
    int32_t size = n >> top;
    // One pass folds the residual and sums each smallest partition. The
    // parameters worth costing: one either side of those the sums suggest
    // for the smallest partitions; a larger partition's best lies among its
    // halves'.
    uint32_t any_all = 0;
    int32_t low = 30, high = 0;
    for (int32_t j = 0; j < parts; j++) {
        int32_t from = j == 0 ? 0 : j * size - order;
        int32_t to = (j + 1) * size - order;
        uint32_t o = 0;
        uint64_t sum = 0;
        for (int32_t i = from; i < to; i++) {
            uint32_t u = (static_cast<uint32_t>(res[i]) << 1) ^ static_cast<uint32_t>(res[i] >> 31);
            folded[i] = u;
            o |= u;
            sum += u;
        }
        any_all |= o;
        any[0][j] = o;
        quotients[0][j][0] = sum;
        int32_t k;
        rice_cost(sum, to - from, 30, &k);
        low = k < low ? k : low;
        high = k > high ? k : high;
    }
    if (any_all >> 31 != 0)
        return -1;
    // Beyond this parameter every quotient is 0 and bits only grow.
    int32_t widest = bit_length(any_all);
    if (widest > 30)
        widest = 30;
    low = low > 0 ? low - 1 : 0;
    high = high + 1 < widest ? high + 1 : widest;
    // Then one pass over each smallest partition sums the quotients of up
    // to four parameters side by side; 32-bit sums, which go twice as fast,
    // where they cannot overflow.
    bool narrow = widest + bit_length(static_cast<uint64_t>(size)) <= 32;
    int32_t first_k = low > 0 ? low : 1;
    for (int32_t j = 0; j < parts; j++) {
        int32_t from = j == 0 ? 0 : j * size - order;
        int32_t to = (j + 1) * size - order;
        for (int32_t k = first_k; k <= high; k += 4) {
            int32_t k1 = k + 1 < 31 ? k + 1 : 30, k2 = k + 2 < 31 ? k + 2 : 30, k3 = k + 3 < 31 ? k + 3 : 30;
            uint64_t q[4];
            if (narrow)
                quotient_sums<uint32_t>(folded, from, to, k, k1, k2, k3, q);
            else
                quotient_sums<uint64_t>(folded, from, to, k, k1, k2, k3, q);
            for (int32_t d = 0; d < 4 && k + d <= high; d++)
                quotients[0][j][k + d] = q[d];
        }
    }
    int64_t best_bits = -1;
    int cur = 0;
    for (int32_t level = top; level >= 0; level--) {
        int32_t count_parts = 1 << level;
        int32_t part_size = n >> level;
        if (level < top) {
            int next = cur ^ 1;
            for (int32_t j = 0; j < count_parts; j++) {
                any[next][j] = any[cur][2 * j] | any[cur][2 * j + 1];
                quotients[next][j][0] = quotients[cur][2 * j][0] + quotients[cur][2 * j + 1][0];
                for (int32_t k = low; k <= high; k++)
                    quotients[next][j][k] = quotients[cur][2 * j][k] + quotients[cur][2 * j + 1][k];
            }
            cur = next;
        }
        // 4-bit parameters up to 14, or 5-bit ones up to 30: whichever is smaller.
        int64_t bits4 = 6, bits5 = 6;
        int8_t param4[flac_plan_partitions], param5[flac_plan_partitions];
        int8_t raw4[flac_plan_partitions], raw5[flac_plan_partitions];
        for (int32_t j = 0; j < count_parts; j++) {
            int64_t count = j == 0 ? part_size - order : part_size;
            int32_t raw_width = bit_length(any[cur][j]);
            int64_t raw = 5 + count * raw_width;
            int64_t r4 = -1, r5 = -1;
            int32_t k4 = 0, k5 = 0;
            // The bits fall and then rise with k: a step up costs a bit per
            // value and saves, per value, half its quotient rounded up, a
            // saving that only shrinks as k grows. Past the first rise none
            // can be smaller.
            for (int32_t k = low; k <= high; k++) {
                int64_t bits = count * (k + 1) + static_cast<int64_t>(quotients[cur][j][k]);
                if (r5 >= 0 && bits > r5)
                    break;
                if (k <= 14 && (r4 < 0 || bits < r4)) {
                    r4 = bits;
                    k4 = k;
                }
                if (r5 < 0 || bits < r5) {
                    r5 = bits;
                    k5 = k;
                }
            }
            param4[j] = static_cast<int8_t>(k4);
            param5[j] = static_cast<int8_t>(k5);
            raw4[j] = raw5[j] = -1;
            if (r4 < 0 || raw < r4) {
                r4 = raw;
                raw4[j] = static_cast<int8_t>(raw_width);
            }
            if (raw < r5) {
                r5 = raw;
                raw5[j] = static_cast<int8_t>(raw_width);
            }
            bits4 += 4 + r4;
            bits5 += 5 + r5;
        }
        bool wide = bits5 < bits4;
        int64_t bits = wide ? bits5 : bits4;
        if (best_bits < 0 || bits < best_bits) {
            best_bits = bits;
            plan->order = level;
            plan->wide_params = wide;
            std::memcpy(plan->param, wide ? param5 : param4, sizeof plan->param);
            std::memcpy(plan->raw_bits, wide ? raw5 : raw4, sizeof plan->raw_bits);
        }
    }
    return best_bits;
}

void fixed_residual_of(const int32_t* x, int32_t n, int32_t order, int32_t* res)
{
    switch (order) {
    case 0:
        for (int32_t i = 0; i < n; i++)
            res[i] = x[i];
        break;
    case 1:
        for (int32_t i = 1; i < n; i++)
            res[i - 1] = x[i] - x[i - 1];
        break;
    case 2:
        for (int32_t i = 2; i < n; i++)
            res[i - 2] = x[i] - 2 * x[i - 1] + x[i - 2];
        break;
    case 3:
        for (int32_t i = 3; i < n; i++)
            res[i - 3] = x[i] - 3 * x[i - 1] + 3 * x[i - 2] - x[i - 3];
        break;
    default:
        for (int32_t i = 4; i < n; i++)
            res[i - 4] = x[i] - 4 * x[i - 1] + 6 * x[i - 2] - 4 * x[i - 3] + x[i - 4];
        break;
    }
}

// One order's residual loop, unrolled by the compiler for each order, in
// sums of the given width.
// Inlined into the caller, so that they are built for its instruction set.
template <int order, typename sum_type>
[[gnu::always_inline]] inline void lpc_residual_fixed_order(const int32_t* x, int32_t n, const int32_t* coef, int32_t shift, int32_t* res)
{
    sum_type c[order];
    for (int j = 0; j < order; j++)
        c[j] = coef[j];
    for (int32_t i = order; i < n; i++) {
        sum_type sum = 0;
        for (int j = 0; j < order; j++)
            sum += c[j] * x[i - 1 - j];
        res[i - order] = static_cast<int32_t>(x[i] - (sum >> shift));
    }
}

template <int order>
[[gnu::always_inline]] inline void lpc_residual_of_order(const int32_t* x, int32_t n, const int32_t* coef, int32_t shift, int32_t* res)
{
    // Samples of at most 17 bits (a side channel's, below 2^16 in size):
    // coefficients whose sizes add up to less than 2^15 keep every sum
    // within 32 bits.
    int64_t weight = 0;
    for (int j = 0; j < order; j++)
        weight += coef[j] < 0 ? -int64_t{coef[j]} : coef[j];
    if (weight < (1 << 15))
        lpc_residual_fixed_order<order, int32_t>(x, n, coef, shift, res);
    else
        lpc_residual_fixed_order<order, int64_t>(x, n, coef, shift, res);
}

// A linear predictor for x: the coefficients of the estimated best order,
// quantised.
struct lpc_choice {
    int32_t order;
    int32_t shift;
    int32_t coef[max_lpc_order];
};

// Quantises the predictor a[1..order] at lpc_precision bits: the largest
// shift that keeps every coefficient within the precision, the rounding
// error of each carried into the next. False when none is usable.
bool quantise_lpc(const double* a, int32_t order, lpc_choice* choice)
{
    double cmax = 0.0;
    for (int32_t j = 1; j <= order; j++) {
        double c = a[j] < 0 ? -a[j] : a[j];
        if (c > cmax)
            cmax = c;
    }
    if (!(cmax > 0.0))
        return false;
    int32_t shift = lpc_precision - 1;
    double limit = static_cast<double>(1 << (lpc_precision - 1));
    double scale = static_cast<double>(1 << shift);
    while (shift > 0 && cmax * scale >= limit) {
        shift--;
        scale /= 2.0;
    }
    if (cmax * scale >= limit)
        return false;
    while (shift < max_shift && cmax * scale * 2.0 < limit) {
        shift++;
        scale *= 2.0;
    }
    int32_t qmax = (1 << (lpc_precision - 1)) - 1;
    int32_t qmin = -(1 << (lpc_precision - 1));
    double carry = 0.0;
    for (int32_t j = 1; j <= order; j++) {
        double v = a[j] * scale + carry;
        int32_t q = static_cast<int32_t>(v >= 0.0 ? v + 0.5 : v - 0.5);
        if (q > qmax)
            q = qmax;
        if (q < qmin)
            q = qmin;
        carry = v - static_cast<double>(q);
        choice->coef[j - 1] = q;
    }
    choice->order = order;
    choice->shift = shift;
    return true;
}

// The order whose residual and coefficients are estimated to take the
// fewest bits, from the squared error err[o] each order leaves over
// `count` samples: half a bit per doubling of the mean.
int32_t best_order(const double* err, int32_t top, double count, int32_t n, int32_t bps)
{
    int32_t best = 0;
    double best_bits = 0.0;
    for (int32_t o = 1; o <= top; o++) {
        double mean = err[o] / count;
        double per_sample = mean > 1.0 ? 0.5 * log2_of(mean) : 0.0;
        double bits = per_sample * static_cast<double>(n - o) + static_cast<double>(o * (lpc_precision + bps));
        if (best == 0 || bits < best_bits) {
            best = o;
            best_bits = bits;
        }
    }
    return best;
}

// Four doubles side by side; the compiler spreads them over whatever vector
// registers the target has, each lane its own IEEE operations.
typedef double double4 __attribute__((vector_size(32)));

// Forward lags of v over m in [from, to): out[d] = the sum of v[m] v[m + d]
// for d < 16, added in the order of m; v must hold 15 more values past
// `to`. Sixteen lags go side by side in four vectors, the last three unused.
BGMRIP_WIDE_CLONES void forward_lags(const double* v, int32_t from, int32_t to, double out[16])
{
    static_assert(max_lpc_order < 16);
    double4 s0 = {}, s1 = {}, s2 = {}, s3 = {};
    // Unrolled, each sum still taken in the order of i.
#pragma GCC unroll 4
    for (int32_t i = from; i < to; i++) {
        double4 x = {v[i], v[i], v[i], v[i]};
        double4 a0, a1, a2, a3;
        std::memcpy(&a0, v + i, sizeof a0);
        std::memcpy(&a1, v + i + 4, sizeof a1);
        std::memcpy(&a2, v + i + 8, sizeof a2);
        std::memcpy(&a3, v + i + 12, sizeof a3);
        s0 += x * a0;
        s1 += x * a1;
        s2 += x * a2;
        s3 += x * a3;
    }
    std::memcpy(out, &s0, sizeof s0);
    std::memcpy(out + 4, &s1, sizeof s1);
    std::memcpy(out + 8, &s2, sizeof s2);
    std::memcpy(out + 12, &s3, sizeof s3);
}

// Levinson-Durbin on the lags acf of a windowed block: the predictor of
// every order, a[o][1..o], and the error each leaves. Returns the highest
// order solved, 0 when none is.
int32_t levinson(const double* acf, double a[lag_count][lag_count], double err[lag_count])
{
    if (!(acf[0] > 0.0))
        return 0;
    double cur[lag_count] = {};
    double e = acf[0];
    err[0] = e;
    int32_t top = 0;
    for (int32_t o = 1; o <= max_lpc_order; o++) {
        double k = acf[o];
        for (int32_t j = 1; j < o; j++)
            k -= cur[j] * acf[o - j];
        k /= e;
        double next[lag_count];
        for (int32_t j = 1; j < o; j++)
            next[j] = cur[j] - k * cur[o - j];
        next[o] = k;
        for (int32_t j = 1; j <= o; j++)
            cur[j] = next[j];
        e *= 1.0 - k * k;
        for (int32_t j = 1; j <= o; j++)
            a[o][j] = cur[j];
        err[o] = e;
        top = o;
        if (e <= 0.0)
            break;
    }
    return top;
}

// The least-squares predictors of every order for the sums of products c
// (c[i][j] = the sum of x[n-i] x[n-j] over the samples predicted, only
// j <= i read), through
// c[1..][1..] = L D L^T: a[o][1..o] for the order wanted, the squared
// residual err[o] that every order leaves. Returns the highest order
// solved; solve_order then gives the predictor of any order up to it.
int32_t least_squares(const double c[lag_count][lag_count], double l[lag_count][lag_count], double dg[lag_count],
                      double y[lag_count], double err[lag_count])
{
    err[0] = c[0][0];
    int32_t top = 0;
    for (int32_t k = 1; k < lag_count; k++) {
        // A slight lift of the diagonal keeps the system solvable for
        // signals that repeat exactly.
        double dk = c[k][k] + c[k][k] * (1.0 / 1048576.0) + 1.0;
        for (int32_t j = 1; j < k; j++) {
            double v = c[k][j];
            for (int32_t m = 1; m < j; m++)
                v -= l[k][m] * l[j][m] * dg[m];
            l[k][j] = v / dg[j];
            dk -= l[k][j] * l[k][j] * dg[j];
        }
        if (!(dk > 0.0))
            break;
        dg[k] = dk;
        double v = c[k][0];
        for (int32_t m = 1; m < k; m++)
            v -= l[k][m] * y[m];
        y[k] = v;
        err[k] = err[k - 1] - y[k] * y[k] / dk;
        top = k;
    }
    return top;
}

// The order-k solution of the system least_squares factored: L^T a = D^-1 y
// over the first k unknowns, from the last one back.
void solve_order(const double l[lag_count][lag_count], const double dg[lag_count], const double y[lag_count],
                 int32_t k, double a[lag_count])
{
    for (int32_t j = k; j >= 1; j--) {
        double v = y[j] / dg[j];
        for (int32_t m = j + 1; m <= k; m++)
            v -= l[m][j] * a[m];
        a[j] = v;
    }
}

// Segment s of a block of n holds the samples [bound[s], bound[s + 1]);
// the first starts after the longest warm-up.
void segment_bounds(int32_t n, int32_t bound[segment_count + 1])
{
    for (int32_t s = 0; s <= segment_count; s++) {
        int32_t b = s * n / segment_count;
        bound[s] = b < max_lpc_order ? max_lpc_order : b;
    }
}

// The squared residual left in each segment by the predictor c (c[0] = 1,
// c[j] = minus coefficient j) of the given order: c^T S c for each
// segment's sums S, packed by rows as e->covariance holds them.
BGMRIP_WIDE_CLONES void segment_energies(const double (*cov)[segment_count], const double* c, int32_t order,
                                         double energy[segment_count])
{
    for (int32_t s = 0; s < segment_count; s++)
        energy[s] = 0.0;
    int32_t p = 0;
    for (int32_t i = 0; i <= order; i++)
        for (int32_t j = 0; j <= i; j++, p++) {
            double weight = c[i] * c[j] * (i == j ? 1.0 : 2.0);
            for (int32_t s = 0; s < segment_count; s++)
                energy[s] += weight * cov[p][s];
        }
}

// A predictor's estimated size in bits: half a bit per doubling of the
// mean squared residual in each segment (taken as a product, to need one
// logarithm), plus its coefficients.
double estimated_bits(const flac_encoder* e, const int32_t bound[segment_count + 1], const lpc_choice& q, int32_t bps)
{
    double c[lag_count];
    c[0] = 1.0;
    double scale = 1.0 / static_cast<double>(1 << q.shift);
    for (int32_t j = 1; j <= q.order; j++)
        c[j] = -static_cast<double>(q.coef[j - 1]) * scale;
    double energy[segment_count];
    segment_energies(e->covariance, c, q.order, energy);
    double product = 1.0;
    int32_t exponent = 0;
    int32_t samples = 0;
    int32_t used = 0;
    for (int32_t s = 0; s < segment_count; s++) {
        int32_t count = bound[s + 1] - bound[s];
        if (count <= 0)
            continue;
        samples += count;
        used++;
        double mean = energy[s] / static_cast<double>(count);
        if (mean > 1.0)
            product *= mean;
        // Taken apart only when it grows large, since scaling by a power of
        // two changes no product's rounding: a mean is below 2^128 even
        // for the wildest coefficients, so the next cannot overflow.
        if (product > 0x1p512) {
            int32_t ex;
            product = std::frexp(product, &ex);
            exponent += ex;
        }
    }
    int32_t ex;
    product = std::frexp(product, &ex);
    exponent += ex;
    double log_product = static_cast<double>(exponent) + log2_of(product);
    return static_cast<double>(q.order * (lpc_precision + bps)) +
           0.5 * log_product * static_cast<double>(samples) / static_cast<double>(used);
}

// The sums of v[m] v[m + d] over m in [from, to), two of the cuts that
// cheapest_lpc makes, added into out.
void add_lags_between(const int32_t* cut, const double (*prefix)[16], int32_t from, int32_t to, double out[lag_count])
{
    int32_t a = 0, b = 0;
    while (cut[a] != from)
        a++;
    while (cut[b] != to)
        b++;
    for (int32_t d = 0; d < lag_count; d++)
        out[d] += prefix[b][d] - prefix[a][d];
}

// The analysis windows' tapers for a block of n: each rises over the same
// n / 12 samples as a raised cosine and falls as its mirror image, so that
// the ends of every window are alike and their sums can be shared.
void make_taper(flac_encoder* e, int32_t which, int32_t n)
{
    const double pi = 3.14159265358979323846;
    int32_t t = n / 12;
    for (int32_t i = 0; i < t; i++)
        e->taper[which][i] = 0.5 - 0.5 * cosine(pi * static_cast<double>(i) / static_cast<double>(t));
    double ends = 0.0;
    for (int32_t i = 0; i < t; i++)
        ends += e->taper[which][i] * e->taper[which][i];
    int32_t at[5];
    window_points(n, at);
    for (int32_t k = 0; k < window_count; k++) {
        double energy = 0.0;
        for (int32_t p = 0; p < windows[k].pieces; p++) {
            int32_t length = at[windows[k].span[p][1]] - at[windows[k].span[p][0]];
            energy += 2.0 * ends + static_cast<double>(length - 2 * t);
        }
        e->energy[which][k] = energy;
    }
    e->window_size[which] = n;
}

// Keeps q in *best when it is estimated smaller than what *best holds
// (*best_bits, negative while it holds none).
void keep_cheaper(const flac_encoder* e, const int32_t bound[segment_count + 1], const lpc_choice& q, int32_t bps,
                  lpc_choice* best, double* best_bits)
{
    double bits = estimated_bits(e, bound, q, bps);
    if (*best_bits < 0.0 || bits < *best_bits) {
        *best = q;
        *best_bits = bits;
    }
}

// The candidate for channel x (n samples of bps bits, after any wasted
// bits) estimated smallest, in *best; false when none is usable.
bool cheapest_lpc(flac_encoder* e, const int32_t* x, int32_t n, int32_t bps, lpc_choice* best)
{
    double* v = e->sample;
    for (int32_t i = 0; i < n; i++)
        v[i] = static_cast<double>(x[i]);
    for (int32_t i = n; i < n + 32; i++)
        v[i] = 0.0;
    int32_t bound[segment_count + 1];
    segment_bounds(n, bound);
    bool windowed = n >= min_windowed_block;
    int32_t which = n == flac_block_frames ? 0 : 1;
    if (windowed && e->window_size[which] != n)
        make_taper(e, which, n);
    int32_t t = n / 12;
    int32_t at[5];
    window_points(n, at);

    // One pass of forward lags over the raw samples, cut where a segment
    // begins and where a window's flat middle begins or ends; prefix[c] the
    // sums over [cut[0], cut[c]). Sums of integers below 2^53 in doubles
    // are exact, so any two cuts subtract to the exact sum between them.
    int32_t cut[segment_count + 1 + 8];
    int32_t cuts = 0;
    for (int32_t s = 0; s <= segment_count; s++)
        cut[cuts++] = bound[s];
    if (windowed)
        for (int32_t p = 0; p < 4; p++) {
            cut[cuts++] = at[p] + t;
            cut[cuts++] = at[p + 1] - t;
        }
    for (int32_t i = 1; i < cuts; i++)  // a few values: insertion sort
        for (int32_t j = i; j > 0 && cut[j - 1] > cut[j]; j--) {
            int32_t swap = cut[j];
            cut[j] = cut[j - 1];
            cut[j - 1] = swap;
        }
    double prefix[segment_count + 1 + 8][16];
    for (int32_t d = 0; d < 16; d++)
        prefix[0][d] = 0.0;
    for (int32_t c = 1; c < cuts; c++) {
        double lags[16];
        forward_lags(v, cut[c - 1], cut[c], lags);
        for (int32_t d = 0; d < 16; d++)
            prefix[c][d] = prefix[c - 1][d] + lags[d];
    }

    // Each segment's sums of products x[m-i] x[m-j]: its forward lags moved
    // back by i samples at both ends.
    double edge[segment_count + 1][lag_count][lag_count];
    for (int32_t b = 0; b <= segment_count; b++)
        for (int32_t d = 0; d < lag_count; d++) {
            double sum = 0.0;
            edge[b][0][d] = 0.0;
            for (int32_t i = 1; i < lag_count; i++) {
                sum += v[bound[b] - i] * v[bound[b] - i + d];
                edge[b][i][d] = sum;
            }
        }
    for (int32_t s = 0; s < segment_count; s++) {
        double lags[lag_count] = {};
        add_lags_between(cut, prefix, bound[s], bound[s + 1], lags);
        int32_t p = 0;
        for (int32_t i = 0; i < lag_count; i++)
            for (int32_t j = 0; j <= i; j++, p++) {
                int32_t d = i - j;
                e->covariance[p][s] = lags[d] + edge[s][i][d] - edge[s + 1][i][d];
            }
    }

    double best_bits = -1.0;
    lpc_choice q;
    double a[lag_count][lag_count];
    double err[lag_count];

    // The windows: a piece [S, E) of a window sums the products in its
    // rising end, its flat middle and its falling end; the ends' sums
    // depend only on where they are, so each is taken once.
    if (windowed) {
        const double* up = e->taper[which];
        double rise[4][16], fall[5][16];
        double* u = e->zone;
        for (int32_t p = 0; p < 4; p++) {
            int32_t from = at[p];
            for (int32_t i = 0; i < t; i++)
                u[i] = up[i] * v[from + i];
            for (int32_t i = t; i < t + 16; i++)
                u[i] = v[from + i];
            forward_lags(u, 0, t, rise[p]);
        }
        for (int32_t p = 1; p <= 4; p++) {
            // u over [E - t - 12, E + 16): flat, the falling end, then zeros.
            int32_t end = at[p];
            int32_t base = end - t - max_lpc_order;
            for (int32_t i = 0; i < max_lpc_order; i++)
                u[i] = v[base + i];
            for (int32_t i = max_lpc_order; i < max_lpc_order + t; i++)
                u[i] = up[end - 1 - (base + i)] * v[base + i];
            for (int32_t i = max_lpc_order + t; i < max_lpc_order + t + 16; i++)
                u[i] = 0.0;
            forward_lags(u, max_lpc_order, max_lpc_order + t, fall[p]);
            // The flat middle's sums took the raw samples where the falling
            // end begins; these put its weights in.
            for (int32_t d = 1; d < lag_count; d++)
                for (int32_t m = end - t - d; m < end - t; m++)
                    fall[p][d] += v[m] * (u[m + d - base] - v[m + d]);
        }
        for (int32_t k = 0; k < window_count; k++) {
            double acf[lag_count] = {};
            for (int32_t p = 0; p < windows[k].pieces; p++) {
                int32_t from = windows[k].span[p][0], to = windows[k].span[p][1];
                add_lags_between(cut, prefix, at[from] + t, at[to] - t, acf);
                for (int32_t d = 0; d < lag_count; d++)
                    acf[d] += rise[from][d] + fall[to][d];
            }
            int32_t top = levinson(acf, a, err);
            if (top == 0 || !(e->energy[which][k] > 0.0))
                continue;
            int32_t order = best_order(err, top, e->energy[which][k], n, bps);
            if (quantise_lpc(a[order], order, &q))
                keep_cheaper(e, bound, q, bps, best, &best_bits);
        }
    }

    // The least-squares predictor over the whole block.
    double c[lag_count][lag_count] = {};
    int32_t p = 0;
    for (int32_t i = 0; i < lag_count; i++)
        for (int32_t j = 0; j <= i; j++, p++)
            for (int32_t sg = 0; sg < segment_count; sg++)
                c[i][j] += e->covariance[p][sg];
    double l[lag_count][lag_count], dg[lag_count], y[lag_count];
    int32_t top = least_squares(c, l, dg, y, err);
    if (top > 0) {
        int32_t order = best_order(err, top, static_cast<double>(n - bound[0]), n, bps);
        double solved[lag_count];
        solve_order(l, dg, y, order, solved);
        if (quantise_lpc(solved, order, &q))
            keep_cheaper(e, bound, q, bps, best, &best_bits);
    }
    return best_bits >= 0.0;
}

void put_signed(bit_writer* w, int32_t v, int32_t bits)
{
    bits_put(w, static_cast<uint32_t>(v) & (bits >= 32 ? 0xffffffffu : (1u << bits) - 1), bits);
}

void put_subframe_header(bit_writer* w, uint32_t type, int32_t wasted)
{
    bits_put(w, type << 1 | (wasted > 0 ? 1 : 0), 8);  // 1 zero bit, 6 bits type, 1 bit wasted flag
    if (wasted > 0)
        bits_put(w, 1, wasted);  // wasted - 1 zeros, then a one
}

// What a channel's subframe is to be, with everything needed to write it
// and its exact size, so that only the subframes of the stereo mode taken
// are written.
enum subframe_kind { constant_subframe, verbatim_subframe, fixed_subframe, lpc_subframe };

struct subframe_choice {
    subframe_kind kind;
    int32_t wasted;            // low zero bits every sample shares, left out
    int32_t bps;               // bits per sample coded, after those
    const int32_t* x;          // the samples coded
    int32_t order;             // the predictor's, fixed or linear
    lpc_choice lpc;
    const int32_t* residual;
    residual_plan plan;
    int64_t bits;              // the subframe's size, header included
};

// Chooses the subframe of channel ch, whose n samples of bps bits are x.
void choose_subframe(flac_encoder* e, int32_t ch, const int32_t* x, int32_t n, int32_t bps, int32_t fixed_order,
                     int64_t fixed_estimate, subframe_choice* choice)
{
    // The bits any sample sets, and those in which any differs from the
    // first: ORs alone, which go as fast as the samples can be read.
    uint32_t any = 0, differ = 0;
    uint32_t first = static_cast<uint32_t>(x[0]);
    for (int32_t i = 0; i < n; i++) {
        any |= static_cast<uint32_t>(x[i]);
        differ |= static_cast<uint32_t>(x[i]) ^ first;
    }
    choice->x = x;
    choice->wasted = 0;
    choice->bps = bps;
    if (differ == 0) {
        choice->kind = constant_subframe;
        choice->bits = 8 + bps;
        return;
    }
    int32_t wasted = 0;
    while (((any >> wasted) & 1) == 0)
        wasted++;
    if (wasted > 0) {
        int32_t* shifted = e->shifted[ch];
        for (int32_t i = 0; i < n; i++)
            shifted[i] = x[i] >> wasted;
        x = shifted;
        bps -= wasted;
        choice->x = x;
        choice->wasted = wasted;
        choice->bps = bps;
    }
    // The 8-bit header, and the wasted bits' count in unary after it.
    int64_t header_bits = 8 + wasted;
    int64_t verbatim_bits = static_cast<int64_t>(n) * bps;

    // The linear predictor the analysis suggests, by its real size.
    lpc_choice lpc = {};
    residual_plan lpc_plan = {};
    int64_t lpc_bits = -1;
    int32_t* lpc_residual = e->residual[ch][0];
    if (n > max_lpc_order * 2) {
        if (cheapest_lpc(e, x, n, bps, &lpc)) {
            flac_lpc_residual(x, n, lpc.coef, lpc.order, lpc.shift, lpc_residual);
            int64_t coded = plan_residual(e, lpc_residual, n, lpc.order, max_partition_order, &lpc_plan);
            if (coded >= 0)
                lpc_bits = lpc.order * (bps + lpc_precision) + 9 + coded;
        }
    }

    // The fixed predictor, by its real size unless its estimate (one Rice
    // parameter for the whole block, which partitions rarely beat by an
    // eighth) already loses to the linear one's real size.
    residual_plan fixed_plan;
    int32_t* fixed_residual = e->residual[ch][1];
    int64_t fixed_bits = -1;
    if (lpc_bits < 0 || wasted > 0 || fixed_estimate - fixed_estimate / 8 <= lpc_bits) {
        fixed_residual_of(x, n, fixed_order, fixed_residual);
        // A fixed residual is at most 16 times a 17-bit sample: always in range.
        fixed_bits =
            fixed_order * bps + plan_residual(e, fixed_residual, n, fixed_order, max_partition_order, &fixed_plan);
    }

    if (lpc_bits >= 0 && (fixed_bits < 0 || lpc_bits < fixed_bits) && lpc_bits < verbatim_bits) {
        choice->kind = lpc_subframe;
        choice->order = lpc.order;
        choice->lpc = lpc;
        choice->residual = lpc_residual;
        choice->plan = lpc_plan;
        choice->bits = header_bits + lpc_bits;
    } else if (fixed_bits >= 0 && fixed_bits < verbatim_bits) {
        choice->kind = fixed_subframe;
        choice->order = fixed_order;
        choice->residual = fixed_residual;
        choice->plan = fixed_plan;
        choice->bits = header_bits + fixed_bits;
    } else {
        choice->kind = verbatim_subframe;
        choice->bits = header_bits + verbatim_bits;
    }
}

// Writes the chosen subframe of n samples.
void write_subframe(bit_writer* w, const subframe_choice& c, int32_t n)
{
    [[maybe_unused]] int64_t start = bits_count(w);
    switch (c.kind) {
    case constant_subframe:
        put_subframe_header(w, 0, 0);
        put_signed(w, c.x[0], c.bps);
        break;
    case verbatim_subframe:
        put_subframe_header(w, 1, c.wasted);
        for (int32_t i = 0; i < n; i++)
            put_signed(w, c.x[i], c.bps);
        break;
    case fixed_subframe:
        put_subframe_header(w, 0x08 | static_cast<uint32_t>(c.order), c.wasted);
        for (int32_t i = 0; i < c.order; i++)
            put_signed(w, c.x[i], c.bps);
        flac_write_residual(w, c.residual, n, c.order, c.plan);
        break;
    case lpc_subframe:
        put_subframe_header(w, 0x20 | static_cast<uint32_t>(c.order - 1), c.wasted);
        for (int32_t i = 0; i < c.order; i++)
            put_signed(w, c.x[i], c.bps);
        assert(c.lpc.shift >= flac_min_qlp_shift && c.lpc.shift <= flac_max_qlp_shift);
        bits_put(w, lpc_precision - 1, 4);                       // 4: coefficient precision - 1
        bits_put(w, static_cast<uint32_t>(c.lpc.shift), 5);      // 5: right shift
        for (int32_t j = 0; j < c.order; j++) {
            assert(c.lpc.coef[j] >= -(1 << (lpc_precision - 1)) && c.lpc.coef[j] < (1 << (lpc_precision - 1)));
            put_signed(w, c.lpc.coef[j], lpc_precision);
        }
        flac_write_residual(w, c.residual, n, c.order, c.plan);
        break;
    }
    assert(bits_count(w) - start == c.bits);
}

// The frame number in the header's variable-length form (up to 21 bits here).
void put_coded_number(bit_writer* w, uint32_t v)
{
    if (v < 0x80) {
        bits_put(w, v, 8);
    } else if (v < 0x800) {
        bits_put(w, 0xc0 | (v >> 6), 8);
        bits_put(w, 0x80 | (v & 0x3f), 8);
    } else if (v < 0x10000) {
        bits_put(w, 0xe0 | (v >> 12), 8);
        bits_put(w, 0x80 | ((v >> 6) & 0x3f), 8);
        bits_put(w, 0x80 | (v & 0x3f), 8);
    } else {
        bits_put(w, 0xf0 | (v >> 18), 8);
        bits_put(w, 0x80 | ((v >> 12) & 0x3f), 8);
        bits_put(w, 0x80 | ((v >> 6) & 0x3f), 8);
        bits_put(w, 0x80 | (v & 0x3f), 8);
    }
}

}  // namespace

void bits_begin(bit_writer* w, unsigned char* out)
{
    w->out = out;
    w->bytes = 0;
    w->acc = 0;
    w->fill = 0;
}

void bits_align(bit_writer* w)
{
    bits_put(w, 0, (8 - (w->fill & 7)) & 7);
    while (w->fill >= 8) {
        w->fill -= 8;
        w->out[w->bytes++] = static_cast<unsigned char>(w->acc >> w->fill);
    }
}

int64_t bits_count(const bit_writer* w)
{
    return w->bytes * 8 + w->fill;
}

uint8_t flac_crc8(const unsigned char* p, int64_t n)
{
    uint8_t c = 0;
    for (int64_t i = 0; i < n; i++)
        c = crc8_table[c ^ p[i]];
    return c;
}

uint16_t flac_crc16(const unsigned char* p, int64_t n)
{
    const auto& t = crc16_tables;
    uint32_t c = 0;
    int64_t i = 0;
    // The running check meets the first two bytes of eight; the others
    // only move through their own zero-byte tables.
    for (; i + 8 <= n; i += 8) {
        c = t[7][p[i] ^ (c >> 8)] ^ t[6][p[i + 1] ^ (c & 0xff)] ^ t[5][p[i + 2]] ^ t[4][p[i + 3]] ^
            t[3][p[i + 4]] ^ t[2][p[i + 5]] ^ t[1][p[i + 6]] ^ t[0][p[i + 7]];
    }
    for (; i < n; i++)
        c = ((c << 8) & 0xffff) ^ t[0][(c >> 8) ^ p[i]];
    return static_cast<uint16_t>(c);
}

// Gives the Rice loop's 64 pending bits back to w, with a full word written
// out first so that bits_put again has fewer than 32 pending.
static void hand_back(bit_writer* w, uint64_t acc, int32_t fill, unsigned char* out)
{
    w->bytes = out - w->out;
    w->acc = acc;
    w->fill = fill;
    if (fill >= 32)
        bits_put(w, 0, 0);  // adds no bit, writes the full word out
}

void flac_write_residual(bit_writer* w, const int32_t* res, int32_t block_size, int32_t predictor_order,
                         const residual_plan& plan)
{
    int32_t param_bits = plan.wide_params ? 5 : 4;
    uint32_t escape = plan.wide_params ? 31 : 15;
    assert(plan.order >= 0 && plan.order <= flac_max_partition_order && (1 << plan.order) <= flac_plan_partitions);
    bits_put(w, plan.wide_params ? 1 : 0, 2);                  // 2: coding method
    bits_put(w, static_cast<uint32_t>(plan.order), 4);         // 4: partition order
    int32_t size = block_size >> plan.order;
    const int32_t* r = res;
    for (int32_t j = 0; j < (1 << plan.order); j++) {
        int32_t count = j == 0 ? size - predictor_order : size;
        if (plan.raw_bits[j] >= 0) {
            int32_t bits = plan.raw_bits[j];
            assert(bits <= flac_max_raw_bits);
            bits_put(w, escape, param_bits);
            bits_put(w, static_cast<uint32_t>(bits), 5);       // 5: bits of each raw sample
            if (bits > 0)
                for (int32_t i = 0; i < count; i++)
                    put_signed(w, r[i], bits);
        } else {
            int32_t k = plan.param[j];
            assert(k >= 0 && k <= (plan.wide_params ? flac_max_rice5_param : flac_max_rice4_param));
            bits_put(w, static_cast<uint32_t>(k), param_bits);
            uint32_t low = (1u << k) - 1;
            // Codes go into 64 pending bits, written out 8 bytes at a
            // time: half as many stores, and a branch taken half as often,
            // as bits_put's 32.
            uint64_t acc = w->acc;
            int32_t fill = w->fill;
            unsigned char* out = w->out + w->bytes;
            for (int32_t i = 0; i < count; i++) {
                uint32_t u = (static_cast<uint32_t>(r[i]) << 1) ^ static_cast<uint32_t>(r[i] >> 31);
                uint32_t q = u >> k;
                // The quotient in unary: q zeros, then the one that ends it,
                // which comes with the remainder's k bits.
                if (q + k < 32) {
                    uint32_t v = (1u << k) | (u & low);
                    int32_t n = static_cast<int32_t>(q) + 1 + k;
                    if (fill + n < 64) {
                        acc = (acc << n) | v;
                        fill += n;
                    } else {
                        // fill >= 32 here, so room is 1 to 32.
                        int32_t room = 64 - fill;
                        put_be(out, (acc << room) | (v >> (n - room)), 8);
                        out += 8;
                        acc = v;
                        fill = n - room;
                    }
                } else {
                    hand_back(w, acc, fill, out);
                    for (; q >= 32; q -= 32)
                        bits_put(w, 0, 32);
                    bits_put(w, 0, static_cast<int32_t>(q));
                    bits_put(w, 1, 1);
                    bits_put(w, u & low, k);
                    acc = w->acc;
                    fill = w->fill;
                    out = w->out + w->bytes;
                }
            }
            hand_back(w, acc, fill, out);
        }
        r += count;
    }
}

BGMRIP_WIDE_CLONES void flac_lpc_residual(const int32_t* x, int32_t n, const int32_t* coef, int32_t order, int32_t shift,
                       int32_t* res)
{
    assert(order >= 1 && order <= max_lpc_order && shift >= flac_min_qlp_shift && shift <= flac_max_qlp_shift);
    switch (order) {
    case 1: lpc_residual_of_order<1>(x, n, coef, shift, res); break;
    case 2: lpc_residual_of_order<2>(x, n, coef, shift, res); break;
    case 3: lpc_residual_of_order<3>(x, n, coef, shift, res); break;
    case 4: lpc_residual_of_order<4>(x, n, coef, shift, res); break;
    case 5: lpc_residual_of_order<5>(x, n, coef, shift, res); break;
    case 6: lpc_residual_of_order<6>(x, n, coef, shift, res); break;
    case 7: lpc_residual_of_order<7>(x, n, coef, shift, res); break;
    case 8: lpc_residual_of_order<8>(x, n, coef, shift, res); break;
    case 9: lpc_residual_of_order<9>(x, n, coef, shift, res); break;
    case 10: lpc_residual_of_order<10>(x, n, coef, shift, res); break;
    case 11: lpc_residual_of_order<11>(x, n, coef, shift, res); break;
    default: lpc_residual_of_order<12>(x, n, coef, shift, res); break;
    }
}

int32_t flac_head_size(int64_t total_samples, const char* vendor, const char* const* comments, int32_t count)
{
    int64_t size = 4 + 4 + 34 + 4 + 18 * int64_t{seek_point_count(total_samples)};
    size += 4 + 4 + static_cast<int64_t>(std::strlen(vendor)) + 4;
    for (int32_t i = 0; i < count; i++)
        size += 4 + static_cast<int64_t>(std::strlen(comments[i]));
    size += 4 + flac_padding_bytes;
    return static_cast<int32_t>(size);
}

void flac_begin(flac_stream* s, unsigned char* head, int64_t total_samples, const char* vendor,
                const char* const* comments, int32_t count)
{
    int32_t points = seek_point_count(total_samples);
    s->total_samples = total_samples;
    s->samples_done = 0;
    s->frame_number = 0;
    s->frames_bytes = 0;
    s->min_frame_bytes = 0;
    s->max_frame_bytes = 0;
    s->seek_points = points;
    s->seek_next = 0;
    md5_begin(&s->md5);

    unsigned char* p = head;
    std::memcpy(p, "fLaC", 4);                                   // 4: signature
    p += 4;
    put_block_header(p, false, 0, 34);                           // STREAMINFO
    p += 4;
    put_be(p + 0, flac_block_frames, 2);                         // 2: smallest block but the last
    put_be(p + 2, flac_block_frames, 2);                         // 2: largest block
    put_be(p + 4, 0, 3);                                         // 3: smallest frame, known at the end
    put_be(p + 7, 0, 3);                                         // 3: largest frame, known at the end
    // 20 bits 44100 Hz, 3 bits channels - 1, 5 bits bits per sample - 1,
    // 36 bits total samples.
    uint64_t packed = uint64_t{44100} << 44 | uint64_t{1} << 41 | uint64_t{15} << 36 |
                      (static_cast<uint64_t>(total_samples) & 0xfffffffffull);
    put_be(p + 10, packed, 8);
    std::memset(p + 18, 0, 16);                                  // 16: MD5, known at the end
    p += 34;

    put_block_header(p, false, 3, 18 * points);                  // SEEKTABLE
    p += 4;
    for (int32_t k = 0; k < points; k++) {
        int64_t frame = k * flac_seek_spacing / flac_block_frames;
        int64_t first = frame * flac_block_frames;
        int64_t frames = total_samples - first < flac_block_frames ? total_samples - first : flac_block_frames;
        put_be(p + 0, static_cast<uint64_t>(first), 8);          // 8: first sample of the frame
        put_be(p + 8, 0, 8);                                     // 8: frame's offset, known when it is written
        put_be(p + 16, static_cast<uint64_t>(frames), 2);        // 2: samples in the frame
        p += 18;
    }

    int32_t comment_bytes = 4 + static_cast<int32_t>(std::strlen(vendor)) + 4;
    for (int32_t i = 0; i < count; i++)
        comment_bytes += 4 + static_cast<int32_t>(std::strlen(comments[i]));
    put_block_header(p, false, 4, comment_bytes);                // VORBIS_COMMENT
    p += 4;
    uint32_t vendor_length = static_cast<uint32_t>(std::strlen(vendor));
    put_le32(p, vendor_length);                                  // 4: vendor string length, little-endian
    std::memcpy(p + 4, vendor, vendor_length);                   // the vendor string
    p += 4 + vendor_length;
    put_le32(p, static_cast<uint32_t>(count));                   // 4: number of comments
    p += 4;
    for (int32_t i = 0; i < count; i++) {
        uint32_t length = static_cast<uint32_t>(std::strlen(comments[i]));
        put_le32(p, length);                                     // 4: comment length
        std::memcpy(p + 4, comments[i], length);                 // NAME=value
        p += 4 + length;
    }

    put_block_header(p, true, 1, flac_padding_bytes);            // PADDING, the last block
    std::memset(p + 4, 0, flac_padding_bytes);
}

flac_encoder* flac_encoder_new()
{
    flac_encoder* e = new (std::nothrow) flac_encoder;
    if (e != nullptr) {
        e->window_size[0] = 0;
        e->window_size[1] = 0;
    }
    return e;
}

void flac_encoder_free(flac_encoder* e)
{
    delete e;
}

int32_t flac_encode_frame(flac_encoder* e, const unsigned char* pcm, int32_t frames, uint32_t frame_number,
                          unsigned char* out)
{
    assert(frames >= 1 && frames <= flac_block_frames);
    auto& channel = e->channel;
    int32_t* left = channel[0];
    int32_t* right = channel[1];
    int32_t* mid = channel[2];
    int32_t* side = channel[3];
    for (int32_t i = 0; i < frames; i++) {
        const unsigned char* p = pcm + 4 * i;
        int32_t l = static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
        int32_t r = static_cast<int16_t>(static_cast<uint16_t>(p[2] | p[3] << 8));
        left[i] = l;
        right[i] = r;
        mid[i] = (l + r) >> 1;
        side[i] = l - r;
    }

    // The stereo mode by estimate: each channel's cost with its best fixed
    // predictor, Rice coded in stereo_parts parts with a parameter each so
    // that a loud passage does not set the cost of a quiet one, or stored
    // verbatim when that is less (noise); then the cheapest pair.
    int32_t order[4];
    int64_t cost[4];
    int64_t fixed_cost[4];  // the fixed predictor's estimated bits
    // Part g holds the residuals [at[g], at[g + 1]), after the warm-up of
    // the highest fixed order.
    int32_t parts = frames >= 4 + 64 * stereo_parts ? stereo_parts : 1;
    int32_t at[stereo_parts + 1];
    for (int32_t g = 0; g <= parts; g++)
        at[g] = 4 + g * (frames - 4) / parts;
    for (int32_t c = 0; c < 4; c++) {
        uint64_t sums[5] = {};
        uint64_t part[stereo_parts][5];
        for (int32_t g = 0; g < parts; g++) {
            fixed_sums(channel[c] + at[g] - 4, at[g + 1] - at[g] + 4, part[g]);
            for (int32_t o = 0; o < 5; o++)
                sums[o] += part[g][o];
        }
        order[c] = best_fixed_order(sums, frames);
        int32_t k;
        int64_t counted = frames > 4 ? frames - 4 : 1;
        int64_t verbatim = counted * (c == 3 ? 17 : 16);
        int64_t rice = 0;
        if (parts == 1)
            rice = rice_cost(2 * sums[order[c]], counted, 30, &k);
        else  // with a parameter's 5 bits for each part
            for (int32_t g = 0; g < parts; g++)
                rice += 5 + rice_cost(2 * part[g][order[c]], at[g + 1] - at[g], 30, &k);
        cost[c] = rice < verbatim ? rice : verbatim;
        fixed_cost[c] = rice + order[c] * (c == 3 ? 17 : 16);
    }
    // Channel assignment code, then the two channels coded.
    struct stereo_mode {
        uint32_t code;
        int32_t first, second;
    };
    const stereo_mode modes[4] = {{1, 0, 1}, {8, 0, 3}, {9, 3, 1}, {10, 2, 3}};
    int32_t mode = 0;
    for (int32_t m = 1; m < 4; m++)
        if (cost[modes[m].first] + cost[modes[m].second] < cost[modes[mode].first] + cost[modes[mode].second])
            mode = m;

    // Where another mode is estimated within close_margin of the best, the
    // channels of both are coded and the mode of fewer real bits taken.
    int32_t runner_up = -1;
    for (int32_t m = 0; m < 4; m++) {
        if (m == mode)
            continue;
        int64_t c = cost[modes[m].first] + cost[modes[m].second];
        int64_t best = cost[modes[mode].first] + cost[modes[mode].second];
        if ((c - best) * close_margin <= best &&
            (runner_up < 0 || c < cost[modes[runner_up].first] + cost[modes[runner_up].second]))
            runner_up = m;
    }
    bool chosen[4] = {};
    subframe_choice choice[4];
    for (int32_t m : {mode, runner_up}) {
        if (m < 0)
            continue;
        for (int32_t ch : {modes[m].first, modes[m].second}) {
            if (chosen[ch])
                continue;
            choose_subframe(e, ch, channel[ch], frames, ch == 3 ? 17 : 16, order[ch], fixed_cost[ch], &choice[ch]);
            chosen[ch] = true;
        }
    }
    if (runner_up >= 0 && choice[modes[runner_up].first].bits + choice[modes[runner_up].second].bits <
                              choice[modes[mode].first].bits + choice[modes[mode].second].bits)
        mode = runner_up;
    bit_writer w;
    bits_begin(&w, out);
    bits_put(&w, 0xfff8, 16);  // 15 bits sync code, 1 bit fixed block size
    uint32_t size_code = frames == flac_block_frames ? 12 : frames <= 256 ? 6 : 7;
    bits_put(&w, size_code, 4);                                  // 4: block size code
    bits_put(&w, 9, 4);                                          // 4: 44.1 kHz
    bits_put(&w, modes[mode].code, 4);                           // 4: channel assignment
    bits_put(&w, 4, 3);                                          // 3: 16 bits per sample
    bits_put(&w, 0, 1);                                          // 1: reserved
    put_coded_number(&w, frame_number);
    if (size_code == 6)
        bits_put(&w, static_cast<uint32_t>(frames - 1), 8);      // 8: block size - 1
    else if (size_code == 7)
        bits_put(&w, static_cast<uint32_t>(frames - 1), 16);     // 16: block size - 1
    bits_align(&w);
    bits_put(&w, flac_crc8(out, w.bytes), 8);                    // 8: header CRC

    for (int32_t ch : {modes[mode].first, modes[mode].second})
        write_subframe(&w, choice[ch], frames);
    bits_align(&w);
    bits_put(&w, flac_crc16(out, w.bytes), 16);                  // 16: frame CRC
    bits_align(&w);

    assert(w.bytes <= flac_max_frame_bytes);
    return static_cast<int32_t>(w.bytes);
}

void flac_sign_samples(flac_stream* s, const unsigned char* pcm, int64_t bytes)
{
    md5_update(&s->md5, pcm, bytes);
}

void flac_note_frame(flac_stream* s, unsigned char* head, int32_t frames, int32_t bytes)
{
    while (s->seek_next < s->seek_points &&
           s->seek_next * flac_seek_spacing / flac_block_frames == s->frame_number) {
        put_be(head + seektable_at + 18 * s->seek_next + 8, static_cast<uint64_t>(s->frames_bytes), 8);
        s->seek_next++;
    }
    uint32_t size = static_cast<uint32_t>(bytes);
    if (s->frame_number == 0 || size < s->min_frame_bytes)
        s->min_frame_bytes = size;
    if (size > s->max_frame_bytes)
        s->max_frame_bytes = size;
    s->frames_bytes += bytes;
    s->samples_done += frames;
    s->frame_number++;
}

int32_t flac_encode_block(flac_stream* s, flac_encoder* e, unsigned char* head, const unsigned char* pcm,
                          int32_t frames, unsigned char* out)
{
    int32_t bytes = flac_encode_frame(e, pcm, frames, s->frame_number, out);
    flac_sign_samples(s, pcm, int64_t{frames} * 4);
    flac_note_frame(s, head, frames, bytes);
    return bytes;
}

int32_t flac_finish(flac_stream* s, unsigned char* head)
{
    put_be(head + streaminfo_at + 4, s->min_frame_bytes, 3);
    put_be(head + streaminfo_at + 7, s->max_frame_bytes, 3);
    md5_end(&s->md5, head + streaminfo_at + 18);
    return seektable_at + 18 * s->seek_points;
}
