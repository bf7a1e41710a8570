// Edition catalogue: where each track lies in the archive and the name it is
// written under. Every program carries exactly one edition, chosen at build time.
#pragma once

#include <cstdint>

struct track_entry {
    int32_t start;  // byte offset of the track's first frame in the archive
    int32_t intro;  // bytes from start to the first frame of the loop section
    int32_t total;  // bytes from start to the byte after the track's last frame
    int32_t loop;   // start + intro, set by derive_positions
    int32_t end;    // start + total, set by derive_positions
};

struct edition_catalogue {
    const char* program_name;        // "bgmrip-a" ... "bgmrip-d"
    const char* archive_name;        // the archive's bare file name
    int32_t track_count;             // N; tracks are numbered 1 to N
    int32_t name_slot_width;         // bytes per name slot, terminating zero included
    track_entry* entries;            // N rows in track order
    const char* names;               // N Shift-JIS slots of name_slot_width bytes each
    const char* const* utf8_names;   // the same N names in UTF-8, as written to disk
    const char* album;               // the album title in UTF-8, for the tags of FLAC files
};

// What every program knows of all four editions, so that it can tell another
// edition's archive of the same name from its own.
struct edition_identity {
    const char* program_name;
    const char* archive_name;
    int64_t extent;  // the largest end of that edition's catalogue
};

constexpr int edition_count = 4;
// The most tracks an edition has (edition C's 18), for the run's fixed
// tables of per-track figures.
constexpr int32_t catalogue_max_tracks = 18;
extern const edition_identity known_editions[edition_count];

// Fills in loop and end for every row; run once, before anything reads them.
void derive_positions(edition_catalogue& cat);

// The Shift-JIS name slot of track k (1 to N).
const char* name_slot(const edition_catalogue& cat, int32_t k);

// The largest end of the catalogue: how long the archive must at least be.
// Reads only start and total, so it holds before derive_positions too.
int32_t archive_extent(const edition_catalogue& cat);

// The other edition whose archive has cat's archive name and exactly this
// size, when cat's own archive does not; nullptr otherwise.
const edition_identity* other_edition_of_size(const edition_catalogue& cat, int64_t size);

// The same for an archive named on the command line, whose file name says
// nothing: another edition whose archive has exactly this size, whatever its name.
const edition_identity* any_other_edition_of_size(const edition_catalogue& cat, int64_t size);

extern edition_catalogue catalogue_a;
extern edition_catalogue catalogue_b;
extern edition_catalogue catalogue_c;
extern edition_catalogue catalogue_d;
