// One track's file, WAV, FLAC or Ogg Vorbis: the passes copied from the
// archive, the fade, and on request the loop marked, synced as it grows.
#pragma once

#include <cstdint>

#include "audio/io.h"
#include "audio/loudness.h"
#include "audio/pcm.h"
#include "audio/pool.h"
#include "audio/run_settings.h"
#include "audio/stream_check.h"
#include "audio/track_plan.h"
#include "catalogue/catalogue.h"

enum render_status {
    render_ok,
    render_read_failed,
    render_archive_ended,
    render_write_failed,
    render_archive_changed,  // the stream read differs from the one its tags were measured from
};

struct render_result {
    render_status status;
    io_error error;    // why a read or write failed
    int64_t ended_at;  // render_archive_ended: the archive's size at the failed read
};

// What a FLAC or Ogg Vorbis file's tags say of its track.
struct track_tags {
    const char* title;  // UTF-8: the file name without its number, the blank and the extension
    const char* album;  // UTF-8: the edition's album title
    int32_t number;     // k, 1 to count
    int32_t count;      // N, the edition's track count
    // The ReplayGain comments ("NAME=value"), after ALBUM, and the check of
    // the stream they were measured from, which the stream read now must
    // match; none without --replaygain.
    const char* const* gains = nullptr;
    int32_t gain_count = 0;
    const stream_check* measured = nullptr;
};

// Writes the whole file for track e to out, a WAV file, or with s.flac a
// FLAC file, or with s.ogg an Ogg Vorbis file, reading the archive at
// absolute positions. Stops at the first read or write that fails.
render_result render_track(io_handle archive, const track_entry& e, const run_settings& s,
                           const track_tags& tags, io_handle out);

// Plays track e's stream as render_track would write it into the meter,
// through buffer (one second), and into two checks: checks[0] of its first
// `cut` bytes, checks[1] of the rest. For the measuring pass, on any thread.
render_result measure_stream(io_handle archive, const track_entry& e, const run_settings& s, unsigned char* buffer,
                             loudness_meter* meter, stream_check checks[2], int64_t cut);

// The most files of a run whose MD5s are taken ahead; later ones are
// signed after their frames.
constexpr int32_t render_ahead_capacity = pool_max_side_jobs;

// Announces the run's files in the order they will be written (with FLAC:
// their MD5s are then taken ahead on the encoder's threads, which stay up
// for the whole run). Nothing for WAV files. A failed read while signing
// ahead is met again, and reported, when the file itself is played.
void render_ahead_begin(io_handle archive, const piece_plan* files, int32_t count);

// Ends what render_ahead_begin started, at the end of the run or after a
// failure.
void render_ahead_end();
