// The linear predictor for a channel: every window's and the least-squares
// one, each costed from the squared residual it leaves per segment, and
// the one estimated smallest kept.
#include "audio/flac/lpc_analysis.h"

#include <cmath>
#include <cstring>

#include "audio/flac/lpc_solve.h"
#include "audio/flac/lpc_windows.h"
#include "audio/flac/numeric.h"
#include "audio/flac/wide_loops.h"

namespace {

// Four doubles side by side; the compiler spreads them over whatever vector
// registers the target has, each lane its own IEEE operations.
typedef double double4 __attribute__((vector_size(32)));

// Forward lags of v over m in [from, to): out[d] = the sum of v[m] v[m + d]
// for d < 16, added in the order of m; v must hold 15 more values past
// `to`. Sixteen lags go side by side in four vectors, the last three unused.
// Inlined into both twins below, so that each is built for its own
// instruction set.
[[gnu::always_inline]] inline void lags_loop(const double* v, int32_t from, int32_t to, double out[16])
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

void lags_plain(const double* v, int32_t from, int32_t to, double out[16])
{
    lags_loop(v, from, to, out);
}

BGMRIP_WIDE_TARGET void lags_wide(const double* v, int32_t from, int32_t to, double out[16])
{
    lags_loop(v, from, to, out);
}

void forward_lags(const double* v, int32_t from, int32_t to, double out[16])
{
    if (flac_wide_loops())
        lags_wide(v, from, to, out);
    else
        lags_plain(v, from, to, out);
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
[[gnu::always_inline]] inline void energies_loop(const double (*cov)[segment_count], const double* c, int32_t order,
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

void energies_plain(const double (*cov)[segment_count], const double* c, int32_t order, double energy[segment_count])
{
    energies_loop(cov, c, order, energy);
}

BGMRIP_WIDE_TARGET void energies_wide(const double (*cov)[segment_count], const double* c, int32_t order,
                                      double energy[segment_count])
{
    energies_loop(cov, c, order, energy);
}

void segment_energies(const double (*cov)[segment_count], const double* c, int32_t order, double energy[segment_count])
{
    if (flac_wide_loops())
        energies_wide(cov, c, order, energy);
    else
        energies_plain(cov, c, order, energy);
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

// Where the analysis of a block cuts it: segment bounds, and where a
// window's flat middle begins or ends, sorted; prefix[c] the forward lags
// over [cut[0], cut[c]).
constexpr int32_t max_cuts = segment_count + 1 + 8;
struct lag_cuts {
    int32_t cut[max_cuts];
    int32_t cuts;
    double prefix[max_cuts][16];
};

// One pass of forward lags over the raw samples v, cut where a segment
// begins and where a window's flat middle begins or ends. Sums of integers
// below 2^53 in doubles are exact, so any two cuts subtract to the exact
// sum between them.
void take_lag_cuts(const double* v, const int32_t bound[segment_count + 1], bool windowed, const int32_t at[5],
                   int32_t t, lag_cuts* lc)
{
    int32_t* cut = lc->cut;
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
    lc->cuts = cuts;
    for (int32_t d = 0; d < 16; d++)
        lc->prefix[0][d] = 0.0;
    for (int32_t c = 1; c < cuts; c++) {
        double lags[16];
        forward_lags(v, cut[c - 1], cut[c], lags);
        for (int32_t d = 0; d < 16; d++)
            lc->prefix[c][d] = lc->prefix[c - 1][d] + lags[d];
    }
}

// Each segment's sums of products x[m-i] x[m-j] into e->covariance: its
// forward lags moved back by i samples at both ends.
void segment_covariance(flac_encoder* e, const double* v, const int32_t bound[segment_count + 1], const lag_cuts& lc)
{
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
        add_lags_between(lc.cut, lc.prefix, bound[s], bound[s + 1], lags);
        int32_t p = 0;
        for (int32_t i = 0; i < lag_count; i++)
            for (int32_t j = 0; j <= i; j++, p++) {
                int32_t d = i - j;
                e->covariance[p][s] = lags[d] + edge[s][i][d] - edge[s + 1][i][d];
            }
    }
}

// The sums of the windows' tapered ends, which depend only on where they
// are, so each is taken once: rise[p] over the rising end that starts at
// at[p], fall[p] over the falling end that stops at at[p].
void end_lags(flac_encoder* e, const double* v, int32_t which, const int32_t at[5], int32_t t, double rise[4][16],
              double fall[5][16])
{
    const double* up = e->taper[which];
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
}

// The windows' predictors: a piece [S, E) of a window sums the products in
// its rising end, its flat middle and its falling end.
void window_candidates(flac_encoder* e, const double* v, int32_t n, int32_t bps, const int32_t bound[segment_count + 1],
                       const lag_cuts& lc, lpc_choice* best, double* best_bits)
{
    int32_t which = n == flac_block_frames ? 0 : 1;
    if (e->window_size[which] != n)
        make_taper(e, which, n);
    int32_t t = n / 12;
    int32_t at[5];
    window_points(n, at);
    double rise[4][16], fall[5][16];
    end_lags(e, v, which, at, t, rise, fall);
    double a[lag_count][lag_count];
    double err[lag_count];
    lpc_choice q;
    for (int32_t k = 0; k < window_count; k++) {
        double acf[lag_count] = {};
        for (int32_t p = 0; p < windows[k].pieces; p++) {
            int32_t from = windows[k].span[p][0], to = windows[k].span[p][1];
            add_lags_between(lc.cut, lc.prefix, at[from] + t, at[to] - t, acf);
            for (int32_t d = 0; d < lag_count; d++)
                acf[d] += rise[from][d] + fall[to][d];
        }
        int32_t top = levinson(acf, a, err);
        if (top == 0 || !(e->energy[which][k] > 0.0))
            continue;
        int32_t order = best_order(err, top, e->energy[which][k], n, bps);
        if (quantise_lpc(a[order], order, &q))
            keep_cheaper(e, bound, q, bps, best, best_bits);
    }
}

// The least-squares predictor over the whole block, from the segments' sums.
void least_squares_candidate(const flac_encoder* e, int32_t n, int32_t bps, const int32_t bound[segment_count + 1],
                             lpc_choice* best, double* best_bits)
{
    double c[lag_count][lag_count] = {};
    int32_t p = 0;
    for (int32_t i = 0; i < lag_count; i++)
        for (int32_t j = 0; j <= i; j++, p++)
            for (int32_t sg = 0; sg < segment_count; sg++)
                c[i][j] += e->covariance[p][sg];
    double l[lag_count][lag_count], dg[lag_count], y[lag_count], err[lag_count];
    int32_t top = least_squares(c, l, dg, y, err);
    if (top == 0)
        return;
    int32_t order = best_order(err, top, static_cast<double>(n - bound[0]), n, bps);
    double solved[lag_count];
    solve_order(l, dg, y, order, solved);
    lpc_choice q;
    if (quantise_lpc(solved, order, &q))
        keep_cheaper(e, bound, q, bps, best, best_bits);
}

}  // namespace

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
    int32_t at[5];
    window_points(n, at);
    lag_cuts lc;
    take_lag_cuts(v, bound, windowed, at, n / 12, &lc);
    segment_covariance(e, v, bound, lc);
    double best_bits = -1.0;
    if (windowed)
        window_candidates(e, v, n, bps, bound, lc, best, &best_bits);
    least_squares_candidate(e, n, bps, bound, best, &best_bits);
    return best_bits >= 0.0;
}
