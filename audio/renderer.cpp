// Renders a track as played: the intro and loop once, the loop again for every
// further pass, then any appended fade, with the last |fade| seconds scaled.
// Loop points, when asked for, follow the audio in a smpl chunk, or with FLAC
// and Ogg Vorbis lead their tags. A FLAC file's MD5 depends on its samples
// alone, so the run's later files are played into their MD5s on the
// encoder's threads while earlier ones are encoded and written: several at
// once, each into a one-second buffer of its thread's and a 64-byte state.
// The next file's first seconds are played into the encoder while a file's
// last frames are encoded and it is closed, so that the threads never wait
// for one file's end; its own playing then skips what was taken so.
// The MD5 and the frames thus come from different reads of the archive,
// which a game or an updater may rewrite meanwhile: the bytes signed are
// checked as they are read, those encoded by the encoder's jobs, and a file
// whose two checks differ is refused, since it would hold a mix of two
// versions of the music. On one thread nothing is taken ahead, and the MD5
// is taken as the file is played.
#include "audio/renderer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "audio/byte_order.h"
#include "audio/early_sync.h"
#include "audio/fade_gain.h"
#include "audio/flac/frame_batches.h"
#include "audio/flac/md5.h"
#include "audio/io.h"
#include "audio/ogg/ogg_file.h"
#include "audio/stream_check.h"
#include "audio/wav/header.h"
#include "audio/wav/smpl.h"

// The one transfer buffer of the run: one second of audio.
static unsigned char transfer_buffer[bytes_per_second];

// The measuring pass's view of a stream as it is emitted: its meter, and
// the checks of its bytes before the cut and after it (a split track's two
// files), which the files' own reads are checked against.
struct stream_watch {
    loudness_meter* meter;
    stream_check* check[2];
    int64_t cut;
    int64_t seen;           // bytes emitted so far
};

// Where the played stream goes: straight into a WAV file, through the FLAC
// or the Ogg Vorbis encoder, or (out no_handle) only into an MD5 or a
// measure; through which one-second buffer.
struct sink {
    io_handle out;
    bool flac;
    ogg_file* ogg;        // set: through this file's Ogg Vorbis encoder
    md5_state* md5;       // set: the stream is signed as it goes
    stream_check* check;  // set: the bytes emitted are checked too
    unsigned char* buffer;
    bool ahead;      // the next file's stream, taken ahead while out's frames end
    int64_t* skip;   // set: bytes of the stream already taken ahead, not emitted again
    stream_watch* watch = nullptr;
};

// The run's FLAC files, whose MD5s are taken ahead as side jobs of the
// encoder's threads, and each thread's one-second buffer for that.
struct ahead_file {
    piece_plan plan;
    bool signed_ok;  // digest holds the MD5; false after a failed read
    unsigned char digest[16];
    stream_check check;  // of the bytes signed
};
struct ahead_run {
    bool active;
    io_handle archive;
    int32_t count;
    ahead_file file[render_ahead_capacity];
    unsigned char* buffers;  // bytes_per_second per thread
    int32_t position;        // the file expected next
    int32_t taken_file;      // the file whose first taken_bytes were taken ahead, or -1
    int64_t taken_bytes;
    bool take_failed;        // a write of the file in hand failed meanwhile
    io_error take_error;
};
static ahead_run ahead;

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

static void watch_bytes(stream_watch* w, const unsigned char* buf, int32_t n)
{
    if (w->meter)
        loudness_add(w->meter, buf, n);
    int32_t before = w->seen >= w->cut ? 0 : w->cut - w->seen < n ? static_cast<int32_t>(w->cut - w->seen) : n;
    if (before > 0)
        stream_check_add(w->check[0], buf, before);
    if (n > before)
        stream_check_add(w->check[1], buf + before, n - before);
    w->seen += n;
}

static bool emit(const sink& to, const unsigned char* buf, int32_t n, io_error* err)
{
    if (to.skip && *to.skip > 0) {
        int32_t d = *to.skip < n ? static_cast<int32_t>(*to.skip) : n;
        *to.skip -= d;
        buf += d;
        n -= d;
        if (n == 0)
            return true;
    }
    if (to.ahead) {
        flac_ahead_take(buf, n);
        ahead.taken_bytes += n;
    } else if (to.out != no_handle) {
        bool ok = to.ogg    ? ogg_file_take(to.ogg, to.out, buf, n, err)
                  : to.flac ? flac_file_take(to.out, buf, n, err)
                            : early_sync_write(to.out, buf, n, err);
        if (!ok)
            return false;
    }
    if (to.md5)
        md5_update(to.md5, buf, n);
    if (to.check)
        stream_check_add(to.check, buf, n);
    if (to.watch)
        watch_bytes(to.watch, buf, n);
    return true;
}

// Copies archive bytes [from, to) in one-second chunks counted from `from`,
// scaling them when `scaled`; the section's frame index starts at j0.
static render_result copy_range(io_handle archive, const sink& out, int32_t from, int32_t to,
                                bool scaled, int32_t j0, const fade_plan& fade)
{
    render_result r = {render_ok, 0, 0};
    for (int32_t c = from; c < to; c += bytes_per_second) {
        int32_t n = to - c < bytes_per_second ? to - c : bytes_per_second;
        // Where the encoder has no room for the next file's bytes, the
        // playing ahead ends before they are read (a failure only with
        // take_failed).
        if (out.ahead && !flac_ahead_room(out.out, n, &ahead.take_failed, &ahead.take_error)) {
            r.status = render_write_failed;
            return r;
        }
        int64_t got = io_read_at(archive, out.buffer, n, c, &r.error);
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
            scale_chunk(out.buffer, n, fade.pattern, j0 + (c - from) / bytes_per_frame, fade.length);
        if (!emit(out, out.buffer, n, &r.error)) {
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
// never a digit's. The ReplayGain comments follow ALBUM. The texts stay
// until the next call.
constexpr int32_t most_gain_comments = 4;
struct track_comments {
    char loop_start[32], loop_length[32], number[32], count[32], title[flac_tag_capacity],
        album[flac_tag_capacity];
    const char* list[6 + most_gain_comments];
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
    for (int32_t i = 0; i < tags.gain_count && i < most_gain_comments; i++)
        c.list[c.count_of++] = tags.gains[i];
    return c;
}

static const char* const vendor = "bgmrip " BGMRIP_VERSION;

// Writes the FLAC file's metadata, with what only the frames tell left
// blank: its size is fixed by the sample count and the tags alone.
static render_result begin_flac(const track_entry& e, const run_settings& s, const track_tags& tags,
                                int64_t data_size, bool keep_ahead, io_handle out)
{
    const track_comments& c = comments_of(e, s, tags);
    render_result r = {render_ok, 0, 0};
    if (!flac_file_head(out, data_size / bytes_per_frame, vendor, c.list, c.count_of, keep_ahead, &r.error))
        r.status = render_write_failed;
    return r;
}

// Starts the Ogg Vorbis stream, its serial number the track's, and writes
// its header pages.
static render_result begin_ogg(ogg_file* f, const track_entry& e, const run_settings& s, const track_tags& tags,
                               io_handle out)
{
    const track_comments& c = comments_of(e, s, tags);
    render_result r = {render_ok, 0, 0};
    if (!ogg_file_head(f, out, s.ogg_quality, static_cast<uint32_t>(tags.number), vendor, c.list, c.count_of,
                       &r.error))
        r.status = render_write_failed;
    return r;
}

// Plays track e's stream into to: the passes, then any appended fade.
static render_result play_stream(io_handle archive, const track_entry& e, const run_settings& s, const sink& to)
{
    int64_t data_size = wav_data_size(e, s);
    int32_t fade_bytes = fade_bytes_of(s);
    // The fade is always the last |fade| seconds of what is played, so it may
    // reach back over the start of the last pass when the loop is short.
    // Without a fade it begins where the data ends.
    fade_plan fade = {s.pattern, data_size > fade_bytes ? data_size - fade_bytes : 0,
                      fade_bytes / bytes_per_frame};
    render_result r = {render_ok, 0, 0};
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
    return r;
}

// The MD5 of track e's stream, played through buffer, and the check of
// the bytes it was taken from.
static render_result sign_stream(io_handle archive, const track_entry& e, const run_settings& s,
                                 unsigned char* buffer, unsigned char digest[16], stream_check* check)
{
    md5_state m;
    md5_begin(&m);
    stream_check_begin(check);
    render_result r = play_stream(archive, e, s, sink{no_handle, false, nullptr, &m, check, buffer, false, nullptr});
    md5_end(&m, digest);
    return r;
}

render_result measure_stream(io_handle archive, const track_entry& e, const run_settings& s, unsigned char* buffer,
                             loudness_meter* meter, stream_check checks[2], int64_t cut)
{
    stream_check_begin(&checks[0]);
    stream_check_begin(&checks[1]);
    stream_watch w = {meter, {&checks[0], &checks[1]}, cut, 0};
    return play_stream(archive, e, s,
                       sink{no_handle, false, nullptr, nullptr, nullptr, buffer, false, nullptr, &w});
}

// A side job of the encoder's threads: file j's MD5. A failed read is
// left for the file's own playing to meet and report, as without threads.
static void sign_ahead(void*, int64_t j, int32_t thread)
{
    ahead_file& f = ahead.file[j];
    render_result r = sign_stream(ahead.archive, f.plan.e, f.plan.s, ahead.buffers + int64_t{thread} * bytes_per_second,
                                  f.digest, &f.check);
    f.signed_ok = r.status == render_ok;
}

// Whether two files play the same stream, and so have the same MD5.
static bool same_stream(const piece_plan& a, const track_entry& e, const run_settings& s)
{
    return a.e.start == e.start && a.e.loop == e.loop && a.e.end == e.end && passes_of(a.e, a.s) == passes_of(e, s) &&
           a.s.fade == s.fade && a.s.pattern == s.pattern;
}

// The MD5 of track e's stream: the one taken ahead, waited for, or else
// (no run announced, or its read failed) taken now; refused when the bytes
// it was taken from are not those encoded, whose check is `encoded`.
static render_result signature_of(io_handle archive, const track_entry& e, const run_settings& s,
                                  const stream_check& encoded, unsigned char digest[16])
{
    stream_check signed_check;
    bool found = false;
    for (int32_t j = 0; ahead.active && j < ahead.count; j++)
        if (same_stream(ahead.file[j].plan, e, s)) {
            flac_batches_wait_side(j);
            found = ahead.file[j].signed_ok;
            if (found) {
                std::memcpy(digest, ahead.file[j].digest, 16);
                signed_check = ahead.file[j].check;
            }
            break;
        }
    if (!found) {
        render_result r = sign_stream(archive, e, s, transfer_buffer, digest, &signed_check);
        if (r.status != render_ok)
            return r;
    }
    if (!stream_check_same(signed_check, encoded))
        return {render_archive_changed, 0, 0};
    return {render_ok, 0, 0};
}

static render_result render_stream(io_handle archive, const track_entry& e, const run_settings& s,
                                   const track_tags& tags, ogg_file* ogg, io_handle out)
{
    int64_t data_size = wav_data_size(e, s);
    int64_t skip = 0;
    sink to = {out, s.flac, ogg, nullptr, nullptr, transfer_buffer, false, &skip};
    // A FLAC file's MD5, when it is taken as the file is played.
    md5_state signature;
    bool sign_inline = false;
    // With ReplayGain tags, measured from an earlier read, the bytes played
    // are checked against those measured: here as they are emitted, or by
    // the FLAC encoder's jobs where there are several.
    stream_check played;
    stream_check_begin(&played);

    render_result r;
    if (ogg) {
        if (tags.measured)
            to.check = &played;
        r = begin_ogg(ogg, e, s, tags, out);
    } else if (s.flac) {
        // This file is the one expected, or else the first announced that
        // plays the same stream; what was taken ahead is kept when it was
        // taken from the same stream, which makes the same frames.
        int32_t current = -1;
        if (ahead.active) {
            if (ahead.position < ahead.count && same_stream(ahead.file[ahead.position].plan, e, s))
                current = ahead.position;
            for (int32_t j = 0; current < 0 && j < ahead.count; j++)
                if (same_stream(ahead.file[j].plan, e, s))
                    current = j;
            ahead.position = current + 1;
        }
        bool keep = ahead.active && ahead.taken_file >= 0 && same_stream(ahead.file[ahead.taken_file].plan, e, s);
        skip = keep ? ahead.taken_bytes : 0;
        if (ahead.active)
            ahead.taken_file = -1;
        // One thread has no other to sign ahead on: a second read would
        // only cost time, so it signs what it encodes.
        sign_inline = !keep && flac_batches_threads() == 1;
        if (sign_inline) {
            md5_begin(&signature);
            to.md5 = &signature;
            if (tags.measured)
                to.check = &played;
        }
        // A FLAC file's size is known only at the end, and a kept-size
        // reservation would stay allocated past it.
        r = begin_flac(e, s, tags, data_size, keep, out);
    } else {
        io_reserve(out, wav_file_size(e, s));
        unsigned char header[wav_header_size];
        write_wav_header(header, data_size, s.loop_points ? smpl_chunk_size : 0);
        r = write_block(out, header, wav_header_size);
    }

    if (r.status == render_ok)
        r = play_stream(archive, e, s, to);
    if (r.status != render_ok)
        return r;
    if (ogg) {
        if (tags.measured && !stream_check_same(played, *tags.measured))
            return {render_archive_changed, 0, 0};
        if (!ogg_file_finish(ogg, out, &r.error))
            r.status = render_write_failed;
        return r;
    }
    if (s.flac) {
        unsigned char digest[16];
        if (ahead.active && flac_batches_threads() > 1 && ahead.position > 0 && ahead.position < ahead.count) {
            flac_file_end_samples();
            const piece_plan& next = ahead.file[ahead.position].plan;
            ahead.taken_file = ahead.position;
            ahead.taken_bytes = 0;
            ahead.take_failed = false;
            play_stream(archive, next.e, next.s, sink{out, true, nullptr, nullptr, nullptr, transfer_buffer, true, nullptr});
            if (ahead.take_failed) {
                ahead.taken_file = -1;
                r.status = render_write_failed;
                r.error = ahead.take_error;
                return r;
            }
        }
        stream_check encoded;
        if (sign_inline)
            md5_end(&signature, digest);
        else if (!flac_file_frames_end(out, &encoded, &r.error))
            r.status = render_write_failed;
        else
            r = signature_of(archive, e, s, encoded, digest);
        if (r.status == render_ok && tags.measured &&
            !stream_check_same(sign_inline ? played : encoded, *tags.measured))
            r = {render_archive_changed, 0, 0};
        if (r.status == render_ok && !flac_file_finish(out, digest, &r.error))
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

void render_ahead_begin(io_handle archive, const piece_plan* files, int32_t count)
{
    ahead.active = false;
    if (count == 0 || !files[0].s.flac || !flac_batches_begin(sign_ahead, nullptr))
        return;
    ahead.active = true;
    ahead.archive = archive;
    ahead.position = 0;
    ahead.taken_file = -1;
    ahead.count = count < render_ahead_capacity ? count : render_ahead_capacity;
    for (int32_t j = 0; j < ahead.count; j++)
        ahead.file[j].plan = files[j];
    // One thread signs each file as it plays it; without the buffers each
    // file is signed on its own, after its frames.
    ahead.buffers = nullptr;
    if (flac_batches_threads() > 1)
        ahead.buffers = new (std::nothrow) unsigned char[int64_t{flac_batches_threads()} * bytes_per_second];
    if (ahead.buffers)
        flac_batches_post_sides(ahead.count);
    else
        ahead.count = 0;
}

void render_ahead_end()
{
    if (!ahead.active)
        return;
    flac_batches_end();
    delete[] ahead.buffers;
    ahead.active = false;
}

render_result render_track(io_handle archive, const track_entry& e, const run_settings& s,
                           const track_tags& tags, io_handle out)
{
    bool own_threads = s.flac && !ahead.active;
    if (own_threads && !flac_batches_begin(nullptr, nullptr))
        return {render_write_failed, ENOMEM, 0};
    // An Ogg Vorbis file's encoder and threads are its own, for its stream alone.
    ogg_file* ogg = nullptr;
    if (s.ogg) {
        ogg = new (std::nothrow) ogg_file;
        if (ogg == nullptr)
            return {render_write_failed, ENOMEM, 0};
        ogg_file_begin(ogg);
    }
    early_sync_begin(out);
    render_result r = render_stream(archive, e, s, tags, ogg, out);
    if (r.status == render_ok && !early_sync_settled(&r.error))
        r.status = render_write_failed;
    early_sync_end();
    if (own_threads)
        flac_batches_end();
    if (ogg) {
        ogg_file_end(ogg);
        delete ogg;
    }
    return r;
}
