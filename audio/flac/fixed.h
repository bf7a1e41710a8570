// The fixed predictors of orders 0 to 4.
#pragma once

#include <cstdint>

constexpr int32_t max_fixed_order = 4;

// Sums of |residual| of the fixed predictors of orders 0 to 4, all taken over
// the samples from the fifth on so that they compare.
void fixed_sums(const int32_t* x, int32_t n, uint64_t sums[max_fixed_order + 1]);

// The order of the smallest sum that a block of n has the warm-up for.
int32_t best_fixed_order(const uint64_t sums[max_fixed_order + 1], int32_t n);

// The residual of the fixed predictor of that order: res[i - order] for i from order to n - 1.
void fixed_residual_of(const int32_t* x, int32_t n, int32_t order, int32_t* res);
