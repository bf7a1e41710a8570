// Writes a Vorbis comment block: the vendor string, then each comment, each
// after its length as 32 bits little-endian.
#include "audio/vorbis_comment.h"

#include <cstring>

#include "audio/byte_order.h"

int32_t vorbis_comment_size(const char* vendor, const char* const* comments, int32_t count)
{
    int64_t size = 4 + static_cast<int64_t>(std::strlen(vendor)) + 4;
    for (int32_t i = 0; i < count; i++)
        size += 4 + static_cast<int64_t>(std::strlen(comments[i]));
    return static_cast<int32_t>(size);
}

void write_vorbis_comment(unsigned char* p, const char* vendor, const char* const* comments, int32_t count)
{
    uint32_t vendor_length = static_cast<uint32_t>(std::strlen(vendor));
    put_le32(p, vendor_length);                                  // 4: vendor string length
    std::memcpy(p + 4, vendor, vendor_length);                   // the vendor string
    p += 4 + vendor_length;
    put_le32(p, static_cast<uint32_t>(count));                   // 4: number of comments
    p += 4;
    for (int32_t i = 0; i < count; i++) {
        uint32_t length = static_cast<uint32_t>(std::strlen(comments[i]));
        put_le32(p, length);                                     // 4: comment length
        std::memcpy(p + 4, comments[i], length);                 // NAME=value
        p += 4 + length;
    }
}
