// Renders a track as played: the intro and loop once, the loop again for every
// further pass, then any appended fade, with the last |fade| seconds scaled.
// Loop points, when asked for, follow the audio in a smpl chunk, or with FLAC
// and Ogg Vorbis lead their tags.
#include "audio/renderer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "audio/byte_order.h"
#include "audio/early_sync.h"
#include "audio/fade_gain.h"
#include "audio/flac/frame_batches.h"
#include "audio/io.h"
#include "audio/ogg/ogg_file.h"
#include "audio/wav/header.h"
#include "audio/wav/smpl.h"

// The one transfer buffer of the run: one second of audio.
static unsigned char transfer_buffer[bytes_per_second];

// Where the played stream goes: straight into a WAV file, or through the
// FLAC or the Ogg Vorbis encoder.
struct sink {
    io_handle out;
    bool flac;
    bool ogg;
};

static int16_t get_sample(const unsigned char* p)
{
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

static void put_sample(unsigned char* p, int16_t v)
{
    put_le16(p, static_cast<uint16_t>(v));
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
    int64_t begin;   // data offset of the fade section's first byte
    int32_t length;  // L, in frames
};

static bool emit(const sink& to, const unsigned char* buf, int32_t n, io_error* err)
{
    if (to.ogg)
        return ogg_file_take(to.out, buf, n, err);
    return to.flac ? flac_file_take(to.out, buf, n, err) : early_sync_write(to.out, buf, n, err);
}

// Copies archive bytes [from, to) in one-second chunks counted from `from`,
// scaling them when `scaled`; the section's frame index starts at j0.
static render_result copy_range(io_handle archive, const sink& out, int32_t from, int32_t to,
                                bool scaled, int32_t j0, const fade_plan& fade)
{
    render_result r = {render_ok, 0, 0};
    for (int32_t c = from; c < to; c += bytes_per_second) {
        int32_t n = to - c < bytes_per_second ? to - c : bytes_per_second;
        int64_t got = io_read_at(archive, transfer_buffer, n, c, &r.error);
        if (got < 0) {
            r.status = render_read_failed;
            return r;
        }
        // The size was checked when the archive was opened, so it has
        // shrunk since; the rest of the buffer is stale and never written.
        // Where it ends now is its size, which may lie well before c.
        if (got < n) {
            io_error ignored;
            int64_t size = io_file_size(archive, &ignored);
            r.status = render_archive_ended;
            r.ended_at = size >= 0 ? size : c + got;
            return r;
        }
        if (scaled)
            scale_chunk(transfer_buffer, n, fade.pattern, j0 + (c - from) / bytes_per_frame, fade.length);
        if (!emit(out, transfer_buffer, n, &r.error)) {
            r.status = render_write_failed;
            return r;
        }
    }
    return r;
}

// Copies one stretch [from, to) of the played stream, which starts at data
// offset *offset, split where the fade section begins.
static render_result play(io_handle archive, const sink& out, int32_t from, int32_t to,
                          int64_t* offset, const fade_plan& fade)
{
    int32_t length = to - from;
    int32_t split = from;
    if (fade.begin >= *offset + length)
        split = to;
    else if (fade.begin > *offset)
        split = from + static_cast<int32_t>(fade.begin - *offset);
    render_result r = copy_range(archive, out, from, split, false, 0, fade);
    // Past the split the stretch lies inside the fade, whose frames an int32_t counts.
    if (r.status == render_ok)
        r = copy_range(archive, out, split, to, true,
                       static_cast<int32_t>((*offset + (split - from) - fade.begin) / bytes_per_frame), fade);
    *offset += length;
    return r;
}

// Writes a whole buffer in one go: the WAV header and the smpl chunk.
static render_result write_block(io_handle out, const unsigned char* buf, int64_t n)
{
    render_result r = {render_ok, 0, 0};
    if (!early_sync_write(out, buf, n, &r.error))
        r.status = render_write_failed;
    return r;
}

// The tags of a FLAC or Ogg Vorbis file, in their order: engines that read
// only the first tags find the loop there, and one reads a loop value's
// digits up to the first byte that is not one, which is the low byte of the
// next tag's length: the short TRACKNUMBER tag comes next, so that it is
// never a digit's. The texts stay until the next call.
struct track_comments {
    char loop_start[32], loop_length[32], number[32], count[32], title[flac_tag_capacity],
        album[flac_tag_capacity];
    const char* list[6];
    int32_t count_of;
};

static const track_comments& comments_of(const track_entry& e, const run_settings& s, const track_tags& tags)
{
    static track_comments c;
    std::snprintf(c.loop_start, sizeof c.loop_start, "LOOPSTART=%d", static_cast<int>(e.intro / bytes_per_frame));
    std::snprintf(c.loop_length, sizeof c.loop_length, "LOOPLENGTH=%d",
                  static_cast<int>((e.total - e.intro) / bytes_per_frame));
    std::snprintf(c.number, sizeof c.number, "TRACKNUMBER=%d", static_cast<int>(tags.number));
    std::snprintf(c.count, sizeof c.count, "TRACKTOTAL=%d", static_cast<int>(tags.count));
    std::snprintf(c.title, sizeof c.title, "TITLE=%s", tags.title);
    std::snprintf(c.album, sizeof c.album, "ALBUM=%s", tags.album);
    const char* with_loop[] = {c.loop_start, c.loop_length, c.number, c.count, c.title, c.album};
    int32_t first = s.loop_points ? 0 : 2;
    c.count_of = 6 - first;
    for (int32_t i = 0; i < c.count_of; i++)
        c.list[i] = with_loop[first + i];
    return c;
}

static const char* const vendor = "bgmrip " BGMRIP_VERSION;

// Writes the FLAC file's metadata, with what only the frames tell left
// blank: its size is fixed by the sample count and the tags alone.
static render_result begin_flac(const track_entry& e, const run_settings& s, const track_tags& tags,
                                int64_t data_size, io_handle out)
{
    const track_comments& c = comments_of(e, s, tags);
    render_result r = {render_ok, 0, 0};
    if (!flac_file_head(out, data_size / bytes_per_frame, vendor, c.list, c.count_of, &r.error))
        r.status = render_write_failed;
    return r;
}

// Starts the Ogg Vorbis stream, its serial number the track's, and writes
// its header pages.
static render_result begin_ogg(const track_entry& e, const run_settings& s, const track_tags& tags, io_handle out)
{
    const track_comments& c = comments_of(e, s, tags);
    render_result r = {render_ok, 0, 0};
    if (!ogg_file_head(out, s.ogg_quality, static_cast<uint32_t>(tags.number), vendor, c.list, c.count_of,
                       &r.error))
        r.status = render_write_failed;
    return r;
}

static render_result render_stream(io_handle archive, const track_entry& e, const run_settings& s,
                                   const track_tags& tags, io_handle out)
{
    int64_t data_size = wav_data_size(e, s);
    int32_t fade_bytes = fade_bytes_of(s);
    // The fade is always the last |fade| seconds of what is played, so it may
    // reach back over the start of the last pass when the loop is short.
    // Without a fade it begins where the data ends.
    fade_plan fade = {s.pattern, data_size > fade_bytes ? data_size - fade_bytes : 0,
                      fade_bytes / bytes_per_frame};
    sink to = {out, s.flac, s.ogg};

    render_result r;
    if (s.ogg) {
        r = begin_ogg(e, s, tags, out);
    } else if (s.flac) {
        // A FLAC file's size is known only at the end, and a kept-size
        // reservation would stay allocated past it.
        r = begin_flac(e, s, tags, data_size, out);
    } else {
        io_reserve(out, wav_file_size(e, s));
        unsigned char header[wav_header_size];
        write_wav_header(header, data_size, s.loop_points ? smpl_chunk_size : 0);
        r = write_block(out, header, wav_header_size);
    }

    int64_t offset = 0;
    int32_t passes = passes_of(e, s);
    for (int32_t p = 1; p <= passes && r.status == render_ok; p++)
        r = play(archive, to, p == 1 ? e.start : e.loop, e.end, &offset, fade);
    // An appended fade replays the loop section from its start, wrapping at
    // its end as often as needed, so it never reads past the track.
    for (int32_t left = s.fade < 0 ? fade_bytes : 0; left > 0 && r.status == render_ok;) {
        int32_t to_byte = e.end - e.loop < left ? e.end : e.loop + left;
        r = play(archive, to, e.loop, to_byte, &offset, fade);
        left -= to_byte - e.loop;
    }
    if (r.status != render_ok)
        return r;
    if (s.ogg) {
        if (!ogg_file_finish(out, &r.error))
            r.status = render_write_failed;
        return r;
    }
    if (s.flac) {
        if (!flac_file_finish(out, &r.error))
            r.status = render_write_failed;
        return r;
    }
    if (s.loop_points) {
        unsigned char chunk[smpl_chunk_size];
        write_smpl_chunk(chunk, e);
        r = write_block(out, chunk, smpl_chunk_size);
    }
    return r;
}

render_result render_track(io_handle archive, const track_entry& e, const run_settings& s,
                           const track_tags& tags, io_handle out)
{
    if (s.flac && !flac_batches_begin())
        return {render_write_failed, ENOMEM, 0};
    if (s.ogg)
        ogg_file_begin();
    early_sync_begin(out);
    render_result r = render_stream(archive, e, s, tags, out);
    if (r.status == render_ok && !early_sync_settled(&r.error))
        r.status = render_write_failed;
    early_sync_end();
    if (s.flac)
        flac_batches_end();
    if (s.ogg)
        ogg_file_end();
    return r;
}
