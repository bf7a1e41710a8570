// The measuring pass of a run that writes ReplayGain tags: every track of
// the edition played as the run plays it, its loudness and sample peak
// measured on every processor, the album's figures made of them, and the
// tags' texts.
#pragma once

#include <cstdint>

#include "audio/io.h"
#include "audio/renderer.h"
#include "audio/run_settings.h"
#include "audio/stream_check.h"
#include "audio/track_plan.h"
#include "catalogue/catalogue.h"

struct track_loudness {
    double energy;          // gated (see loudness_gated_energy); 0: no block passes the absolute gate
    int32_t peak;           // the largest absolute sample, 0 to 32768
    stream_check check[2];  // of the track's file; with --split of its intro file, then of its loop file
};

struct album_loudness {
    double energy;  // of every track's blocks together
    int32_t peak;   // the largest track peak
};

// Track e's stream as the measuring pass plays it: as the settings play
// it, or with --split one pass without a fade, the stream of the track's
// two files one after the other, so that both carry the same figures.
piece_plan measured_plan(const track_entry& e, const run_settings& s);

// Measures every track of the catalogue, whichever are selected, into
// tracks (one per track, in track order) and album, the tracks read from
// the archive at once on every processor. After a failed read the result
// says why (that of the lowest track that failed), and the figures are
// not to be used.
render_result measure_album(io_handle archive, const edition_catalogue& cat, const run_settings& s,
                            track_loudness* tracks, album_loudness* album);

// The ReplayGain comments of a track's files, in their order: the track's
// gain (none when it is silent), its peak, the album's gain (none when the
// whole album is) and the album's peak.
struct replaygain_comments {
    char text[4][48];
    const char* list[4];
    int32_t count;
};

void replaygain_comments_of(const track_loudness& t, const album_loudness& a, replaygain_comments* c);
