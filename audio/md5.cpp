// MD5 (RFC 1321), for the signature of a FLAC file's samples.
#include "audio/md5.h"

#include <cstring>

// Per-step left rotations, four to a round.
static const int rotation[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// floor(abs(sin(i + 1)) * 2^32), the constants every step adds.
static const uint32_t sine_table[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

static uint32_t rotate_left(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

static void digest_block(uint32_t h[4], const unsigned char* p)
{
    uint32_t x[16];
    for (int i = 0; i < 16; i++)
        x[i] = uint32_t{p[4 * i]} | uint32_t{p[4 * i + 1]} << 8 | uint32_t{p[4 * i + 2]} << 16 |
               uint32_t{p[4 * i + 3]} << 24;
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    for (int i = 0; i < 64; i++) {
        uint32_t f;
        int k;
        switch (i / 16) {
        case 0: f = (b & c) | (~b & d); k = i; break;
        case 1: f = (b & d) | (c & ~d); k = (5 * i + 1) % 16; break;
        case 2: f = b ^ c ^ d; k = (3 * i + 5) % 16; break;
        default: f = c ^ (b | ~d); k = (7 * i) % 16; break;
        }
        uint32_t t = d;
        d = c;
        c = b;
        b = b + rotate_left(a + f + sine_table[i] + x[k], rotation[i / 16][i % 4]);
        a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
}

void md5_begin(md5_state* m)
{
    m->h[0] = 0x67452301;
    m->h[1] = 0xefcdab89;
    m->h[2] = 0x98badcfe;
    m->h[3] = 0x10325476;
    m->length = 0;
    m->pending_bytes = 0;
}

void md5_update(md5_state* m, const unsigned char* buf, int64_t n)
{
    m->length += static_cast<uint64_t>(n);
    if (m->pending_bytes > 0) {
        int64_t take = 64 - m->pending_bytes < n ? 64 - m->pending_bytes : n;
        std::memcpy(m->pending + m->pending_bytes, buf, static_cast<size_t>(take));
        m->pending_bytes += static_cast<int32_t>(take);
        buf += take;
        n -= take;
        if (m->pending_bytes < 64)
            return;
        digest_block(m->h, m->pending);
        m->pending_bytes = 0;
    }
    for (; n >= 64; buf += 64, n -= 64)
        digest_block(m->h, buf);
    std::memcpy(m->pending, buf, static_cast<size_t>(n));
    m->pending_bytes = static_cast<int32_t>(n);
}

void md5_end(md5_state* m, unsigned char digest[16])
{
    uint64_t bits = m->length * 8;
    // A one bit, zeros up to 56 bytes into a block, then the length in bits.
    unsigned char tail[72] = {0x80};
    int32_t pad = m->pending_bytes < 56 ? 56 - m->pending_bytes : 120 - m->pending_bytes;
    for (int i = 0; i < 8; i++)
        tail[pad + i] = static_cast<unsigned char>(bits >> (8 * i));
    uint64_t length = m->length;
    md5_update(m, tail, pad + 8);
    m->length = length;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            digest[4 * i + j] = static_cast<unsigned char>(m->h[i] >> (8 * j));
}
