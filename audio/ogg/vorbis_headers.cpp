// The header packets, written through the packet bit writer.
#include "audio/ogg/vorbis_headers.h"

#include <cassert>
#include <cstring>

#include "audio/ogg/codebooks.h"
#include "audio/ogg/floor1.h"
#include "audio/ogg/packet.h"
#include "audio/ogg/vorbis_bits.h"
#include "audio/vorbis_comment.h"

namespace {

void put_signature(vorbis_bits* w, uint32_t type)
{
    vbits_put(w, type, 8);  // 8: packet type
    const char* name = "vorbis";
    for (int32_t i = 0; i < 6; i++)
        vbits_put(w, static_cast<unsigned char>(name[i]), 8);  // 6 bytes: "vorbis"
}

int32_t finish(vorbis_bits* w)
{
    int64_t bytes = vbits_finish(w);
    assert(bytes <= vorbis_max_packet_bytes);
    return static_cast<int32_t>(bytes);
}

}  // namespace

int32_t vorbis_identification(int32_t nominal_bitrate, unsigned char* out)
{
    vorbis_bits w;
    vbits_begin(&w, out);
    put_signature(&w, 1);
    vbits_put(&w, 0, 32);                                          // 32: version 0
    vbits_put(&w, vorbis_channels, 8);                             // 8: channels
    vbits_put(&w, vorbis_rate, 32);                                // 32: sample rate
    vbits_put(&w, 0, 32);                                          // 32: maximum bitrate, unset
    vbits_put(&w, static_cast<uint32_t>(nominal_bitrate), 32);     // 32: nominal bitrate, a guide only
    vbits_put(&w, 0, 32);                                          // 32: minimum bitrate, unset
    vbits_put(&w, 8, 4);                                           // 4: log2 of the short block size
    vbits_put(&w, 11, 4);                                          // 4: log2 of the long block size
    vbits_put(&w, 1, 1);                                           // 1: framing bit
    return finish(&w);
}

int32_t vorbis_comment_header_size(const char* vendor, const char* const* comments, int32_t count)
{
    // The packet type and signature, the comment block, the framing bit.
    return 7 + vorbis_comment_size(vendor, comments, count) + 1;
}

int32_t vorbis_comment_header(const char* vendor, const char* const* comments, int32_t count, unsigned char* out)
{
    int32_t size = vorbis_comment_header_size(vendor, comments, count);
    assert(size <= vorbis_max_packet_bytes);
    out[0] = 3;                                                 // 1: packet type, comment header
    std::memcpy(out + 1, "vorbis", 6);                          // 6: "vorbis"
    write_vorbis_comment(out + 7, vendor, comments, count);
    out[size - 1] = 1;                                          // 1: framing bit, then padding
    return size;
}

int32_t vorbis_setup(const residue2_config residue[2], unsigned char* out)
{
    vorbis_bits w;
    vbits_begin(&w, out);
    put_signature(&w, 5);
    vbits_put(&w, book_count - 1, 8);                              // 8: codebooks - 1
    for (int32_t b = 0; b < book_count; b++)
        book_write_setup(&w, &vorbis_books[b]);
    vbits_put(&w, 0, 6);                                           // 6: time transforms - 1
    vbits_put(&w, 0, 16);                                          // 16: its type, 0
    const floor1_config* floors = floor1_configs();
    vbits_put(&w, 1, 6);                                           // 6: floors - 1
    for (int32_t f = 0; f < 2; f++) {
        vbits_put(&w, 1, 16);                                      // 16: floor type 1
        floor1_write_setup(&w, &floors[f]);
    }
    vbits_put(&w, 1, 6);                                           // 6: residues - 1
    for (int32_t r = 0; r < 2; r++) {
        vbits_put(&w, 2, 16);                                      // 16: residue type 2
        residue2_write_setup(&w, &residue[r]);
    }
    vbits_put(&w, 1, 6);                                           // 6: mappings - 1
    for (int32_t m = 0; m < 2; m++) {
        vbits_put(&w, 0, 16);                                      // 16: mapping type 0
        vbits_put(&w, 0, 1);                                       // 1: one submap
        vbits_put(&w, 1, 1);                                       // 1: channels coupled
        vbits_put(&w, 0, 8);                                       // 8: coupling steps - 1
        vbits_put(&w, 0, 1);                                       // 1 (ilog of channels - 1): magnitude channel
        vbits_put(&w, 1, 1);                                       // 1: angle channel
        vbits_put(&w, 0, 2);                                       // 2: reserved
        vbits_put(&w, 0, 8);                                       // 8: the submap's time transform, unused
        vbits_put(&w, static_cast<uint32_t>(m), 8);                // 8: its floor
        vbits_put(&w, static_cast<uint32_t>(m), 8);                // 8: its residue
    }
    vbits_put(&w, 1, 6);                                           // 6: modes - 1
    for (int32_t m = 0; m < 2; m++) {
        vbits_put(&w, static_cast<uint32_t>(m), 1);                // 1: block flag, long for mode 1
        vbits_put(&w, 0, 16);                                      // 16: window type
        vbits_put(&w, 0, 16);                                      // 16: transform type
        vbits_put(&w, static_cast<uint32_t>(m), 8);                // 8: mapping
    }
    vbits_put(&w, 1, 1);                                           // 1: framing bit
    return finish(&w);
}
