// What a track's file holds, planned from its catalogue entry and the run's
// settings: its pieces, its passes through the loop, its size and where
// its fade begins.
#pragma once

#include <cstdint>

#include "audio/run_settings.h"
#include "catalogue/catalogue.h"

// The longest length a run may ask for, in seconds. Six hours, the longest
// loop section of any edition (3 min 18 s) and a 30-second appended fade stay
// below 2^32 - 1 bytes, the most a WAV file's 32-bit sizes can declare.
constexpr int32_t longest_length = 6 * 60 * 60;

// Passes through the loop section of track e, the first with the intro:
// the repeat count, or with a length the fewest, at least 1, that make the
// intro and the passes at least that long.
int32_t passes_of(const track_entry& e, const run_settings& s);

// Bytes of audio in the track's file: the whole track once, the loop section
// once more for every further pass, and the seconds a negative fade appends.
int64_t wav_data_size(const track_entry& e, const run_settings& s);

// Bytes of the whole file: header, audio and any smpl chunk.
int64_t wav_file_size(const track_entry& e, const run_settings& s);

// Bytes of the fade, appended or not.
int32_t fade_bytes_of(const run_settings& s);

// What one file of a track holds. With --split a track is written as two
// files, its intro and then one loop section, each played once as a track
// of its own: the intro with no loop to mark, the loop section looping whole.
enum track_piece { whole_track, intro_piece, loop_piece };

struct piece_plan {
    track_entry e;   // the piece as a track, positions absolute as the track's
    run_settings s;  // the settings it is rendered with: one pass, no fade, for a piece
};

piece_plan plan_piece(const track_entry& e, const run_settings& s, track_piece piece);

// Whether any of the first pass's loop section would be faded, which loop
// points cannot mark: the fade begins before that section ends.
bool fade_reaches_first_loop(const track_entry& e, const run_settings& s);
