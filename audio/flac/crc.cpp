// The checks of a FLAC frame: CRC-8 over its header, CRC-16 over the whole.
#include "audio/flac/crc.h"

#include <array>
#include <cstddef>

namespace {

// The checks' tables, made by the compiler: the CRC-8 of every byte, and
// for the CRC-16 the check of every byte followed by 0 to 7 zero bytes, so
// that eight bytes are taken at a time (slicing by 8).
constexpr std::array<uint8_t, 256> make_crc8_table()
{
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; i++) {
        uint32_t c = static_cast<uint32_t>(i);
        for (int b = 0; b < 8; b++)
            c = (c & 0x80) ? (c << 1) ^ 0x07 : c << 1;
        t[static_cast<size_t>(i)] = static_cast<uint8_t>(c);
    }
    return t;
}

constexpr std::array<std::array<uint16_t, 256>, 8> make_crc16_tables()
{
    std::array<std::array<uint16_t, 256>, 8> t{};
    for (int i = 0; i < 256; i++) {
        uint32_t c = static_cast<uint32_t>(i) << 8;
        for (int b = 0; b < 8; b++)
            c = (c & 0x8000) ? (c << 1) ^ 0x8005 : c << 1;
        t[0][static_cast<size_t>(i)] = static_cast<uint16_t>(c);
    }
    for (int k = 1; k < 8; k++)
        for (int i = 0; i < 256; i++) {
            uint16_t prev = t[static_cast<size_t>(k - 1)][static_cast<size_t>(i)];
            t[static_cast<size_t>(k)][static_cast<size_t>(i)] =
                static_cast<uint16_t>((prev << 8) ^ t[0][prev >> 8]);
        }
    return t;
}

constexpr std::array<uint8_t, 256> crc8_table = make_crc8_table();
constexpr std::array<std::array<uint16_t, 256>, 8> crc16_tables = make_crc16_tables();

}  // namespace

uint8_t flac_crc8(const unsigned char* p, int64_t n)
{
    uint8_t c = 0;
    for (int64_t i = 0; i < n; i++)
        c = crc8_table[c ^ p[i]];
    return c;
}

uint16_t flac_crc16(const unsigned char* p, int64_t n)
{
    const auto& t = crc16_tables;
    uint32_t c = 0;
    int64_t i = 0;
    // The running check meets the first two bytes of eight; the others
    // only move through their own zero-byte tables.
    for (; i + 8 <= n; i += 8) {
        c = t[7][p[i] ^ (c >> 8)] ^ t[6][p[i + 1] ^ (c & 0xff)] ^ t[5][p[i + 2]] ^ t[4][p[i + 3]] ^
            t[3][p[i + 4]] ^ t[2][p[i + 5]] ^ t[1][p[i + 6]] ^ t[0][p[i + 7]];
    }
    for (; i < n; i++)
        c = ((c << 8) & 0xffff) ^ t[0][(c >> 8) ^ p[i]];
    return static_cast<uint16_t>(c);
}
