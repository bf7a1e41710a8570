// A FLAC file written from the played stream: its head, then its frames
// encoded on every processor as its blocks come and written in order, then
// the head filled in with what only the frames tell.
#pragma once

#include <cstdint>

#include "audio/io.h"
#include "audio/pool.h"
#include "audio/stream_check.h"

// The longest comment the head has room for, its terminating zero included
// (a track's title or album), beside four short ones.
constexpr int32_t flac_tag_capacity = 1024;

// Sets up the encoders' workspaces and threads, for one file or a whole
// run's: one thread per usable processor, fewer when memory or the system
// says no. The threads take side jobs, run with side(context, job, thread),
// before blocks. False only when not even one workspace can be had.
bool flac_batches_begin(pool_job side, void* context);

// The threads flac_batches_begin got, the caller's included.
int32_t flac_batches_threads();

// Makes side jobs 0 to count - 1 waiting for the threads.
void flac_batches_post_sides(int32_t count);

// Runs side job s here unless a thread has taken it, and waits for its end.
void flac_batches_wait_side(int32_t s);

// Frees what flac_batches_begin took, once the side jobs in hand have ended.
void flac_batches_end();

// Writes the head for total_samples interchannel samples, with the comments
// in order, what only the frames tell left blank. With keep_ahead the
// samples taken ahead since the last file's flac_file_end_samples are this
// file's first; else they are dropped.
bool flac_file_head(io_handle out, int64_t total_samples, const char* vendor, const char* const* comments,
                    int32_t count, bool keep_ahead, io_error* err);

// Takes the next n bytes of 16-bit little-endian left/right pairs.
bool flac_file_take(io_handle out, const unsigned char* pcm, int32_t n, io_error* err);

// Queues the file's last block: what is taken from here on is the next
// file's, ahead of its head.
void flac_file_end_samples();

// Whether the next file's next n bytes may be taken ahead, into the blocks
// this file's frames leave free, so that the threads go on encoding while
// this file's last frames end and it is closed; writes this file's frames
// that have ended. False when they may not: no room for them, or this
// file's frames all written, or (*failed, *err set) a write failed. Asked
// before the bytes are read, so that none is read and then dropped: a
// later read of them would then be the one encoded.
bool flac_ahead_room(io_handle out, int32_t n, bool* failed, io_error* err);

// Takes those n bytes ahead. Frames stay in order: the next file's are
// written after its head.
void flac_ahead_take(const unsigned char* pcm, int32_t n);

// Queues the last block unless flac_file_end_samples has, and writes the
// file's frames still waiting. With more than one thread *encoded is then
// the check of the samples they were encoded from, those taken ahead for
// the file included; one thread checks nothing, and *encoded holds no bytes.
bool flac_file_frames_end(io_handle out, stream_check* encoded, io_error* err);

// Ends the frames as flac_file_frames_end does unless it has, then writes
// the MD5 of the samples (digest), frame sizes and seek offsets over their
// blank places at the start.
bool flac_file_finish(io_handle out, const unsigned char digest[16], io_error* err);
