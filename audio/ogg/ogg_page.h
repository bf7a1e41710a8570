// Ogg pages (RFC 3533): the packets of one logical stream cut into pages,
// each with its lacing values, granule position and checksum.
#pragma once

#include <cstdint>

constexpr int32_t ogg_max_segments = 255;     // 8-bit segment count
constexpr int32_t ogg_max_body = ogg_max_segments * 255;
constexpr int32_t ogg_page_target = 4096;     // a page ends once its body reaches this
constexpr int32_t ogg_header_bytes = 27;      // the fixed part, before the lacing values
constexpr int64_t ogg_no_granule = -1;        // on a page where no packet ends

// The checksum of a page: polynomial 0x04C11DB7, most significant bit
// first, initial value 0 and no final inversion, over the page with its
// checksum field zeroed.
uint32_t ogg_crc(const unsigned char* p, int64_t n);

// Where pages go: the first `size` of `capacity` bytes at data are taken.
struct ogg_bytes {
    unsigned char* data;
    int64_t size;
    int64_t capacity;
};

// The most that a packet of `bytes` bytes, a flush before it and one after
// it can add to the pages: the body of a page pending before it (less than
// a page's target), the packet itself, and a header with a full lacing table
// for every page they can make. A caller makes sure out has that room.
constexpr int64_t ogg_pages_bound(int64_t bytes)
{
    return ogg_page_target + bytes + (bytes / ogg_max_body + 3) * (ogg_header_bytes + ogg_max_segments);
}

// A stream being cut into pages: the lacing values and body of the page
// being filled, at most a page's.
struct ogg_pager {
    uint32_t serial;
    uint32_t sequence;              // of the next page
    bool first_written;             // the beginning-of-stream page is out
    bool continued;                 // the pending body starts inside a packet
    int32_t segments;               // lacing values pending
    int32_t body_bytes;             // body bytes pending
    unsigned char lacing[ogg_max_segments];
    unsigned char body[ogg_max_body];
    int64_t granule;                // of the last packet ended in the pending page, or -1
};

void ogg_pager_begin(ogg_pager* p, uint32_t serial);

// Adds a packet ending at granule position `granule`; full pages go to
// out, and with `last` the rest too, the page where it ends marking the end
// of the stream.
void ogg_pager_packet(ogg_pager* p, const unsigned char* data, int64_t size, int64_t granule, bool last,
                      ogg_bytes* out);

// Writes what is pending as a page (even an empty lacing table when
// nothing is, which only a caller that wants it asks for).
void ogg_pager_flush(ogg_pager* p, ogg_bytes* out);

// True when no lacing value is pending.
inline bool ogg_pager_empty(const ogg_pager* p)
{
    return p->segments == 0;
}
