// A FLAC file written from the played stream: its head, then its frames
// encoded a batch at a time on every processor and written in order, then
// the head filled in with what only the frames tell.
#pragma once

#include <cstdint>

#include "audio/io.h"

// The longest comment the head has room for, its terminating zero included
// (a track's title or album), beside four short ones.
constexpr int32_t flac_tag_capacity = 1024;

// Sets up the encoders' workspaces and threads for a file: one thread per
// usable processor, fewer when memory or the system says no. False only
// when not even one workspace can be had.
bool flac_batches_begin();

// Frees what flac_batches_begin took.
void flac_batches_end();

// Writes the head for total_samples interchannel samples, with the comments
// in order, what only the frames tell left blank.
bool flac_file_head(io_handle out, int64_t total_samples, const char* vendor, const char* const* comments,
                    int32_t count, io_error* err);

// Takes the next n bytes of 16-bit little-endian left/right pairs.
bool flac_file_take(io_handle out, const unsigned char* pcm, int32_t n, io_error* err);

// Encodes the last block, writes the frames still waiting, then the MD5,
// frame sizes and seek offsets over their blank places at the start.
bool flac_file_finish(io_handle out, io_error* err);
