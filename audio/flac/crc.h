// The checks of a FLAC frame.
#pragma once

#include <cstdint>

// The frame header's check (x^8 + x^2 + x + 1) and the frame's (x^16 + x^15 + x^2 + 1).
uint8_t flac_crc8(const unsigned char* p, int64_t n);
uint16_t flac_crc16(const unsigned char* p, int64_t n);
