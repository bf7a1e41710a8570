// One track's file, WAV or FLAC: the passes copied from the archive, the
// fade, and on request the loop marked, synced as it grows.
#pragma once

#include <cstdint>

#include "audio/io.h"
#include "audio/pcm.h"
#include "audio/run_settings.h"
#include "audio/track_plan.h"
#include "catalogue/catalogue.h"

enum render_status { render_ok, render_read_failed, render_archive_ended, render_write_failed };

struct render_result {
    render_status status;
    io_error error;    // why a read or write failed
    int64_t ended_at;  // render_archive_ended: the archive's size at the failed read
};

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
