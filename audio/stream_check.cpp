// The stream's checksum, taken a call's bytes at a time. A call's share of
// the sum splits into the stream's position before it and each frame's
// place in the call, and the places are counted by running sums in eight
// lanes, frame k in lane k mod 8: two additions a frame, which the compiler
// takes several lanes at a time, twice as fast as a multiplication each.
#include "audio/stream_check.h"

#include <cassert>
#include <cstring>

namespace {

constexpr uint32_t lanes = 8;

uint64_t frame_at(const unsigned char* bytes, uint32_t k)
{
    uint32_t f;
    std::memcpy(&f, bytes + 4 * size_t{k}, 4);
    return f;
}

}  // namespace

void stream_check_begin(stream_check* c)
{
    stream_check_begin_at(c, 0);
}

// A piece's sum is its frames' share of the stream's, since each frame's
// weight is that of its place in the whole stream.
void stream_check_begin_at(stream_check* c, int64_t at)
{
    assert(at >= 0 && at % 4 == 0);
    c->sum = 0;
    c->bytes = at;
    c->from = at;
}

void stream_check_join(stream_check* c, const stream_check& piece)
{
    assert(piece.from == c->bytes);
    c->sum += piece.sum;
    c->bytes = piece.bytes;
}

void stream_check_add(stream_check* c, const unsigned char* bytes, int32_t n)
{
    assert(n >= 0 && n % 4 == 0 && c->bytes % 4 == 0);
    uint32_t frames = static_cast<uint32_t>(n) / 4;
    uint32_t steps = frames / lanes;
    // After the steps, lane l's plain[l] is the sum of its frames
    // l + lanes t, and running[l] the sum of (steps - t) times each.
    uint64_t plain[lanes] = {}, running[lanes] = {};
    for (uint32_t t = 0; t < steps; t++)
        for (uint32_t l = 0; l < lanes; l++) {
            plain[l] += frame_at(bytes, t * lanes + l);
            running[l] += plain[l];
        }
    // The call's frames summed, and summed k times frame k: lane l's
    // frames give l plain[l] + lanes (steps plain[l] - running[l]).
    uint64_t all = 0, placed = 0;
    for (uint32_t l = 0; l < lanes; l++) {
        all += plain[l];
        placed += l * plain[l] + lanes * (steps * plain[l] - running[l]);
    }
    for (uint32_t k = steps * lanes; k < frames; k++) {
        all += frame_at(bytes, k);
        placed += k * frame_at(bytes, k);
    }
    // Frame k of the call is frame base + k of the stream, whose weight
    // 2 (base + k) + 1 makes the call's share (2 base + 1) all + 2 placed;
    // everything modulo 2^64.
    uint64_t base = static_cast<uint64_t>(c->bytes) / 4;
    c->sum += (2 * base + 1) * all + 2 * placed;
    c->bytes += n;
}

bool stream_check_same(const stream_check& a, const stream_check& b)
{
    return a.sum == b.sum && a.bytes == b.bytes && a.from == b.from;
}
