// The cheapest partitioned Rice coding of a residual: how many partitions,
// and each one's parameter or raw width, costed exactly for every order.
#include "audio/flac/rice_partitions.h"

#include <cstring>

#include "audio/flac/numeric.h"
#include "audio/flac/workspace.h"
#include "audio/flac/wide_loops.h"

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

namespace {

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

// The smallest partitions: 2^top of them, each of `size` samples but the
// first, which lacks the warm-up's `order`.
struct partitioning {
    int32_t top;
    int32_t parts;
    int32_t size;
};

// The highest order up to max_order that divides the block evenly and
// leaves the first partition a sample past the warm-up.
partitioning smallest_partitions(int32_t n, int32_t order, int32_t max_order)
{
    int32_t top = max_order;
    while (top > 0 && ((n & ((1 << top) - 1)) != 0 || (n >> top) <= order))
        top--;
    return {top, 1 << top, n >> top};
}

// The residual's index range [*from, *to) of smallest partition j.
[[gnu::always_inline]] inline void partition_range(const partitioning& p, int32_t order, int32_t j, int32_t* from,
                                                   int32_t* to)
{
    *from = j == 0 ? 0 : j * p.size - order;
    *to = (j + 1) * p.size - order;
}

// One pass folds the residual and sums each smallest partition; [*low,
// *high] the parameters those sums suggest. Returns all folded values ORed.
[[gnu::always_inline]] inline uint32_t fold_partitions(flac_encoder* e, const int32_t* res, const partitioning& p,
                                                       int32_t order, int32_t* low, int32_t* high)
{
    uint32_t any_all = 0;
    *low = flac_max_rice5_param;
    *high = 0;
    for (int32_t j = 0; j < p.parts; j++) {
        int32_t from, to;
        partition_range(p, order, j, &from, &to);
        uint32_t o = 0;
        uint64_t sum = 0;
        for (int32_t i = from; i < to; i++) {
            uint32_t u = (static_cast<uint32_t>(res[i]) << 1) ^ static_cast<uint32_t>(res[i] >> 31);
            e->folded[i] = u;
            o |= u;
            sum += u;
        }
        any_all |= o;
        e->any[0][j] = o;
        e->quotients[0][j][0] = sum;
        int32_t k;
        rice_cost(sum, to - from, flac_max_rice5_param, &k);
        *low = k < *low ? k : *low;
        *high = k > *high ? k : *high;
    }
    return any_all;
}

// One pass over each smallest partition sums the quotients of up to four
// parameters side by side, for parameters first_k to high; 32-bit sums,
// which go twice as fast, where they cannot overflow.
[[gnu::always_inline]] inline void sum_quotients(flac_encoder* e, const partitioning& p, int32_t order,
                                                 int32_t first_k, int32_t high, bool narrow)
{
    constexpr int32_t top_k = flac_max_rice5_param;
    for (int32_t j = 0; j < p.parts; j++) {
        int32_t from, to;
        partition_range(p, order, j, &from, &to);
        for (int32_t k = first_k; k <= high; k += 4) {
            int32_t k1 = k + 1 <= top_k ? k + 1 : top_k, k2 = k + 2 <= top_k ? k + 2 : top_k,
                    k3 = k + 3 <= top_k ? k + 3 : top_k;
            uint64_t q[4];
            if (narrow)
                quotient_sums<uint32_t>(e->folded, from, to, k, k1, k2, k3, q);
            else
                quotient_sums<uint64_t>(e->folded, from, to, k, k1, k2, k3, q);
            for (int32_t d = 0; d < 4 && k + d <= high; d++)
                e->quotients[0][j][k + d] = q[d];
        }
    }
}

// The sums of the partitions of one order less, each of two halves, from
// turn cur into turn next.
[[gnu::always_inline]] inline void merge_halves(flac_encoder* e, int32_t cur, int32_t next, int32_t count_parts,
                                                int32_t low, int32_t high)
{
    auto& quotients = e->quotients;
    auto& any = e->any;
    for (int32_t j = 0; j < count_parts; j++) {
        any[next][j] = any[cur][2 * j] | any[cur][2 * j + 1];
        quotients[next][j][0] = quotients[cur][2 * j][0] + quotients[cur][2 * j + 1][0];
        for (int32_t k = low; k <= high; k++)
            quotients[next][j][k] = quotients[cur][2 * j][k] + quotients[cur][2 * j + 1][k];
    }
}

// The bits of the residual coded with 2^level partitions, whose sums are in
// turn cur, and that plan: 4-bit parameters up to 14, or 5-bit ones up to
// 30, whichever is smaller.
[[gnu::always_inline]] inline int64_t cost_level(const flac_encoder* e, int32_t cur, int32_t level, int32_t n,
                                                 int32_t order, int32_t low, int32_t high, residual_plan* plan)
{
    int32_t count_parts = 1 << level;
    int32_t part_size = n >> level;
    int64_t bits4 = 6, bits5 = 6;  // 2 bits method, 4 bits order
    int8_t param4[flac_plan_partitions], param5[flac_plan_partitions];
    int8_t raw4[flac_plan_partitions], raw5[flac_plan_partitions];
    for (int32_t j = 0; j < count_parts; j++) {
        int64_t count = j == 0 ? part_size - order : part_size;
        int32_t raw_width = bit_length(e->any[cur][j]);
        int64_t raw = 5 + count * raw_width;
        int64_t r4 = -1, r5 = -1;
        int32_t k4 = 0, k5 = 0;
        // The bits fall and then rise with k: a step up costs a bit per
        // value and saves, per value, half its quotient rounded up, a
        // saving that only shrinks as k grows. Past the first rise none
        // can be smaller.
        for (int32_t k = low; k <= high; k++) {
            int64_t bits = count * (k + 1) + static_cast<int64_t>(e->quotients[cur][j][k]);
            if (r5 >= 0 && bits > r5)
                break;
            if (k <= flac_max_rice4_param && (r4 < 0 || bits < r4)) {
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
    plan->order = level;
    plan->wide_params = wide;
    std::memcpy(plan->param, wide ? param5 : param4, sizeof plan->param);
    std::memcpy(plan->raw_bits, wide ? raw5 : raw4, sizeof plan->raw_bits);
    return wide ? bits5 : bits4;
}

// Bits of the whole residual (n samples in the block, order warm-up) as the
// cheapest partitioning codes it, with that plan; -1 for a residual outside
// [-2^30, 2^30), which a raw partition of 31 bits could not hold. The
// quotients' sums for every parameter, taken over the smallest partitions,
// add up to those of the larger ones, so every partitioning is costed
// exactly.
// Inlined into both twins below, so that each is built for its own
// instruction set.
[[gnu::always_inline]] inline int64_t plan_loop(flac_encoder* e, const int32_t* res, int32_t n, int32_t order,
                                                int32_t max_order, residual_plan* plan)
{
    partitioning p = smallest_partitions(n, order, max_order);
    // The parameters worth costing: one either side of those the sums
    // suggest for the smallest partitions; a larger partition's best lies
    // among its halves'.
    int32_t low, high;
    uint32_t any_all = fold_partitions(e, res, p, order, &low, &high);
    if (any_all >> flac_max_raw_bits != 0)
        return -1;
    // Beyond this parameter every quotient is 0 and bits only grow.
    int32_t widest = bit_length(any_all);
    if (widest > flac_max_rice5_param)
        widest = flac_max_rice5_param;
    low = low > 0 ? low - 1 : 0;
    high = high + 1 < widest ? high + 1 : widest;
    bool narrow = widest + bit_length(static_cast<uint64_t>(p.size)) <= 32;
    sum_quotients(e, p, order, low > 0 ? low : 1, high, narrow);

    int64_t best_bits = -1;
    int cur = 0;
    for (int32_t level = p.top; level >= 0; level--) {
        if (level < p.top) {
            merge_halves(e, cur, cur ^ 1, 1 << level, low, high);
            cur ^= 1;
        }
        residual_plan here;
        int64_t bits = cost_level(e, cur, level, n, order, low, high, &here);
        if (best_bits < 0 || bits < best_bits) {
            best_bits = bits;
            *plan = here;
        }
    }
    return best_bits;
}

int64_t plan_plain(flac_encoder* e, const int32_t* res, int32_t n, int32_t order, int32_t max_order,
                   residual_plan* plan)
{
    return plan_loop(e, res, n, order, max_order, plan);
}

BGMRIP_WIDE_TARGET int64_t plan_wide(flac_encoder* e, const int32_t* res, int32_t n, int32_t order,
                                     int32_t max_order, residual_plan* plan)
{
    return plan_loop(e, res, n, order, max_order, plan);
}

}  // namespace

int64_t plan_residual(flac_encoder* e, const int32_t* res, int32_t n, int32_t order, int32_t max_order,
                      residual_plan* plan)
{
    return flac_wide_loops() ? plan_wide(e, res, n, order, max_order, plan)
                             : plan_plain(e, res, n, order, max_order, plan);
}
