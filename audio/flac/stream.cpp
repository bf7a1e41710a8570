// A FLAC stream's head (signature, STREAMINFO, SEEKTABLE, the comments and
// PADDING) and what the frames, noted in order, fill in at the end.
#include "audio/flac/stream.h"

#include <cassert>
#include <cstring>

#include "audio/byte_order.h"
#include "audio/vorbis_comment.h"

namespace {

void put_block_header(unsigned char* p, bool last, int32_t type, int32_t size)
{
    p[0] = static_cast<unsigned char>((last ? 0x80 : 0) | type);  // 1 bit last, 7 bits type
    put_be(p + 1, static_cast<uint64_t>(size), 3);                // 3: bytes of content
}

int32_t seek_point_count(int64_t total_samples)
{
    return total_samples > 0 ? static_cast<int32_t>((total_samples - 1) / flac_seek_spacing + 1) : 0;
}

constexpr int32_t streaminfo_at = 8;   // after the signature and the block header
constexpr int32_t seektable_at = 46;   // the first seek point

}  // namespace

int32_t flac_head_size(int64_t total_samples, const char* vendor, const char* const* comments, int32_t count)
{
    int64_t size = 4 + 4 + 34 + 4 + 18 * int64_t{seek_point_count(total_samples)};
    size += 4 + vorbis_comment_size(vendor, comments, count);
    size += 4 + flac_padding_bytes;
    return static_cast<int32_t>(size);
}

void flac_begin(flac_stream* s, unsigned char* head, int64_t total_samples, const char* vendor,
                const char* const* comments, int32_t count)
{
    int32_t points = seek_point_count(total_samples);
    s->total_samples = total_samples;
    s->samples_done = 0;
    s->frame_number = 0;
    s->frames_bytes = 0;
    s->min_frame_bytes = 0;
    s->max_frame_bytes = 0;
    s->seek_points = points;
    s->seek_next = 0;

    unsigned char* p = head;
    std::memcpy(p, "fLaC", 4);                                   // 4: signature
    p += 4;
    put_block_header(p, false, 0, 34);                           // STREAMINFO
    p += 4;
    put_be(p + 0, flac_block_frames, 2);                         // 2: smallest block but the last
    put_be(p + 2, flac_block_frames, 2);                         // 2: largest block
    put_be(p + 4, 0, 3);                                         // 3: smallest frame, known at the end
    put_be(p + 7, 0, 3);                                         // 3: largest frame, known at the end
    // 20 bits 44100 Hz, 3 bits channels - 1, 5 bits bits per sample - 1,
    // 36 bits total samples.
    uint64_t packed = uint64_t{44100} << 44 | uint64_t{1} << 41 | uint64_t{15} << 36 |
                      (static_cast<uint64_t>(total_samples) & 0xfffffffffull);
    put_be(p + 10, packed, 8);
    std::memset(p + 18, 0, 16);                                  // 16: MD5, known at the end
    p += 34;

    put_block_header(p, false, 3, 18 * points);                  // SEEKTABLE
    p += 4;
    for (int32_t k = 0; k < points; k++) {
        int64_t frame = k * flac_seek_spacing / flac_block_frames;
        int64_t first = frame * flac_block_frames;
        int64_t frames = total_samples - first < flac_block_frames ? total_samples - first : flac_block_frames;
        put_be(p + 0, static_cast<uint64_t>(first), 8);          // 8: first sample of the frame
        put_be(p + 8, 0, 8);                                     // 8: frame's offset, known when it is written
        put_be(p + 16, static_cast<uint64_t>(frames), 2);        // 2: samples in the frame
        p += 18;
    }

    int32_t comment_bytes = vorbis_comment_size(vendor, comments, count);
    put_block_header(p, false, 4, comment_bytes);                // VORBIS_COMMENT
    write_vorbis_comment(p + 4, vendor, comments, count);
    p += 4 + comment_bytes;

    put_block_header(p, true, 1, flac_padding_bytes);            // PADDING, the last block
    std::memset(p + 4, 0, flac_padding_bytes);
}

void flac_note_frame(flac_stream* s, unsigned char* head, int32_t frames, int32_t bytes)
{
    while (s->seek_next < s->seek_points &&
           s->seek_next * flac_seek_spacing / flac_block_frames == s->frame_number) {
        put_be(head + seektable_at + 18 * s->seek_next + 8, static_cast<uint64_t>(s->frames_bytes), 8);
        s->seek_next++;
    }
    uint32_t size = static_cast<uint32_t>(bytes);
    if (s->frame_number == 0 || size < s->min_frame_bytes)
        s->min_frame_bytes = size;
    if (size > s->max_frame_bytes)
        s->max_frame_bytes = size;
    s->frames_bytes += bytes;
    s->samples_done += frames;
    s->frame_number++;
}

int32_t flac_finish(flac_stream* s, unsigned char* head, const unsigned char digest[16])
{
    assert(s->samples_done == s->total_samples);
    put_be(head + streaminfo_at + 4, s->min_frame_bytes, 3);
    put_be(head + streaminfo_at + 7, s->max_frame_bytes, 3);
    std::memcpy(head + streaminfo_at + 18, digest, 16);          // 16: the samples' MD5
    return seektable_at + 18 * s->seek_points;
}
