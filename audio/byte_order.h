// Multi-byte fields in either byte order, for the files' headers.
#pragma once

#include <cstdint>

// The low `bytes` bytes of v, most significant first.
inline void put_be(unsigned char* p, uint64_t v, int32_t bytes)
{
    for (int32_t i = bytes - 1; i >= 0; i--) {
        p[i] = static_cast<unsigned char>(v);
        v >>= 8;
    }
}

inline void put_le16(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

inline void put_le32(unsigned char* p, uint32_t v)
{
    for (int32_t i = 0; i < 4; i++)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}
