// The FLAC format's limits and field widths that this encoder keeps to, and
// the shape of the streams it writes (RFC 9639).
#pragma once

#include <cstdint>

constexpr int32_t flac_block_frames = 4096;      // every block but the last
constexpr int32_t flac_max_frame_bytes = 32768;  // more than a frame of two verbatim subframes takes
constexpr int64_t flac_seek_spacing = 441000;    // a seek point every 10 seconds
constexpr int32_t flac_padding_bytes = 8192;     // room for tags added later

// Samples are 16 bits; a side channel (left minus right) needs one more.
constexpr int32_t flac_sample_bits = 16;
constexpr int32_t flac_side_extra_bits = 1;
constexpr int32_t flac_side_channel = 3;  // of left, right, mid and side

// Bits per sample of channel c of the four.
inline int32_t flac_channel_bits(int32_t c)
{
    return c == flac_side_channel ? flac_sample_bits + flac_side_extra_bits : flac_sample_bits;
}

constexpr int32_t flac_max_lpc_order = 32;        // 5-bit order - 1 field
constexpr int32_t flac_max_qlp_precision = 15;    // 4-bit precision - 1 field, 15 meaning invalid
constexpr int32_t flac_min_qlp_shift = 0;         // 5-bit signed shift; negative ones are forbidden
constexpr int32_t flac_max_qlp_shift = 15;
constexpr int32_t flac_max_raw_bits = 31;         // 5-bit escape width
constexpr int32_t flac_max_partition_order = 15;  // 4-bit field
constexpr int32_t flac_max_rice4_param = 14;      // 15 is the escape
constexpr int32_t flac_max_rice5_param = 30;      // 31 is the escape
constexpr int32_t flac_rice4_escape = flac_max_rice4_param + 1;
constexpr int32_t flac_rice5_escape = flac_max_rice5_param + 1;
constexpr int32_t flac_rice_param_count = flac_max_rice5_param + 1;  // parameters 0 to 30
