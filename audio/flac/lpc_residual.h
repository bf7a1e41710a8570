// The residual of a quantised linear predictor.
#pragma once

#include <cstdint>

// res[i - order] = x[i] - (sum of coef[j] * x[i - 1 - j] >> shift) for i
// from order to n - 1. Order 1 to 12; the sums are 64-bit where they need
// to be, so any coefficients and samples of up to 17 bits do.
void flac_lpc_residual(const int32_t* x, int32_t n, const int32_t* coef, int32_t order, int32_t shift,
                       int32_t* res);
