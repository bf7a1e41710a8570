// MD5 (RFC 1321), for the signature of a FLAC file's samples.
#include "audio/flac/md5.h"

#include <cstring>

namespace {

uint32_t rotate_left(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

// The four rounds' steps: a = b + ((a + F(b, c, d) + x + t) <<< s). The
// constants t are floor(abs(sin(i + 1)) * 2^32), as the RFC tabulates them.
// Written out step by step, so that every shift and index is a constant and
// the four words stay in registers.
//
// Each step waits on the one before only through b, so the sums are ordered
// to keep the work after b short: a + x + t first, then the terms in b.
inline void round_f(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t t)
{
    a = b + rotate_left(a + x + t + (d ^ (b & (c ^ d))), s);  // (b & c) | (~b & d)
}

inline void round_g(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t t)
{
    // (b & d) | (c & ~d): the two share no bit, so their sum is their OR,
    // and c & ~d is added before b is known.
    a = b + rotate_left(a + x + t + (c & ~d) + (b & d), s);
}

inline void round_h(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t t)
{
    a = b + rotate_left(a + x + t + ((c ^ d) ^ b), s);
}

inline void round_i(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t t)
{
    a = b + rotate_left(a + x + t + (c ^ (b | ~d)), s);
}

void digest_block(uint32_t h[4], const unsigned char* p)
{
    uint32_t x[16];
    for (int i = 0; i < 16; i++)
        x[i] = uint32_t{p[4 * i]} | uint32_t{p[4 * i + 1]} << 8 | uint32_t{p[4 * i + 2]} << 16 |
               uint32_t{p[4 * i + 3]} << 24;
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    // Round 1.
    round_f(a, b, c, d, x[0], 7, 0xd76aa478);
    round_f(d, a, b, c, x[1], 12, 0xe8c7b756);
    round_f(c, d, a, b, x[2], 17, 0x242070db);
    round_f(b, c, d, a, x[3], 22, 0xc1bdceee);
    round_f(a, b, c, d, x[4], 7, 0xf57c0faf);
    round_f(d, a, b, c, x[5], 12, 0x4787c62a);
    round_f(c, d, a, b, x[6], 17, 0xa8304613);
    round_f(b, c, d, a, x[7], 22, 0xfd469501);
    round_f(a, b, c, d, x[8], 7, 0x698098d8);
    round_f(d, a, b, c, x[9], 12, 0x8b44f7af);
    round_f(c, d, a, b, x[10], 17, 0xffff5bb1);
    round_f(b, c, d, a, x[11], 22, 0x895cd7be);
    round_f(a, b, c, d, x[12], 7, 0x6b901122);
    round_f(d, a, b, c, x[13], 12, 0xfd987193);
    round_f(c, d, a, b, x[14], 17, 0xa679438e);
    round_f(b, c, d, a, x[15], 22, 0x49b40821);
    // Round 2.
    round_g(a, b, c, d, x[1], 5, 0xf61e2562);
    round_g(d, a, b, c, x[6], 9, 0xc040b340);
    round_g(c, d, a, b, x[11], 14, 0x265e5a51);
    round_g(b, c, d, a, x[0], 20, 0xe9b6c7aa);
    round_g(a, b, c, d, x[5], 5, 0xd62f105d);
    round_g(d, a, b, c, x[10], 9, 0x02441453);
    round_g(c, d, a, b, x[15], 14, 0xd8a1e681);
    round_g(b, c, d, a, x[4], 20, 0xe7d3fbc8);
    round_g(a, b, c, d, x[9], 5, 0x21e1cde6);
    round_g(d, a, b, c, x[14], 9, 0xc33707d6);
    round_g(c, d, a, b, x[3], 14, 0xf4d50d87);
    round_g(b, c, d, a, x[8], 20, 0x455a14ed);
    round_g(a, b, c, d, x[13], 5, 0xa9e3e905);
    round_g(d, a, b, c, x[2], 9, 0xfcefa3f8);
    round_g(c, d, a, b, x[7], 14, 0x676f02d9);
    round_g(b, c, d, a, x[12], 20, 0x8d2a4c8a);
    // Round 3.
    round_h(a, b, c, d, x[5], 4, 0xfffa3942);
    round_h(d, a, b, c, x[8], 11, 0x8771f681);
    round_h(c, d, a, b, x[11], 16, 0x6d9d6122);
    round_h(b, c, d, a, x[14], 23, 0xfde5380c);
    round_h(a, b, c, d, x[1], 4, 0xa4beea44);
    round_h(d, a, b, c, x[4], 11, 0x4bdecfa9);
    round_h(c, d, a, b, x[7], 16, 0xf6bb4b60);
    round_h(b, c, d, a, x[10], 23, 0xbebfbc70);
    round_h(a, b, c, d, x[13], 4, 0x289b7ec6);
    round_h(d, a, b, c, x[0], 11, 0xeaa127fa);
    round_h(c, d, a, b, x[3], 16, 0xd4ef3085);
    round_h(b, c, d, a, x[6], 23, 0x04881d05);
    round_h(a, b, c, d, x[9], 4, 0xd9d4d039);
    round_h(d, a, b, c, x[12], 11, 0xe6db99e5);
    round_h(c, d, a, b, x[15], 16, 0x1fa27cf8);
    round_h(b, c, d, a, x[2], 23, 0xc4ac5665);
    // Round 4.
    round_i(a, b, c, d, x[0], 6, 0xf4292244);
    round_i(d, a, b, c, x[7], 10, 0x432aff97);
    round_i(c, d, a, b, x[14], 15, 0xab9423a7);
    round_i(b, c, d, a, x[5], 21, 0xfc93a039);
    round_i(a, b, c, d, x[12], 6, 0x655b59c3);
    round_i(d, a, b, c, x[3], 10, 0x8f0ccc92);
    round_i(c, d, a, b, x[10], 15, 0xffeff47d);
    round_i(b, c, d, a, x[1], 21, 0x85845dd1);
    round_i(a, b, c, d, x[8], 6, 0x6fa87e4f);
    round_i(d, a, b, c, x[15], 10, 0xfe2ce6e0);
    round_i(c, d, a, b, x[6], 15, 0xa3014314);
    round_i(b, c, d, a, x[13], 21, 0x4e0811a1);
    round_i(a, b, c, d, x[4], 6, 0xf7537e82);
    round_i(d, a, b, c, x[11], 10, 0xbd3af235);
    round_i(c, d, a, b, x[2], 15, 0x2ad7d2bb);
    round_i(b, c, d, a, x[9], 21, 0xeb86d391);
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
}

}  // namespace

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
    md5_update(m, tail, pad + 8);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            digest[4 * i + j] = static_cast<unsigned char>(m->h[i] >> (8 * j));
}
