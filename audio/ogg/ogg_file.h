// An Ogg Vorbis file written from the played stream: its header pages, then
// its audio encoded a batch of blocks at a time on every processor and its
// pages written in order.
#pragma once

#include <cstdint>

#include "audio/io.h"

// Starts the stream with the quality (0 to 10), serial number and comments
// in order, and writes its header pages. It is encoded on one thread per
// usable processor, fewer when memory or the system says no. False with
// *err (ENOMEM when the encoder's storage cannot be had, not even for this
// thread alone) when it fails.
bool ogg_file_head(io_handle out, int32_t quality, uint32_t serial, const char* vendor, const char* const* comments,
                   int32_t count, io_error* err);

// Takes the next n bytes of 16-bit little-endian left/right pairs (whole frames).
bool ogg_file_take(io_handle out, const unsigned char* pcm, int32_t n, io_error* err);

// Encodes what is left and writes the last pages; the encoder is freed
// whether or not that succeeds.
bool ogg_file_finish(io_handle out, io_error* err);

// Frees the encoder of a file given up before its end.
void ogg_file_abandon();

// Ends the threads ogg_file_head started and frees the encoder, after the
// file's end or a failure.
void ogg_file_end();
