// The fixed predictors of orders 0 to 4: their residual sums, the order the
// sums favour, and the residual of the order chosen.
#include "audio/flac/fixed.h"

#include "audio/flac/wide_loops.h"

namespace {

// Inlined into both twins below, so that each is built for its own
// instruction set.
[[gnu::always_inline]] inline void sums_loop(const int32_t* x, int32_t n, uint64_t sums[5])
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

void sums_plain(const int32_t* x, int32_t n, uint64_t sums[5])
{
    sums_loop(x, n, sums);
}

BGMRIP_WIDE_TARGET void sums_wide(const int32_t* x, int32_t n, uint64_t sums[5])
{
    sums_loop(x, n, sums);
}

}  // namespace

void fixed_sums(const int32_t* x, int32_t n, uint64_t sums[5])
{
    if (flac_wide_loops())
        sums_wide(x, n, sums);
    else
        sums_plain(x, n, sums);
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
