// The Ogg page writer: lacing, continuation, granule positions and checksum.
#include "audio/ogg/ogg_page.h"

#include <cassert>
#include <cstddef>

namespace {

// The checksum's table, made by the compiler: the remainder of each byte.
struct crc_table {
    uint32_t entry[256];
};

constexpr crc_table make_crc_table()
{
    crc_table t{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t r = i << 24;
        for (int32_t k = 0; k < 8; k++)
            r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04C11DB7u : r << 1;
        t.entry[i] = r;
    }
    return t;
}

constexpr crc_table crc = make_crc_table();

void put_le(unsigned char* p, uint64_t v, int32_t bytes)
{
    for (int32_t i = 0; i < bytes; i++) {
        p[i] = static_cast<unsigned char>(v);
        v >>= 8;
    }
}

// Writes the first `segments` lacing values and the body bytes they cover.
void emit_page(ogg_pager* p, int32_t segments, int64_t granule, bool last, std::vector<unsigned char>* out)
{
    assert(segments <= ogg_max_segments);
    int64_t body_bytes = 0;
    for (int32_t i = 0; i < segments; i++)
        body_bytes += p->lacing[static_cast<std::size_t>(i)];
    std::size_t at = out->size();
    out->resize(at + ogg_header_bytes + static_cast<std::size_t>(segments) + static_cast<std::size_t>(body_bytes));
    unsigned char* h = out->data() + at;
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
    for (int32_t i = 0; i < segments; i++)
        h[27 + i] = p->lacing[static_cast<std::size_t>(i)];       // 1 each: lacing values
    for (int64_t i = 0; i < body_bytes; i++)
        h[27 + segments + i] = p->body[static_cast<std::size_t>(i)];
    uint32_t sum = ogg_crc(h, ogg_header_bytes + segments + body_bytes);
    put_le(h + 22, sum, 4);

    // The next page continues a packet when the last value written is 255.
    p->continued = segments > 0 && p->lacing[static_cast<std::size_t>(segments - 1)] == 255;
    p->lacing.erase(p->lacing.begin(), p->lacing.begin() + segments);
    p->body.erase(p->body.begin(), p->body.begin() + body_bytes);
    p->first_written = true;
    p->sequence++;
}

// Writes every pending value as a page.
void emit_pending(ogg_pager* p, bool last, std::vector<unsigned char>* out)
{
    emit_page(p, static_cast<int32_t>(p->lacing.size()), p->granule, last, out);
    p->granule = ogg_no_granule;
}

}  // namespace

uint32_t ogg_crc(const unsigned char* p, int64_t n)
{
    uint32_t r = 0;
    for (int64_t i = 0; i < n; i++)
        r = (r << 8) ^ crc.entry[((r >> 24) ^ p[i]) & 0xff];
    return r;
}

void ogg_pager_begin(ogg_pager* p, uint32_t serial)
{
    p->serial = serial;
    p->sequence = 0;
    p->first_written = false;
    p->continued = false;
    p->lacing.clear();
    p->body.clear();
    p->granule = ogg_no_granule;
}

void ogg_pager_packet(ogg_pager* p, const unsigned char* data, int64_t size, int64_t granule, bool last,
                      std::vector<unsigned char>* out)
{
    // A packet of 255 * k bytes ends with a lacing value of 0.
    for (int64_t left = size;; left -= 255) {
        if (left >= 255) {
            p->lacing.push_back(255);
        } else {
            p->lacing.push_back(static_cast<unsigned char>(left));
            break;
        }
    }
    p->body.insert(p->body.end(), data, data + size);
    // Whole pages of 255 values while more are pending: this packet's last
    // value is past each of them, so only earlier packets can end there.
    while (p->lacing.size() > static_cast<std::size_t>(ogg_max_segments)) {
        emit_page(p, ogg_max_segments, p->granule, false, out);
        p->granule = ogg_no_granule;
    }
    p->granule = granule;
    // The last packet's page is written whatever its size, so that the
    // stream ends on the page where that packet ends.
    if (last || p->body.size() >= static_cast<std::size_t>(ogg_page_target) ||
        p->lacing.size() == static_cast<std::size_t>(ogg_max_segments))
        emit_pending(p, last, out);
}

void ogg_pager_flush(ogg_pager* p, std::vector<unsigned char>* out)
{
    emit_pending(p, false, out);
}

