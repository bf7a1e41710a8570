// Renders a track as played: the intro and loop once, the loop again for every
// further pass, then any appended fade, with the last |fade| seconds scaled.
#include "audio/renderer.h"

#include <cmath>

#include "audio/io.h"

// The one transfer buffer of the run: one second of audio.
static unsigned char transfer_buffer[bytes_per_second];

int32_t wav_data_size(const track_entry& e, const run_settings& s)
{
    int32_t size = e.end - e.start;
    size += (s.repeat - 1) * (e.end - e.loop);
    if (s.fade < 0)
        size += -s.fade * bytes_per_second;
    return size;
}

static void put_u16(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

static void put_u32(unsigned char* p, uint32_t v)
{
    put_u16(p, v & 0xffff);
    put_u16(p + 2, v >> 16);
}

static void put_tag(unsigned char* p, const char* tag)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<unsigned char>(tag[i]);
}

void write_wav_header(unsigned char* buf, int32_t data_size)
{
    uint32_t size = static_cast<uint32_t>(data_size);
    put_tag(buf + 0, "RIFF");                 // 4: chunk id
    put_u32(buf + 4, size + 36);              // 4: bytes after this field
    put_tag(buf + 8, "WAVE");                 // 4: form type
    put_tag(buf + 12, "fmt ");                // 4: format chunk id
    put_u32(buf + 16, 16);                    // 4: format chunk length
    put_u16(buf + 20, 1);                     // 2: PCM
    put_u16(buf + 22, 2);                     // 2: channels
    put_u32(buf + 24, frames_per_second);     // 4: frames per second
    put_u32(buf + 28, bytes_per_second);      // 4: bytes per second
    put_u16(buf + 32, bytes_per_frame);       // 2: bytes per frame
    put_u16(buf + 34, 16);                    // 2: bits per sample
    put_tag(buf + 36, "data");                // 4: data chunk id
    put_u32(buf + 40, size);                  // 4: data bytes
}

double fade_gain(int32_t pattern, int32_t j, int32_t length)
{
    double x = static_cast<double>(j) / static_cast<double>(length);
    switch (pattern) {
    case 0:  // exponential, down to just above -60 dB
        return std::pow(0.001, x);
    case 1:  // linear
        return 1.0 - x;
    case 2:  // mean of the two
        return (std::pow(0.001, x) + (1.0 - x)) / 2.0;
    default: {
        // Raised cosine. The constant is pi to ten places, as the curve has
        // always used: product first, then the division, so results match.
        double y = (static_cast<double>(j) * 3.1415926535) / static_cast<double>(length);
        return (std::cos(y) + 1.0) / 2.0;
    }
    }
}

static int16_t get_sample(const unsigned char* p)
{
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

static void put_sample(unsigned char* p, int16_t v)
{
    put_u16(p, static_cast<uint16_t>(v));
}

// Scales the n bytes of the buffer, whose first frame is frame j0 of the fade.
static void scale_chunk(unsigned char* buf, int32_t n, int32_t pattern, int32_t j0, int32_t length)
{
    int32_t frames = n / bytes_per_frame;
    for (int32_t k = 0; k < frames; k++) {
        double g = fade_gain(pattern, j0 + k, length);
        unsigned char* p = buf + k * bytes_per_frame;
        // Truncation toward zero: 1 and -1 below full gain both become 0.
        put_sample(p, static_cast<int16_t>(get_sample(p) * g));
        put_sample(p + 2, static_cast<int16_t>(get_sample(p + 2) * g));
    }
}

struct fade_plan {
    int32_t pattern;
    int32_t begin;   // data offset of the fade section's first byte
    int32_t length;  // L, in frames
};

// Copies archive bytes [from, to) in one-second chunks counted from `from`,
// scaling them when `scaled`; the section's frame index starts at j0.
static render_status copy_range(int archive_fd, int out_fd, int32_t from, int32_t to,
                                bool scaled, int32_t j0, const fade_plan& fade)
{
    for (int32_t c = from; c < to; c += bytes_per_second) {
        int32_t n = to - c < bytes_per_second ? to - c : bytes_per_second;
        if (io_read_at(archive_fd, transfer_buffer, n, c) != n)
            return render_read_failed;
        if (scaled)
            scale_chunk(transfer_buffer, n, fade.pattern, j0 + (c - from) / bytes_per_frame, fade.length);
        if (!io_write(out_fd, transfer_buffer, n))
            return render_write_failed;
    }
    return render_ok;
}

// Copies one stretch [from, to) of the played stream, which starts at data
// offset *offset, split where the fade section begins.
static render_status play(int archive_fd, int out_fd, int32_t from, int32_t to,
                          int32_t* offset, const fade_plan& fade)
{
    int32_t length = to - from;
    int32_t split = from;
    if (fade.begin >= *offset + length)
        split = to;
    else if (fade.begin > *offset)
        split = from + (fade.begin - *offset);
    render_status r = copy_range(archive_fd, out_fd, from, split, false, 0, fade);
    if (r == render_ok)
        r = copy_range(archive_fd, out_fd, split, to, true,
                       (*offset + (split - from) - fade.begin) / bytes_per_frame, fade);
    *offset += length;
    return r;
}

render_status render_track(int archive_fd, const track_entry& e, const run_settings& s, int out_fd)
{
    int32_t data_size = wav_data_size(e, s);
    io_reserve(out_fd, int64_t{wav_header_size} + data_size);
    int32_t seconds = s.fade < 0 ? -s.fade : s.fade;
    int32_t fade_bytes = seconds * bytes_per_second;
    // The fade is always the last |fade| seconds of what is played, so it may
    // reach back over the start of the last pass when the loop is short.
    // Without a fade it begins where the data ends.
    fade_plan fade = {s.pattern, data_size > fade_bytes ? data_size - fade_bytes : 0,
                      seconds * frames_per_second};

    unsigned char header[wav_header_size];
    write_wav_header(header, data_size);
    if (!io_write(out_fd, header, wav_header_size))
        return render_write_failed;

    int32_t offset = 0;
    render_status r = render_ok;
    for (int32_t p = 1; p <= s.repeat && r == render_ok; p++)
        r = play(archive_fd, out_fd, p == 1 ? e.start : e.loop, e.end, &offset, fade);
    // An appended fade replays the loop section from its start, wrapping at
    // its end as often as needed, so it never reads past the track.
    for (int32_t left = s.fade < 0 ? fade_bytes : 0; left > 0 && r == render_ok;) {
        int32_t to = e.end - e.loop < left ? e.end : e.loop + left;
        r = play(archive_fd, out_fd, e.loop, to, &offset, fade);
        left -= to - e.loop;
    }
    return r;
}
