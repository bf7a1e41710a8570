// One FLAC file's stream, from its metadata to its last frame: what the
// frames tell only in the stream's order.
#pragma once

#include <cstdint>

#include "audio/flac/format.h"

struct flac_stream {
    int64_t total_samples;    // interchannel samples, known before the first frame
    int64_t samples_done;     // those noted so far, all of them at the end
    uint32_t frame_number;
    int64_t frames_bytes;     // bytes of the frames so far
    uint32_t min_frame_bytes;
    uint32_t max_frame_bytes;
    int32_t seek_points;      // points in the seek table
    int32_t seek_next;        // the next point to fill in
};

// Bytes of the metadata before the first frame: the signature, STREAMINFO,
// SEEKTABLE, VORBIS_COMMENT with the vendor string and the comments
// ("NAME=value", UTF-8) in order, and PADDING.
int32_t flac_head_size(int64_t total_samples, const char* vendor, const char* const* comments, int32_t count);

// Writes that metadata into head (flac_head_size bytes), with what only the
// frames tell left as zeros, and starts the stream.
void flac_begin(flac_stream* s, unsigned char* head, int64_t total_samples, const char* vendor,
                const char* const* comments, int32_t count);

// Notes the next frame, of `frames` samples and `bytes` bytes, in the
// stream: its number, the frame size bounds, and head's seek table where a
// point falls in it.
void flac_note_frame(flac_stream* s, unsigned char* head, int32_t frames, int32_t bytes);

// Writes the samples' MD5 (digest) and the frame size bounds into head's
// STREAMINFO once every sample has been noted. Returns how many bytes from the start of
// head have changed since flac_begin: what must be written again over the
// start of the file.
int32_t flac_finish(flac_stream* s, unsigned char* head, const unsigned char digest[16]);
