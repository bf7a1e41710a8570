// Writes a WAV file's RIFF, fmt and data chunk headers.
#include "audio/wav/header.h"

#include <cassert>

#include "audio/byte_order.h"
#include "audio/pcm.h"

static void put_tag(unsigned char* p, const char* tag)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<unsigned char>(tag[i]);
}

void write_wav_header(unsigned char* buf, int64_t data_size, int32_t trailing_bytes)
{
    assert(data_size >= 0 && data_size + 36 + trailing_bytes <= int64_t{UINT32_MAX});
    uint32_t size = static_cast<uint32_t>(data_size);
    put_tag(buf + 0, "RIFF");                 // 4: chunk id
    put_le32(buf + 4, size + 36 + static_cast<uint32_t>(trailing_bytes));  // 4: bytes after this field
    put_tag(buf + 8, "WAVE");                 // 4: form type
    put_tag(buf + 12, "fmt ");                // 4: format chunk id
    put_le32(buf + 16, 16);                    // 4: format chunk length
    put_le16(buf + 20, 1);                     // 2: PCM
    put_le16(buf + 22, 2);                     // 2: channels
    put_le32(buf + 24, frames_per_second);     // 4: frames per second
    put_le32(buf + 28, bytes_per_second);      // 4: bytes per second
    put_le16(buf + 32, bytes_per_frame);       // 2: bytes per frame
    put_le16(buf + 34, 16);                    // 2: bits per sample
    put_tag(buf + 36, "data");                // 4: data chunk id
    put_le32(buf + 40, size);                  // 4: data bytes
}
