// The stream's checksum, taken a call's bytes at a time: the weights of a
// call's frames are split into the stream's position before it and the
// frame's place in the call, so that the loop over the frames is two plain
// sums that the compiler can take several frames at a time.
#include "audio/stream_check.h"

#include <cassert>
#include <cstring>

void stream_check_begin(stream_check* c)
{
    c->sum = 0;
    c->bytes = 0;
}

void stream_check_add(stream_check* c, const unsigned char* bytes, int32_t n)
{
    assert(n >= 0 && n % 4 == 0 && c->bytes % 4 == 0);
    uint32_t frames = static_cast<uint32_t>(n) / 4;
    // Frame k of the call is frame base + k of the stream, whose weight
    // 2 (base + k) + 1 makes the call's share (2 base + 1) plain + 2 placed.
    uint64_t plain = 0, placed = 0;
    for (uint32_t k = 0; k < frames; k++) {
        uint32_t f;
        std::memcpy(&f, bytes + 4 * static_cast<size_t>(k), 4);
        plain += f;
        placed += uint64_t{k} * f;
    }
    uint64_t base = static_cast<uint64_t>(c->bytes) / 4;
    c->sum += (2 * base + 1) * plain + 2 * placed;
    c->bytes += n;
}

bool stream_check_same(const stream_check& a, const stream_check& b)
{
    return a.sum == b.sum && a.bytes == b.bytes;
}
