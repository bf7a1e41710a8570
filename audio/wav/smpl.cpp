// Writes the smpl chunk: no sampler or SMPTE data, one loop played for ever.
#include "audio/wav/smpl.h"

#include "audio/byte_order.h"
#include "audio/pcm.h"

static void put_tag(unsigned char* p, const char* tag)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<unsigned char>(tag[i]);
}

void write_smpl_chunk(unsigned char* buf, const track_entry& e)
{
    put_tag(buf + 0, "smpl");                 // 4: chunk id
    put_le32(buf + 4, smpl_chunk_size - 8);    // 4: bytes after this field
    put_le32(buf + 8, 0);                      // 4: manufacturer: none
    put_le32(buf + 12, 0);                     // 4: product: none
    put_le32(buf + 16, 22675);                 // 4: nanoseconds per frame at 44100 Hz
    put_le32(buf + 20, 60);                    // 4: MIDI unity note: middle C
    put_le32(buf + 24, 0);                     // 4: MIDI pitch fraction
    put_le32(buf + 28, 0);                     // 4: SMPTE format: none
    put_le32(buf + 32, 0);                     // 4: SMPTE offset
    put_le32(buf + 36, 1);                     // 4: loops that follow
    put_le32(buf + 40, 0);                     // 4: sampler data bytes after the loops
    put_le32(buf + 44, 0);                     // 4: loop identifier
    put_le32(buf + 48, 0);                     // 4: loop type: forward
    put_le32(buf + 52, static_cast<uint32_t>(e.intro / bytes_per_frame));      // 4: first frame of the loop
    put_le32(buf + 56, static_cast<uint32_t>(e.total / bytes_per_frame - 1));  // 4: last frame of the loop, inclusive
    put_le32(buf + 60, 0);                     // 4: fraction of a frame
    put_le32(buf + 64, 0);                     // 4: play count: for ever
}
