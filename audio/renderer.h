// One track's WAV file: the header, the passes copied from the archive and the fade.
#pragma once

#include <cstdint>

#include "catalogue/catalogue.h"
#include "cli/run_settings.h"

constexpr int32_t bytes_per_frame = 4;        // left then right, 16 bits each
constexpr int32_t frames_per_second = 44100;
constexpr int32_t bytes_per_second = 176400;  // also the size of one chunk
constexpr int32_t wav_header_size = 44;

enum render_status { render_ok, render_read_failed, render_write_failed };

// Bytes of audio in the track's file: the whole track once, the loop section
// repeat - 1 times more, and the seconds a negative fade appends.
int32_t wav_data_size(const track_entry& e, const run_settings& s);

// Fills the 44-byte canonical PCM header for data_size bytes of audio.
void write_wav_header(unsigned char* buf, int32_t data_size);

// Gain of frame j of a fade L frames long (0 <= j < L), for curve 0 to 3.
double fade_gain(int32_t pattern, int32_t j, int32_t length);

// Writes the whole file body for track e to out_fd, reading the archive at
// absolute positions. Stops at the first read or write that fails.
render_status render_track(int archive_fd, const track_entry& e, const run_settings& s, int out_fd);
