// Ogg pages (RFC 3533): the packets of one logical stream cut into pages,
// each with its lacing values, granule position and checksum.
#pragma once

#include <cstdint>
#include <vector>

constexpr int32_t ogg_max_segments = 255;     // 8-bit segment count
constexpr int32_t ogg_page_target = 4096;     // a page ends once its body reaches this
constexpr int32_t ogg_header_bytes = 27;      // the fixed part, before the lacing values
constexpr int64_t ogg_no_granule = -1;        // on a page where no packet ends

// The checksum of a page: polynomial 0x04C11DB7, most significant bit
// first, initial value 0 and no final inversion, over the page with its
// checksum field zeroed.
uint32_t ogg_crc(const unsigned char* p, int64_t n);

// A stream being cut into pages: the lacing values and body of the page
// being filled, and where each packet ends in it.
struct ogg_pager {
    uint32_t serial;
    uint32_t sequence;              // of the next page
    bool first_written;             // the beginning-of-stream page is out
    bool continued;                 // the pending body starts inside a packet
    std::vector<unsigned char> lacing;
    std::vector<unsigned char> body;
    int64_t granule;                // of the last packet ended in the pending page, or -1
};

void ogg_pager_begin(ogg_pager* p, uint32_t serial);

// Adds a packet ending at granule position `granule`; full pages go to
// out, and with `last` the rest too, the page where it ends marking the end
// of the stream.
void ogg_pager_packet(ogg_pager* p, const unsigned char* data, int64_t size, int64_t granule, bool last,
                      std::vector<unsigned char>* out);

// Writes what is pending as a page (even an empty lacing table when
// nothing is, which only a caller that wants it asks for).
void ogg_pager_flush(ogg_pager* p, std::vector<unsigned char>* out);

// True when no lacing value is pending.
inline bool ogg_pager_empty(const ogg_pager* p)
{
    return p->lacing.empty();
}
