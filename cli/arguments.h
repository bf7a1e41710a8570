// Turning the command line into run settings, and checking them.
#pragma once

#include <cstdint>

#include "audio/run_settings.h"
#include "catalogue/catalogue.h"

enum settings_error { settings_ok, bad_repeat, bad_fade, bad_pattern, bad_track };

// What the line asks for besides ripping; the first word found wins in this order.
enum run_mode { mode_rip, mode_help, mode_version, mode_list };

// The decimal integer at the start of text: blanks (bytes 9 to 13 and 32)
// skipped, one sign, ASCII digits, saturating at the 32-bit limits; 0 when
// there is no digit.
int32_t value_of_text(const char* text);

// Whether arg is one of the exact words --help, -h, --version, --list,
// --loop-points and --flac, which the grammar of the other arguments passes over.
bool is_exact_word(const char* arg);

// The last argument that names the archive file (see names_a_file), or
// nullptr when none does.
const char* archive_word(int argc, char** argv);

// The setting an argument sets to 0 for want of a number ("repeat", "fade",
// "fade pattern" or "track"): its value text has no digit after the blanks
// and the sign. nullptr for an argument with a number, an exact word or a path.
const char* setting_read_as_zero(const char* arg);

run_mode find_mode(int argc, char** argv);

// Applies the arguments after the program name, left to right, to the
// defaults; --loop-points sets loop_points, the other exact words nothing.
run_settings parse_arguments(int argc, char** argv, int32_t track_count);

// The first check that fails, in the fixed order repeat, fade, pattern, track.
settings_error validate_settings(const run_settings& s, int32_t track_count);

// With loop points, the first selected track whose fade would reach into the
// loop they mark; 0 when there is none, or without loop points.
int32_t track_with_faded_loop(const edition_catalogue& cat, const run_settings& s);
