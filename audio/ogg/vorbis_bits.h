// The bit packing of Vorbis packets: values go in least significant bit
// first, filling each byte from its low end.
#pragma once

#include <cassert>
#include <cstdint>

struct vorbis_bits {
    unsigned char* out;  // room for every byte the packet can take
    int64_t bytes;       // complete bytes in out
    uint64_t acc;        // the low `fill` bits are pending
    int32_t fill;
    uint64_t* counts;    // when not null, codewords written per book entry (see book_put)
};

inline void vbits_begin(vorbis_bits* w, unsigned char* out)
{
    w->out = out;
    w->bytes = 0;
    w->acc = 0;
    w->fill = 0;
    w->counts = nullptr;
}

// Appends the low n bits of v (n at most 32; the bits above must be 0).
inline void vbits_put(vorbis_bits* w, uint32_t v, int32_t n)
{
    assert(n >= 0 && n <= 32 && (n == 32 || v >> n == 0));
    w->acc |= static_cast<uint64_t>(v) << w->fill;
    w->fill += n;
    if (w->fill >= 32) {
        uint32_t word = static_cast<uint32_t>(w->acc);
        unsigned char* p = w->out + w->bytes;
        p[0] = static_cast<unsigned char>(word);
        p[1] = static_cast<unsigned char>(word >> 8);
        p[2] = static_cast<unsigned char>(word >> 16);
        p[3] = static_cast<unsigned char>(word >> 24);
        w->bytes += 4;
        w->acc >>= 32;
        w->fill -= 32;
    }
}

// Writes out what is pending, the last byte padded with zero bits; the
// size of the packet in bytes.
inline int64_t vbits_finish(vorbis_bits* w)
{
    while (w->fill > 0) {
        w->out[w->bytes++] = static_cast<unsigned char>(w->acc);
        w->acc >>= 8;
        w->fill -= 8;
    }
    w->fill = 0;
    w->acc = 0;
    return w->bytes;
}

// The bits needed to hold v: 0 for 0, 1 for 1, 2 for 2 and 3, ...
constexpr int32_t vorbis_ilog(uint32_t v)
{
    int32_t n = 0;
    while (v > 0) {
        n++;
        v >>= 1;
    }
    return n;
}
