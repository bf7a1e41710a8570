// Residue type 2 with square-polar coupling: the two channels' quantized
// residues (spectrum over floor, rounded) coupled into magnitude and angle,
// interleaved into one vector and coded in partitions, each partition's
// class choosing the books of up to three cascaded passes.
#pragma once

#include <cstdint>

#include "audio/ogg/vorbis_bits.h"

constexpr int32_t residue_max_value = 15 * 255 + 7 * 17 + 8;  // the largest the cascade reaches
// The largest of a channel's values before coupling: the angle, the
// difference of the two channels, may be twice as large.
constexpr int32_t residue_max_channel_value = residue_max_value / 2;
constexpr int32_t residue_passes = 3;

struct residue2_config {
    int32_t begin;           // first coded entry of the interleaved vector
    int32_t end;             // one past the last; a multiple of the partition size
    int32_t partition_size;
};

// Couples the channels' values in place: magnitude into a, angle into b,
// losslessly, as the decoder's inverse undoes.
void square_polar_couple(int32_t* a, int32_t* b, int32_t n);

// Writes the residue of the interleaved vector v (values within
// +-residue_max_value).
void residue2_write(vorbis_bits* w, const residue2_config* c, const int32_t* v);

void residue2_write_setup(vorbis_bits* w, const residue2_config* c);
