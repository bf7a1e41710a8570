// The residual a quantised linear predictor leaves, unrolled for each order.
#include "audio/flac/lpc_residual.h"

#include <cassert>

#include "audio/flac/wide_loops.h"
#include "audio/flac/workspace.h"

namespace {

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

[[gnu::always_inline]] inline void residual_loop(const int32_t* x, int32_t n, const int32_t* coef, int32_t order,
                                                int32_t shift, int32_t* res)
{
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

void residual_plain(const int32_t* x, int32_t n, const int32_t* coef, int32_t order, int32_t shift, int32_t* res)
{
    residual_loop(x, n, coef, order, shift, res);
}

BGMRIP_WIDE_TARGET void residual_wide(const int32_t* x, int32_t n, const int32_t* coef, int32_t order, int32_t shift,
                                      int32_t* res)
{
    residual_loop(x, n, coef, order, shift, res);
}

}  // namespace

void flac_lpc_residual(const int32_t* x, int32_t n, const int32_t* coef, int32_t order, int32_t shift, int32_t* res)
{
    assert(order >= 1 && order <= max_lpc_order && shift >= flac_min_qlp_shift && shift <= flac_max_qlp_shift);
    if (flac_wide_loops())
        residual_wide(x, n, coef, order, shift, res);
    else
        residual_plain(x, n, coef, order, shift, res);
}
