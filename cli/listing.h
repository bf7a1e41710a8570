// What the programs print instead of ripping: the usage text and the track list.
#pragma once

#include <cstddef>

#include "catalogue/catalogue.h"
#include "audio/run_settings.h"

void print_help(const edition_catalogue& cat);
void print_version(const edition_catalogue& cat);

// The settings that shape every file, as the summary line and the listing
// show them: "repeat=2 , fade=0 , fade pattern=0", and for Ogg Vorbis files
// then " , ogg quality=4.5".
void settings_text(const run_settings& s, char* out, size_t size);

// One row per selected track (two with --split, one per file) with the file lengths the settings give, then
// the state of the archive that word names (nullptr: the edition's own).
// With --replaygain and FLAC or Ogg Vorbis files, the archive is measured
// first, each row shows the gain and peak its file would be tagged with,
// and a line the album's; false when the archive cannot be measured.
bool print_listing(const edition_catalogue& cat, const run_settings& s, const char* word);
