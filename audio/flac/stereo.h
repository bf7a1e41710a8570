// A block's four channels and the choice of two of them to code.
#pragma once

#include <cstdint>

#include "audio/flac/workspace.h"

// Channel assignment code, then the two channels coded.
struct stereo_mode {
    uint32_t code;
    int32_t first, second;
};
constexpr int32_t stereo_mode_count = 4;
constexpr stereo_mode stereo_modes[stereo_mode_count] = {{1, 0, 1}, {8, 0, 3}, {9, 3, 1}, {10, 2, 3}};

// Each channel's best fixed order and estimated cost, which choose the mode.
struct stereo_estimate {
    int32_t order[4];
    int64_t cost[4];        // the cheaper of Rice coded and verbatim
    int64_t fixed_cost[4];  // the fixed predictor's estimated bits
};

// Splits `frames` 16-bit little-endian left/right pairs into e's left,
// right, mid and side channels.
void split_channels(flac_encoder* e, const unsigned char* pcm, int32_t frames);

// Estimates each of e's four channels.
void estimate_channels(const flac_encoder* e, int32_t frames, stereo_estimate* est);

// The mode estimated cheapest, and in *runner_up another estimated within a
// small margin of it (-1 when none is), whose channels are worth coding too.
int32_t cheapest_mode(const stereo_estimate& est, int32_t* runner_up);
