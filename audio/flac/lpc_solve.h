// Predictors from sums of products, and their quantisation.
#pragma once

#include <cstdint>

#include "audio/flac/workspace.h"

// A linear predictor for a channel: the coefficients of the estimated best
// order, quantised.
struct lpc_choice {
    int32_t order;
    int32_t shift;
    int32_t coef[max_lpc_order];
};

// Quantises the predictor a[1..order] at lpc_precision bits. False when none is usable.
bool quantise_lpc(const double* a, int32_t order, lpc_choice* choice);

// The order up to top estimated to take the fewest bits, from the squared
// error err[o] each order leaves over `count` samples of a block of n.
int32_t best_order(const double* err, int32_t top, double count, int32_t n, int32_t bps);

// Levinson-Durbin on the lags acf: the predictor of every order a[o][1..o]
// and the error each leaves. Returns the highest order solved, 0 when none is.
int32_t levinson(const double* acf, double a[lag_count][lag_count], double err[lag_count]);

// Factors the sums of products c (only j <= i read) as L D L^T, with the
// squared residual err[o] each order leaves. Returns the highest order solved.
int32_t least_squares(const double c[lag_count][lag_count], double l[lag_count][lag_count], double dg[lag_count],
                      double y[lag_count], double err[lag_count]);

// The order-k predictor a[1..k] from least_squares' factors.
void solve_order(const double l[lag_count][lag_count], const double dg[lag_count], const double y[lag_count],
                 int32_t k, double a[lag_count]);
