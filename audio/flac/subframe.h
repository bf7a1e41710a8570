// A channel's subframe: its choice by exact size, and its writing.
#pragma once

#include <cstdint>

#include "audio/flac/bit_writer.h"
#include "audio/flac/lpc_solve.h"
#include "audio/flac/rice_partitions.h"
#include "audio/flac/workspace.h"

// What a channel's subframe is to be, with everything needed to write it
// and its exact size, so that only the subframes of the stereo mode taken
// are written.
enum subframe_kind { constant_subframe, verbatim_subframe, fixed_subframe, lpc_subframe };

struct subframe_choice {
    subframe_kind kind;
    int32_t wasted;            // low zero bits every sample shares, left out
    int32_t bps;               // bits per sample coded, after those
    const int32_t* x;          // the samples coded
    int32_t order;             // the predictor's, fixed or linear
    lpc_choice lpc;
    const int32_t* residual;
    residual_plan plan;
    int64_t bits;              // the subframe's size, header included
};

// Chooses the subframe of channel ch, whose n samples of bps bits are x,
// given its best fixed order and that order's estimated bits.
void choose_subframe(flac_encoder* e, int32_t ch, const int32_t* x, int32_t n, int32_t bps, int32_t fixed_order,
                     int64_t fixed_estimate, subframe_choice* choice);

// Writes the chosen subframe of n samples.
void write_subframe(bit_writer* w, const subframe_choice& c, int32_t n);
