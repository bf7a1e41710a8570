// One track's WAV file: the header, the passes copied from the archive, the
// fade, and on request a smpl chunk that marks the loop.
#pragma once

#include <cstdint>

#include "audio/io.h"
#include "audio/run_settings.h"
#include "catalogue/catalogue.h"

constexpr int32_t bytes_per_frame = 4;        // left then right, 16 bits each
constexpr int32_t frames_per_second = 44100;
constexpr int32_t bytes_per_second = 176400;  // also the size of one chunk
constexpr int32_t wav_header_size = 44;
constexpr int32_t smpl_chunk_size = 68;       // id, size, nine fields and one loop of six

enum render_status { render_ok, render_read_failed, render_archive_ended, render_write_failed };

struct render_result {
    render_status status;
    io_error error;    // why a read or write failed
    int64_t ended_at;  // render_archive_ended: the archive's size at the failed read
};

// The longest length a run may ask for, in seconds. Six hours, the longest
// loop section of any edition (3 min 18 s) and a 30-second appended fade stay
// below 2^32 - 1 bytes, the most a WAV file's 32-bit sizes can declare.
constexpr int32_t longest_length = 6 * 60 * 60;

// Passes through the loop section of track e, the first with the intro:
// the repeat count, or with a length the fewest, at least 1, that make the
// intro and the passes at least that long; 1 for a piece of a split track.
int32_t passes_of(const track_entry& e, const run_settings& s);

// Bytes of audio in the track's file: the whole track once, the loop section
// once more for every further pass, and the seconds a negative fade appends.
int64_t wav_data_size(const track_entry& e, const run_settings& s);

// Bytes of the whole file: header, audio and any smpl chunk.
int64_t wav_file_size(const track_entry& e, const run_settings& s);

// Fills the 44-byte canonical PCM header for data_size bytes of audio,
// followed in the file by trailing_bytes of further chunks.
// Both must fit the header's 32-bit sizes.
void write_wav_header(unsigned char* buf, int64_t data_size, int32_t trailing_bytes);

// Fills the 68-byte smpl chunk of track e: one forward loop over the first
// pass's loop section, played for ever.
void write_smpl_chunk(unsigned char* buf, const track_entry& e);

// What one file of a track holds. With --split a track is written as two
// files, its intro and then one loop section, each played once as a track
// of its own: the intro with no loop to mark, the loop section looping whole.
enum track_piece { whole_track, intro_piece, loop_piece };

struct piece_plan {
    track_entry e;   // the piece as a track, positions absolute as the track's
    run_settings s;  // the settings it is rendered with
};

piece_plan plan_piece(const track_entry& e, const run_settings& s, track_piece piece);

// Whether any of the first pass's loop section would be faded, which loop
// points cannot mark: the fade begins before that section ends.
bool fade_reaches_first_loop(const track_entry& e, const run_settings& s);

// Gain of frame j of a fade L frames long (0 <= j < L), for curve 0 to 3.
double fade_gain(int32_t pattern, int32_t j, int32_t length);

// What a FLAC file's tags say of its track.
struct track_tags {
    const char* title;  // UTF-8: the file name without its number, the blank and the extension
    const char* album;  // UTF-8: the edition's album title
    int32_t number;     // k, 1 to count
    int32_t count;      // N, the edition's track count
};

// Writes the whole file for track e to out, a WAV file or with s.flac a FLAC
// file, reading the archive at absolute positions. Stops at the first read
// or write that fails.
render_result render_track(io_handle archive, const track_entry& e, const run_settings& s,
                           const track_tags& tags, io_handle out);
