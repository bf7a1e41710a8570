// Floor type 1: the spectral envelope of a block as a few points joined by
// straight lines in a log-amplitude scale. The encoder chooses each point's
// level from a target the masking model gives and codes it against the
// prediction from its neighbours.
#pragma once

#include <cstdint>

#include "audio/ogg/vorbis_bits.h"

constexpr int32_t floor1_max_values = 65;
constexpr int32_t floor1_partition_dimensions = 4;  // every partition's class
constexpr int32_t floor1_multiplier = 2;            // levels 0 to 127, each 2 steps of the table
constexpr int32_t floor1_range = 128;
constexpr int32_t floor1_y_bits = 7;                // ilog(range - 1)

struct floor1_config {
    int32_t half;                       // bins in the block: n / 2 = 2^rangebits
    int32_t rangebits;
    int32_t partitions;
    int32_t values;                     // 2 + 4 * partitions
    int32_t x[floor1_max_values];       // in the header's order
    int32_t sorted[floor1_max_values];  // list indices by ascending X
    int32_t low[floor1_max_values];     // the neighbours a point is predicted from
    int32_t high[floor1_max_values];
    int32_t band_from[floor1_max_values];  // the bins a point's level is measured over
    int32_t band_to[floor1_max_values];
};

// The configurations of the short (0) and the long (1) blocks' floors.
const floor1_config* floor1_configs();

// A floor as coded: each point's coded value and the curve it draws.
struct floor1_fit {
    int32_t y0;                           // the two end points' levels, coded raw
    int32_t y1;
    int32_t coded[floor1_max_values];     // the coded values of points 2.. (0: the prediction)
};

// Fits the floor to the points' target levels target[0..values), in the
// header's order, and draws its curve as amplitudes into curve[0..half).
// Points at or past cutoff_bin take their prediction.
void floor1_fit_block(const floor1_config* c, const int32_t* target, int32_t cutoff_bin, floor1_fit* f,
                      double* curve);

// Writes the floor's part of an audio packet (the nonzero flag set).
void floor1_write(vorbis_bits* w, const floor1_config* c, const floor1_fit* f);

// Writes the floor's description for the setup header.
void floor1_write_setup(vorbis_bits* w, const floor1_config* c);
