// One thread's workspace for encoding frames, and the analysis's sizes that
// shape it. It holds nothing of a stream's order, so any thread may encode
// any frame with its own.
#pragma once

#include <cstdint>

#include "audio/flac/format.h"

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

// Bits of a quantised coefficient.
constexpr int32_t lpc_precision = 13;
static_assert(lpc_precision <= flac_max_qlp_precision);

// Partitions of a residual: 2^order, order 6 at most.
constexpr int32_t flac_plan_partitions = 64;
constexpr int32_t max_partition_order = 6;
static_assert(max_partition_order <= flac_max_partition_order && (1 << max_partition_order) <= flac_plan_partitions);

// The windows' taper depends only on the block size, so it is made once,
// with each window's energy, and kept.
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
    uint64_t quotients[2][flac_plan_partitions][flac_rice_param_count];  // partition search: [level's turn][partition][parameter]
    uint32_t any[2][flac_plan_partitions];       // all folded values of a partition ORed: their width
};

// A workspace, and its release. Null when memory is short.
flac_encoder* flac_encoder_new();
void flac_encoder_free(flac_encoder* e);
