// What the programs print instead of ripping: the usage text and the track list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "catalogue/catalogue.h"
#include "audio/run_settings.h"

void print_help(const edition_catalogue& cat);
void print_version(const edition_catalogue& cat);

// The settings that shape every file, as the summary line and the listing
// show them: "repeat=2 , fade=0 , fade pattern=0". The line after the
// summary names the format and an Ogg Vorbis file's quality.
void settings_text(const run_settings& s, char* out, size_t size);


// What the files are, where the summary line does not say it all: "writing
// FLAC files", "writing Ogg Vorbis files at quality 6" or "writing WAV
// files", then ", loops marked" with loop points and ", with ReplayGain
// tags" where FLAC or Ogg Vorbis files carry the gains. False, and nothing
// written, for plain WAV files without --replaygain.
bool format_text(const run_settings& s, char* out, size_t size);

// One row per selected track (two with --split, one per file) with the file lengths the settings give, then
// the state of the archive that word names (nullptr: the edition's own).
// With --replaygain and FLAC or Ogg Vorbis files, the archive is measured
// first, each row shows the gain and peak its file would be tagged with,
// and a line the album's; false when the archive cannot be measured.
bool print_listing(const edition_catalogue& cat, const run_settings& s, const char* word);

// The JSON listing's format member. Later versions may add members, but a
// released member keeps its name and meaning: every listing of format 1
// reads as the first did.
constexpr int listing_json_format = 1;

// The listing as one JSON object on one line: the notes the words get, the
// archive's state, the settings and every selected track's files, with
// what the table shows of them in frames (the manual page gives every
// member). argv holds the words, for the notes. With --replaygain and FLAC
// or Ogg Vorbis files, the gains and peaks the plain listing shows; false,
// as for it, when the archive cannot be measured.
bool print_listing_json(const edition_catalogue& cat, const run_settings& s, const char* word, int argc,
                        char** argv);
