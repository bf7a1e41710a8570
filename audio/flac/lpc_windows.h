// The analysis windows of a block.
#pragma once

#include <cstdint>

#include "audio/flac/workspace.h"

// A window's pieces, each [at[from], at[to]) of the points 0, n/3, n/2,
// 2n/3 and n of a block of n.
struct window_shape {
    int32_t pieces;
    int32_t span[2][2];
};
constexpr window_shape windows[window_count] = {
    {1, {{0, 4}}}, {1, {{0, 2}}}, {1, {{2, 4}}}, {1, {{0, 1}}}, {1, {{1, 3}}},
    {1, {{3, 4}}}, {1, {{1, 4}}}, {2, {{0, 1}, {3, 4}}}, {1, {{0, 3}}},
};

// The points 0, n/3, n/2, 2n/3 and n.
void window_points(int32_t n, int32_t at[5]);

// Makes e's taper and window energies, slot `which`, for a block of n.
void make_taper(flac_encoder* e, int32_t which, int32_t n);
