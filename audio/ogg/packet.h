// One audio packet: a block's two channels windowed and transformed, their
// floors fitted, the residues quantized against the floors, coupled and coded.
#pragma once

#include <cstdint>

#include "audio/ogg/floor1.h"
#include "audio/ogg/mdct.h"
#include "audio/ogg/psy_masking.h"
#include "audio/ogg/residue2.h"

// More than a long block's packet can take: 4 bits of mode, two floors of
// 15 + 28 * 24 bits, 32 class codewords of at most 24 bits, and at most 48
// bits a value (three passes of up to 24-bit codewords, the last two for
// pairs) for 2048 values: 100,542 bits.
constexpr int32_t vorbis_max_packet_bytes = 16384;

// What a quality setting fixes for every block of a stream.
struct block_settings {
    psy_target target[2];         // short, long
    residue2_config residue[2];
    double zero_below;            // residues smaller than this become 0
};

// The settings of a quality: between two integer qualities, each one lies
// on the straight line between theirs.
block_settings block_settings_for(int32_t quality);

// The rough bitrate the quality aims at, for the identification header,
// as the settings between two integer qualities.
int32_t nominal_bitrate_for(int32_t quality);

// One thread's scratch space.
struct block_workspace {
    double window[vorbis_long_block];
    double windowed[vorbis_long_block];
    double work[2 * vorbis_long_block];
    double coefficients[2][vorbis_long_block / 2];
    double energy[vorbis_long_block / 2];
    double curve[2][vorbis_long_block / 2];
    int32_t quantized[2][vorbis_long_block / 2];
    int32_t interleaved[vorbis_long_block];
    uint64_t* entry_counts;  // book_count * book_max_entries codeword counts, or null
};

void block_workspace_make(block_workspace* w);

// Encodes the block of n samples per channel at left[0..n), right[0..n)
// (scaled to +-1) into out; its size in bytes.
int32_t encode_block(block_workspace* w, const block_settings* s, const double* left, const double* right,
                     int32_t n, bool previous_long, bool next_long, unsigned char* out);
