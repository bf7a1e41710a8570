// The contents of generated test archives, each a pure function of the byte
// position, so any part of an archive can be made on its own and in any order.
#pragma once

#include <cstdint>

#include "catalogue/catalogue.h"

// Noise: every frame holds pseudo-random samples, except that every
// noise_extreme_period-th frame and the three after it carry the values a
// sample conversion most easily gets wrong. For frame index f = pos / 4 of
// the archive (counted from byte 0, not from a track):
//
//   f % 997 == 0   ->  left  32767, right -32768
//   f % 997 == 1   ->  left -32768, right  32767
//   f % 997 == 2   ->  left      1, right     -1
//   f % 997 == 3   ->  left     -1, right      1
//   otherwise      ->  left  = bits  0..15 of noise_hash(f),
//                      right = bits 16..31 of noise_hash(f), as two's complement
//
// A second (44100 frames) thus holds at least 44 of each extreme frame. The
// period is prime so that, across a track, the extremes fall on every offset
// inside a one-second chunk rather than on a few fixed ones.
constexpr int64_t noise_extreme_period = 997;

// splitmix64 of the frame index.
inline uint64_t noise_hash(int64_t frame)
{
    uint64_t z = static_cast<uint64_t>(frame) + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The sample of channel 0 (left) or 1 (right) in frame f (f >= 0).
inline int16_t noise_sample(int64_t frame, int channel)
{
    static constexpr int16_t extremes[4][2] = {
        {32767, -32768}, {-32768, 32767}, {1, -1}, {-1, 1}};
    int64_t r = frame % noise_extreme_period;
    if (r < 4)
        return extremes[r][channel];
    uint64_t h = noise_hash(frame);
    return static_cast<int16_t>(static_cast<uint16_t>(h >> (16 * channel)));
}

// The four little-endian bytes of frame f: left low, left high, right low, right high.
inline void noise_frame_bytes(int64_t frame, unsigned char* b)
{
    uint16_t l = static_cast<uint16_t>(noise_sample(frame, 0));
    uint16_t r = static_cast<uint16_t>(noise_sample(frame, 1));
    b[0] = static_cast<unsigned char>(l & 0xFF);
    b[1] = static_cast<unsigned char>(l >> 8);
    b[2] = static_cast<unsigned char>(r & 0xFF);
    b[3] = static_cast<unsigned char>(r >> 8);
}

// Fills out[0..n) with the noise archive's bytes at positions pos..pos+n.
// Neither pos (>= 0) nor n needs to be a multiple of 4.
inline void noise_bytes(unsigned char* out, int64_t pos, int64_t n)
{
    int64_t i = 0;
    while (i < n) {
        int64_t p = pos + i;
        int off = static_cast<int>(p & 3);
        if (off == 0 && n - i >= 4) {
            noise_frame_bytes(p >> 2, out + i);
            i += 4;
            continue;
        }
        unsigned char b[4];
        noise_frame_bytes(p >> 2, b);
        for (int k = off; k < 4 && i < n; k++)
            out[i++] = b[k];
    }
}

// Tones: for every track of cat, a short melodic phrase over the intro and a
// different one, repeated, over the loop section. Every note starts and ends
// at zero amplitude and the loop is laid out as whole notes ending exactly at
// the track's end, so a jump from end back to loop is seamless. Peaks stay near
// -6 dBFS. Bytes outside every track (the first 16) are silence.
// Reads only start, intro and total, so cat need not have derived positions.
void tones_bytes(const edition_catalogue& cat, unsigned char* out, int64_t pos, int64_t n);
