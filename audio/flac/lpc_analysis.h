// The choice of a channel's linear predictor.
#pragma once

#include <cstdint>

#include "audio/flac/lpc_solve.h"
#include "audio/flac/workspace.h"

// The candidate for channel x (n samples of bps bits, after any wasted
// bits) estimated smallest, in *best; false when none is usable.
bool cheapest_lpc(flac_encoder* e, const int32_t* x, int32_t n, int32_t bps, lpc_choice* best);
