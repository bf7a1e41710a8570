// The settings of one run, as the command line leaves them: how each track is
// rendered, and which tracks are.
#pragma once

#include <cstdint>

struct run_settings {
    int32_t repeat;       // passes through the loop section, 1 to 10
    int32_t fade;         // seconds; > 0 fades the end of the last pass, < 0 appends a fade
    int32_t pattern;      // fade curve, 0 to 3
    int32_t first_track;  // 1-based, inclusive
    int32_t last_track;
    bool loop_points;     // end every file with a smpl chunk marking the loop
    bool flac;            // write FLAC files instead of WAV
    int32_t length;       // seconds each track runs at least, in place of repeat; 0: none; never negative here
    bool split;           // the intro and one loop section as two files
    bool ogg = false;     // write Ogg Vorbis files instead of WAV (never with flac)
    int32_t ogg_quality = 600;  // for Ogg Vorbis, in hundredths: 0 to 1000 for Q 0 to 10, as oggenc -q
    bool replaygain = false;  // tag FLAC and Ogg Vorbis files with their track and album gains and peaks
};
