// Writing one track's file so that its name never holds a partial file: the
// audio goes to a temporary file beside it, put in place under the name at the end.
#pragma once

#include <cstddef>

#include "audio/io.h"
#include "audio/renderer.h"
#include "audio/run_settings.h"
#include "catalogue/catalogue.h"

enum track_status {
    track_written,
    track_not_created,     // the file could not be made or put in place
    track_folder_refused,  // the folder takes no new file at all: every track would fail
    track_write_failed,    // a write or the close failed
    track_read_failed,     // the archive could not be read
    track_archive_ended,   // the archive ended early, at ended_at
    track_archive_changed, // the archive's bytes changed between two reads of them (its tags' and its
                           // samples', its MD5's and its frames')
    track_in_use,          // the older file is open in another program and was kept
    track_named_unsynced,  // the file is whole under its name, but the folder's sync failed
    track_named_unclosed,  // the file is whole under its name, but its close failed
};

struct track_result {
    track_status status;
    io_error error;
    int64_t ended_at;
    io_error remove_error;  // nonzero: the temporary file named leftover could not be removed
    char leftover[256];
};

// What a piece adds to the track's name and title: " (intro)", " (loop)" or nothing.
const char* piece_suffix(track_piece piece);

// The extension of the files the settings ask for: ".wav", ".flac" or ".ogg".
const char* file_extension(const run_settings& s);

// The file name of track k or of one piece of it: its catalogue name with
// the piece's suffix before the extension.
void track_file_name(const edition_catalogue& cat, int32_t k, const char* extension, track_piece piece, char* out,
                     size_t size);

// Track k's title, as its file name has it between the number and the
// extension, with the piece's suffix.
void track_title(const edition_catalogue& cat, int32_t k, track_piece piece, char* out, size_t size);

track_result write_track_file(io_handle archive, const char* name, const track_entry& e,
                              const run_settings& s, const track_tags& tags);
