// Bits written big-endian, most significant first, into a buffer of known
// room; every put checks its width and the room in debug builds.
#pragma once

#include <cassert>
#include <cstdint>

// Bits go through a 64-bit accumulator; whole 32-bit words go out as they fill.
struct bit_writer {
    unsigned char* out;
    int64_t capacity;  // bytes out may take
    int64_t bytes;     // complete bytes in out
    uint64_t acc;      // the low `fill` bits are pending
    int32_t fill;
};

void bits_begin(bit_writer* w, unsigned char* out, int64_t capacity);

// Appends the low n bits of v (n 0 to 32; the bits above must be 0).
inline void bits_put(bit_writer* w, uint32_t v, int32_t n)
{
    assert(n >= 0 && n <= 32);
    assert(n == 32 || (uint64_t{v} >> n) == 0);
    assert(w->fill < 32 || n == 0);  // only a hand-back of 64 pending bits adds none to 32 or more
    w->acc = (w->acc << n) | v;
    w->fill += n;
    if (w->fill >= 32) {
        assert(w->bytes + 4 <= w->capacity);
        w->fill -= 32;
        uint32_t word = static_cast<uint32_t>(w->acc >> w->fill);
        unsigned char* p = w->out + w->bytes;
        p[0] = static_cast<unsigned char>(word >> 24);
        p[1] = static_cast<unsigned char>(word >> 16);
        p[2] = static_cast<unsigned char>(word >> 8);
        p[3] = static_cast<unsigned char>(word);
        w->bytes += 4;
    }
}

// Appends v as a two's complement number of `bits` bits (1 to 32), which it must fit.
inline void bits_put_signed(bit_writer* w, int32_t v, int32_t bits)
{
    assert(bits >= 1 && bits <= 32);
    assert(bits == 32 || (v >= -(int64_t{1} << (bits - 1)) && v < (int64_t{1} << (bits - 1))));
    bits_put(w, static_cast<uint32_t>(v) & (bits >= 32 ? 0xffffffffu : (1u << bits) - 1), bits);
}

// Pads with zero bits to a byte boundary and writes out everything pending.
void bits_align(bit_writer* w);

// Bits written so far, pending ones included.
int64_t bits_count(const bit_writer* w);
