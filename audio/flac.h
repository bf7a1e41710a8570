// FLAC encoding of the played stream (RFC 9639): the metadata before the
// frames, and one frame per block of 4096 stereo 16-bit frames.
#pragma once

#include <cstdint>

#include "audio/md5.h"

constexpr int32_t flac_block_frames = 4096;    // every block but the last
constexpr int32_t flac_max_frame_bytes = 32768;  // more than a frame of two verbatim subframes takes
constexpr int64_t flac_seek_spacing = 441000;  // a seek point every 10 seconds
constexpr int32_t flac_padding_bytes = 8192;   // room for tags added later

// Bits written big-endian, most significant first, through a 64-bit
// accumulator; whole 32-bit words go out as they fill.
struct bit_writer {
    unsigned char* out;
    int64_t bytes;  // complete bytes in out
    uint64_t acc;   // the low `fill` bits are pending
    int32_t fill;
};

void bits_begin(bit_writer* w, unsigned char* out);

// Appends the low n bits of v (n at most 32; the bits above must be 0).
inline void bits_put(bit_writer* w, uint32_t v, int32_t n)
{
    w->acc = (w->acc << n) | v;
    w->fill += n;
    if (w->fill >= 32) {
        w->fill -= 32;
        uint32_t word = static_cast<uint32_t>(w->acc >> w->fill);
        unsigned char* p = w->out + w->bytes;
        p[0] = static_cast<unsigned char>(word >> 24);
        p[1] = static_cast<unsigned char>(word >> 16);
        p[2] = static_cast<unsigned char>(word >> 8);
        p[3] = static_cast<unsigned char>(word);
        w->bytes += 4;
    }
}

// Pads with zero bits to a byte boundary and writes out everything pending.
void bits_align(bit_writer* w);

// Bits written so far, pending ones included.
int64_t bits_count(const bit_writer* w);

// The frame header's check (x^8 + x^2 + x + 1) and the frame's (x^16 + x^15 + x^2 + 1).
uint8_t flac_crc8(const unsigned char* p, int64_t n);
uint16_t flac_crc16(const unsigned char* p, int64_t n);

// How a coded residual is split and coded: 2^order partitions, each Rice
// coded with param[i], or stored raw in raw_bits[i] bits when that is >= 0.
constexpr int32_t flac_plan_partitions = 64;  // partition order 6 at most
struct residual_plan {
    int32_t order;
    bool wide_params;  // 5-bit Rice parameters instead of 4-bit ones
    int8_t param[flac_plan_partitions];
    int8_t raw_bits[flac_plan_partitions];
};

// Writes the coded residual of a block of block_size samples whose first
// predictor_order are warm-up samples: res holds the others.
void flac_write_residual(bit_writer* w, const int32_t* res, int32_t block_size, int32_t predictor_order,
                         const residual_plan& plan);

// The residual of a linear predictor: res[i - order] = x[i] - (sum of
// coef[j] * x[i - 1 - j] >> shift) for i from order to n - 1. Order 1 to
// 12; the sums are 64-bit, so any coefficients and samples of up to 17 bits do.
void flac_lpc_residual(const int32_t* x, int32_t n, const int32_t* coef, int32_t order, int32_t shift,
                       int32_t* res);

// The format's limits this encoder keeps to, as field widths and ranges.
constexpr int32_t flac_max_lpc_order = 32;        // 5-bit order - 1 field
constexpr int32_t flac_max_qlp_precision = 15;    // 4-bit precision - 1 field, 15 meaning invalid
constexpr int32_t flac_min_qlp_shift = 0;         // 5-bit signed shift; negative ones are forbidden
constexpr int32_t flac_max_qlp_shift = 15;
constexpr int32_t flac_max_raw_bits = 31;         // 5-bit escape width
constexpr int32_t flac_max_partition_order = 15;  // 4-bit field
constexpr int32_t flac_max_rice4_param = 14;      // 15 is the escape
constexpr int32_t flac_max_rice5_param = 30;      // 31 is the escape

// One thread's workspace for encoding frames: the block's four channels
// and every buffer the choice of subframe needs. It holds nothing of a
// stream's order, so any thread may encode any frame with its own.
struct flac_encoder;

// A workspace, and its release. Null when memory is short.
flac_encoder* flac_encoder_new();
void flac_encoder_free(flac_encoder* e);

// One file's encoding, from its metadata to its last frame: what the frames
// tell only in the stream's order.
struct flac_stream {
    int64_t total_samples;    // interchannel samples, known before the first frame
    int64_t samples_done;
    uint32_t frame_number;
    int64_t frames_bytes;     // bytes of the frames so far
    uint32_t min_frame_bytes;
    uint32_t max_frame_bytes;
    int32_t seek_points;      // points in the seek table
    int32_t seek_next;        // the next point to fill in
    md5_state md5;
};

// Bytes of the metadata before the first frame: the signature, STREAMINFO,
// SEEKTABLE, VORBIS_COMMENT with the vendor string and the comments
// ("NAME=value", UTF-8) in order, and PADDING.
int32_t flac_head_size(int64_t total_samples, const char* vendor, const char* const* comments, int32_t count);

// Writes that metadata into head (flac_head_size bytes), with what only the
// frames tell left as zeros, and starts the stream.
void flac_begin(flac_stream* s, unsigned char* head, int64_t total_samples, const char* vendor,
                const char* const* comments, int32_t count);

// Encodes one block as frame number frame_number: frames interchannel
// samples (flac_block_frames, fewer only for the last block) of 16-bit
// little-endian left/right pairs, into out (at least flac_max_frame_bytes).
// Returns the frame's size. Touches only e.
int32_t flac_encode_frame(flac_encoder* e, const unsigned char* pcm, int32_t frames, uint32_t frame_number,
                          unsigned char* out);

// Takes the next bytes of samples into the stream's MD5, in order.
void flac_sign_samples(flac_stream* s, const unsigned char* pcm, int64_t bytes);

// Notes the next frame, of `frames` samples and `bytes` bytes, in the
// stream: its number, the frame size bounds, and head's seek table where a
// point falls in it.
void flac_note_frame(flac_stream* s, unsigned char* head, int32_t frames, int32_t bytes);

// All three for the next block, in order: encodes it with e, signs its
// samples and notes the frame. Returns the frame's size.
int32_t flac_encode_block(flac_stream* s, flac_encoder* e, unsigned char* head, const unsigned char* pcm,
                          int32_t frames, unsigned char* out);

// Writes the MD5 and the frame size bounds into head's STREAMINFO. Returns
// how many bytes from the start of head have changed since flac_begin: what
// must be written again over the start of the file.
int32_t flac_finish(flac_stream* s, unsigned char* head);
