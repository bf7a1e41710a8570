// Turning the command line into run settings, and checking them.
#pragma once

#include <cstdint>

#include "cli/run_settings.h"

enum settings_error { settings_ok, bad_repeat, bad_fade, bad_pattern, bad_track };

// What the line asks for besides ripping; the first word found wins in this order.
enum run_mode { mode_rip, mode_help, mode_version, mode_list };

// The decimal integer at the start of text: blanks (bytes 9 to 13 and 32)
// skipped, one sign, ASCII digits, saturating at the 32-bit limits; 0 when
// there is no digit.
int32_t value_of_text(const char* text);

// Whether arg is one of the exact words --help, -h, --version and --list.
bool is_mode_word(const char* arg);

run_mode find_mode(int argc, char** argv);

// Applies the arguments after the program name, left to right, to the
// defaults; the mode words are passed over.
run_settings parse_arguments(int argc, char** argv, int32_t track_count);

// The first check that fails, in the fixed order repeat, fade, pattern, track.
settings_error validate_settings(const run_settings& s, int32_t track_count);
