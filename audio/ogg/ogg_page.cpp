// The Ogg page writer: lacing, continuation, granule positions and checksum.
#include "audio/ogg/ogg_page.h"

#include <cassert>
#include <cstring>

namespace {

// The checksum's tables, made by the compiler: entry[0] the remainder of
// each byte, entry[k] that of each byte followed by k zero bytes, so that
// eight bytes are taken at a time (slicing by 8).
struct crc_tables {
    uint32_t entry[8][256];
};

constexpr crc_tables make_crc_tables()
{
    crc_tables t{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t r = i << 24;
        for (int32_t k = 0; k < 8; k++)
            r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04C11DB7u : r << 1;
        t.entry[0][i] = r;
    }
    for (int32_t k = 1; k < 8; k++)
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t before = t.entry[k - 1][i];
            t.entry[k][i] = (before << 8) ^ t.entry[0][before >> 24];
        }
    return t;
}

constexpr crc_tables crc = make_crc_tables();

void put_le(unsigned char* p, uint64_t v, int32_t bytes)
{
    for (int32_t i = 0; i < bytes; i++) {
        p[i] = static_cast<unsigned char>(v);
        v >>= 8;
    }
}

// Writes the pending lacing values and body as a page.
void emit_page(ogg_pager* p, int64_t granule, bool last, ogg_bytes* out)
{
    int32_t segments = p->segments;
    int32_t body_bytes = p->body_bytes;
    assert(segments <= ogg_max_segments);
    assert(out->capacity - out->size >= ogg_header_bytes + segments + body_bytes);
    unsigned char* h = out->data + out->size;
    out->size += ogg_header_bytes + segments + body_bytes;
    h[0] = 'O';                                              // 4: capture pattern "OggS"
    h[1] = 'g';
    h[2] = 'g';
    h[3] = 'S';
    h[4] = 0;                                                // 1: stream structure version
    unsigned char type = 0;
    if (p->continued)
        type |= 0x01;                                        // the first packet goes on from the last page
    if (!p->first_written)
        type |= 0x02;                                        // beginning of the stream
    if (last)
        type |= 0x04;                                        // end of the stream
    h[5] = type;                                             // 1: header type flags
    put_le(h + 6, static_cast<uint64_t>(granule), 8);        // 8: granule position, -1 when no packet ends here
    put_le(h + 14, p->serial, 4);                            // 4: stream serial number
    put_le(h + 18, p->sequence, 4);                          // 4: page sequence number
    put_le(h + 22, 0, 4);                                    // 4: checksum, filled in below
    h[26] = static_cast<unsigned char>(segments);            // 1: number of lacing values
    std::memcpy(h + 27, p->lacing, static_cast<size_t>(segments));      // 1 each: lacing values
    std::memcpy(h + 27 + segments, p->body, static_cast<size_t>(body_bytes));
    uint32_t sum = ogg_crc(h, ogg_header_bytes + segments + body_bytes);
    put_le(h + 22, sum, 4);

    // The next page continues a packet when the last value written is 255.
    p->continued = segments > 0 && p->lacing[segments - 1] == 255;
    p->segments = 0;
    p->body_bytes = 0;
    p->first_written = true;
    p->sequence++;
}

// Writes every pending value as a page.
void emit_pending(ogg_pager* p, bool last, ogg_bytes* out)
{
    emit_page(p, p->granule, last, out);
    p->granule = ogg_no_granule;
}

}  // namespace

uint32_t ogg_crc(const unsigned char* p, int64_t n)
{
    const auto& t = crc.entry;
    uint32_t r = 0;
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        // The first four bytes meet the remainder; each byte's part then
        // comes from the table of the bytes that follow it.
        r ^= static_cast<uint32_t>(p[i]) << 24 | static_cast<uint32_t>(p[i + 1]) << 16 |
             static_cast<uint32_t>(p[i + 2]) << 8 | p[i + 3];
        r = t[7][r >> 24] ^ t[6][(r >> 16) & 0xff] ^ t[5][(r >> 8) & 0xff] ^ t[4][r & 0xff] ^ t[3][p[i + 4]] ^
            t[2][p[i + 5]] ^ t[1][p[i + 6]] ^ t[0][p[i + 7]];
    }
    for (; i < n; i++)
        r = (r << 8) ^ t[0][((r >> 24) ^ p[i]) & 0xff];
    return r;
}

void ogg_pager_begin(ogg_pager* p, uint32_t serial)
{
    p->serial = serial;
    p->sequence = 0;
    p->first_written = false;
    p->continued = false;
    p->segments = 0;
    p->body_bytes = 0;
    p->granule = ogg_no_granule;
}

void ogg_pager_packet(ogg_pager* p, const unsigned char* data, int64_t size, int64_t granule, bool last,
                      ogg_bytes* out)
{
    // A lacing value and its bytes at a time: 255 for each whole 255 bytes,
    // then the rest, so that a packet of 255 * k bytes ends with a value of
    // 0. A page of 255 values is written as soon as another value follows
    // it: this packet's last value is past it, so only earlier packets can
    // end there.
    for (int64_t at = 0;; at += 255) {
        int32_t value = size - at >= 255 ? 255 : static_cast<int32_t>(size - at);
        if (p->segments == ogg_max_segments) {
            emit_page(p, p->granule, false, out);
            p->granule = ogg_no_granule;
        }
        p->lacing[p->segments++] = static_cast<unsigned char>(value);
        std::memcpy(p->body + p->body_bytes, data + at, static_cast<size_t>(value));
        p->body_bytes += value;
        if (value < 255)
            break;
    }
    p->granule = granule;
    // The last packet's page is written whatever its size, so that the
    // stream ends on the page where that packet ends.
    if (last || p->body_bytes >= ogg_page_target || p->segments == ogg_max_segments)
        emit_pending(p, last, out);
}

void ogg_pager_flush(ogg_pager* p, ogg_bytes* out)
{
    emit_pending(p, false, out);
}

