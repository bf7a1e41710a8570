// An Ogg Vorbis file written from the played stream: its header pages, then
// its audio encoded on every processor a few blocks at a time as they come,
// and its pages written in order.
#pragma once

#include <cstdint>

#include "audio/io.h"
#include "audio/ogg/ogg_encode.h"
#include "audio/pool.h"

constexpr int64_t ogg_out_capacity = 262144;  // pages gathered before a write

// One file's encoder, the threads that run its jobs, and its pages not yet
// written.
struct ogg_file {
    job_pool pool;
    bool pooled;     // the pool's threads are started
    ogg_encoder encoder;
    bool encoding;   // the encoder holds its storage
    // Pages not yet written: a write's worth, and room for the pages of
    // the packet that passes it.
    unsigned char out_bytes[ogg_out_capacity + ogg_headers_room];
    ogg_bytes out;
};

// Readies a file, which holds nothing yet.
void ogg_file_begin(ogg_file* f);

// Frees the encoder if the file was given up, and ends the threads
// ogg_file_head started.
void ogg_file_end(ogg_file* f);

// Starts the stream with the quality (in hundredths, 0 to 1000), serial
// number and comments in order, and writes its header pages. It is encoded
// on one thread per usable processor, fewer when memory or the system says
// no. False with *err (ENOMEM when the encoder's storage cannot be had, not
// even for this thread alone) when it fails.
bool ogg_file_head(ogg_file* f, io_handle out, int32_t quality, uint32_t serial, const char* vendor,
                   const char* const* comments, int32_t count, io_error* err);

// Takes the next n bytes of 16-bit little-endian left/right pairs (whole frames).
bool ogg_file_take(ogg_file* f, io_handle out, const unsigned char* pcm, int32_t n, io_error* err);

// Encodes what is left and writes the last pages; the encoder is freed
// whether or not that succeeds.
bool ogg_file_finish(ogg_file* f, io_handle out, io_error* err);
