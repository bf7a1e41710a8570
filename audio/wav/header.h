// The canonical 44-byte header of a PCM WAV file.
#pragma once

#include <cstdint>

constexpr int32_t wav_header_size = 44;

// Fills the 44-byte canonical PCM header for data_size bytes of audio,
// followed in the file by trailing_bytes of further chunks.
// Both must fit the header's 32-bit sizes.
void write_wav_header(unsigned char* buf, int64_t data_size, int32_t trailing_bytes);
