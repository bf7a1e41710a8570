// What the programs print instead of ripping: the usage text and the track list.
#pragma once

#include "catalogue/catalogue.h"
#include "audio/run_settings.h"

void print_help(const edition_catalogue& cat);
void print_version(const edition_catalogue& cat);

// One row per selected track with the file lengths the settings give, then
// the state of the archive that word names (nullptr: the edition's own).
void print_listing(const edition_catalogue& cat, const run_settings& s, const char* word);
