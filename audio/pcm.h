// The played stream's form: 16-bit stereo PCM at 44100 Hz, as the archives hold it.
#pragma once

#include <cstdint>

constexpr int32_t bytes_per_frame = 4;        // left then right, 16 bits each
constexpr int32_t frames_per_second = 44100;
constexpr int32_t bytes_per_second = 176400;  // also the size of one chunk
