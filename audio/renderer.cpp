// Renders a track as played: the intro and loop once, the loop again for every
// further pass, then any appended fade, with the last |fade| seconds scaled.
// Loop points, when asked for, follow the audio in a smpl chunk, or with FLAC
// lead its tags.
#include "audio/renderer.h"

#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "audio/flac/frame.h"
#include "audio/flac/stream.h"
#include "audio/flac/workspace.h"
#include "audio/io.h"
#include "audio/threads.h"

// The one transfer buffer of the run: one second of audio.
static unsigned char transfer_buffer[bytes_per_second];

// Where the played stream goes: straight into a WAV file, or through the
// FLAC encoder.
struct sink {
    io_handle out;
    bool flac;
};

// The FLAC encoder's buffers, for one file at a time: the metadata, kept
// until the end fills in what the frames tell, and encoded frames waiting
// to be written together. The metadata is at its largest for the longest
// data a track can have (six hours and a fade are less than 2^30 frames:
// a seek point per 441000 of them) and the longest title and album.
constexpr int32_t tag_capacity = 1024;
constexpr int32_t flac_head_capacity = 65536;
static_assert(4 + 38 + 4 + 18 * ((int64_t{1} << 30) / flac_seek_spacing + 1) + 4 + 8 + 32 +
                  2 * (4 + tag_capacity) + 4 * (4 + 32) + 4 + flac_padding_bytes <=
              flac_head_capacity);
constexpr int32_t flac_block_bytes = flac_block_frames * bytes_per_frame;
constexpr int32_t flac_out_capacity = 262144;
static flac_stream flac;
static unsigned char flac_head[flac_head_capacity];
static unsigned char flac_out[flac_out_capacity + flac_max_frame_bytes];
static int32_t flac_out_fill;

// The frames of a track are encoded by a batch at a time, on as many
// threads as the process has processors: while one batch is encoded and
// signed, the next is gathered. Whoever takes job 0 signs the batch's
// samples, which keeps the MD5 in the stream's order since a batch ends
// before the next begins; job i encodes block i - 1. The frames are written
// in order by the thread that gathers, in the same writes whatever the
// number of threads.
constexpr int32_t flac_blocks_per_thread = 16;
constexpr int32_t flac_max_threads = 64;

struct flac_batch_pool {
    int32_t threads;                      // the gathering thread and the workers
    int32_t batch_blocks;                 // blocks_per_thread per thread
    flac_encoder* encoder[flac_max_threads];
    std::thread worker[flac_max_threads];
    unsigned char* pcm[2];                // the batch being gathered and the one being encoded
    int32_t gathering;                    // which of the two
    int32_t fill;                         // bytes gathered
    unsigned char* frames;                // a flac_max_frame_bytes slot per block, for two batches
    int32_t* sizes;                       // each frame's size, for two batches

    // The batch in flight, set under the lock before it starts.
    bool in_flight;
    const unsigned char* batch_pcm;
    int32_t batch_count;                  // its blocks
    int32_t last_frames;                  // samples of its last block
    uint32_t first_number;                // frame number of its first block
    unsigned char* batch_frames;          // where its frames go
    int32_t* batch_sizes;
    int32_t batch_half;                   // which half of frames and sizes it has

    // The batch encoded whose frames are still to be written.
    bool done_pending;
    int32_t done_count, done_last_frames, done_half;
    std::atomic<int32_t> next_job;

    std::mutex lock;
    std::condition_variable start, finished;
    uint64_t generation;                  // batches started
    int32_t busy;                         // workers still on the batch
    bool quit;
};
static flac_batch_pool pool;
static unsigned char single_pcm[2][flac_blocks_per_thread * flac_block_bytes];
static unsigned char single_frames[2 * flac_blocks_per_thread * flac_max_frame_bytes];
static int32_t single_sizes[2 * flac_blocks_per_thread];

// Takes the batch's jobs until none is left.
static void run_jobs(flac_encoder* e)
{
    int32_t jobs = pool.batch_count + 1;
    for (int32_t j = pool.next_job.fetch_add(1); j < jobs; j = pool.next_job.fetch_add(1)) {
        if (j == 0) {
            flac_sign_samples(&flac, pool.batch_pcm,
                              int64_t{pool.batch_count - 1} * flac_block_bytes +
                                  int64_t{pool.last_frames} * bytes_per_frame);
            continue;
        }
        int32_t b = j - 1;
        int32_t frames = b == pool.batch_count - 1 ? pool.last_frames : flac_block_frames;
        pool.batch_sizes[b] = flac_encode_frame(e, pool.batch_pcm + int64_t{b} * flac_block_bytes, frames,
                                                pool.first_number + static_cast<uint32_t>(b),
                                                pool.batch_frames + int64_t{b} * flac_max_frame_bytes);
    }
}

// A worker's life: each batch's jobs as it starts, until told to quit.
static void flac_worker(void* arg)
{
    flac_encoder* e = static_cast<flac_encoder*>(arg);
    uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(pool.lock);
            while (!pool.quit && pool.generation == seen)
                pool.start.wait(hold);
            if (pool.quit)
                return;
            seen = pool.generation;
        }
        run_jobs(e);
        std::lock_guard<std::mutex> hold(pool.lock);
        if (--pool.busy == 0)
            pool.finished.notify_one();
    }
}

static void stop_workers()
{
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        pool.quit = true;
    }
    pool.start.notify_all();
    for (int32_t t = 1; t < pool.threads; t++)
        pool.worker[t].join();
}

// Frees what a track's encoding took beyond the single thread's buffers.
static void end_pool()
{
    stop_workers();
    for (int32_t t = 0; t < pool.threads; t++)
        flac_encoder_free(pool.encoder[t]);
    if (pool.pcm[0] != single_pcm[0]) {
        delete[] pool.pcm[0];
        delete[] pool.pcm[1];
        delete[] pool.frames;
        delete[] pool.sizes;
    }
    pool.threads = 0;
}

// Sets up the buffers and threads for a track: one thread per usable
// processor, fewer when memory or the system says no. False only when not
// even one encoder's workspace can be had.
static bool begin_pool()
{
    int32_t want = usable_cpu_count();
    want = want < flac_max_threads ? want : flac_max_threads;
    pool.quit = false;
    pool.generation = 0;
    pool.busy = 0;
    pool.in_flight = false;
    pool.done_pending = false;
    pool.batch_half = 1;
    pool.gathering = 0;
    pool.fill = 0;
    pool.threads = 0;
    pool.pcm[0] = pool.pcm[1] = nullptr;
    if (want > 1) {
        int64_t blocks = int64_t{want} * flac_blocks_per_thread;
        pool.pcm[0] = new (std::nothrow) unsigned char[blocks * flac_block_bytes];
        pool.pcm[1] = new (std::nothrow) unsigned char[blocks * flac_block_bytes];
        pool.frames = new (std::nothrow) unsigned char[2 * blocks * flac_max_frame_bytes];
        pool.sizes = new (std::nothrow) int32_t[2 * blocks];
        if (!pool.pcm[0] || !pool.pcm[1] || !pool.frames || !pool.sizes) {
            delete[] pool.pcm[0];
            delete[] pool.pcm[1];
            delete[] pool.frames;
            delete[] pool.sizes;
            pool.pcm[0] = nullptr;
            want = 1;
        }
    }
    if (want == 1) {
        pool.pcm[0] = single_pcm[0];
        pool.pcm[1] = single_pcm[1];
        pool.frames = single_frames;
        pool.sizes = single_sizes;
    }
    for (int32_t t = 0; t < want; t++) {
        pool.encoder[t] = flac_encoder_new();
        if (pool.encoder[t] == nullptr)
            break;
        if (t > 0 && !start_worker_thread(&pool.worker[t], flac_worker, pool.encoder[t])) {
            flac_encoder_free(pool.encoder[t]);
            break;
        }
        pool.threads = t + 1;
    }
    // Fewer threads share the batch the buffers were made for.
    pool.batch_blocks = want * flac_blocks_per_thread;
    if (pool.threads == 0) {
        end_pool();
        return false;
    }
    return true;
}

// While a track's frames are made, what is already written is synced on a
// thread of its own each time another sync_ahead_bytes have gone out, so
// that the sync before the file is named has only the last of them left to
// wait for: with every processor encoding, that wait would leave them all
// idle. A failure there fails the track, as the last sync's would.
constexpr int64_t sync_ahead_bytes = 2 << 20;

struct flac_sync_ahead {
    std::thread thread;
    bool running;           // the thread was started; without it only the last sync is made
    io_handle out;
    int64_t unsynced;       // bytes written since a sync was last asked for
    std::mutex lock;
    std::condition_variable wake, idle;
    bool asked, busy, quit;
    bool failed;            // a sync failed, with error
    io_error error;
};
static flac_sync_ahead ahead;

static void sync_ahead_worker(void*)
{
    std::unique_lock<std::mutex> hold(ahead.lock);
    for (;;) {
        while (!ahead.quit && !ahead.asked)
            ahead.wake.wait(hold);
        if (ahead.quit)
            return;
        ahead.asked = false;
        ahead.busy = true;
        hold.unlock();
        io_error err = 0;
        bool synced = io_sync(ahead.out, &err);
        hold.lock();
        ahead.busy = false;
        if (!synced && !ahead.failed) {
            ahead.failed = true;
            ahead.error = err;
        }
        ahead.idle.notify_all();
    }
}

static void begin_sync_ahead(io_handle out)
{
    ahead.out = out;
    ahead.unsynced = 0;
    ahead.asked = ahead.busy = ahead.quit = ahead.failed = false;
    ahead.error = 0;
    ahead.running = start_worker_thread(&ahead.thread, sync_ahead_worker, nullptr);
}

// Counts n more bytes written and asks for a sync when enough have gone
// out and none is under way; false with *err once one has failed.
static bool sync_ahead_after(int64_t n, io_error* err)
{
    if (!ahead.running)
        return true;
    std::lock_guard<std::mutex> hold(ahead.lock);
    if (ahead.failed) {
        *err = ahead.error;
        return false;
    }
    ahead.unsynced += n;
    if (ahead.unsynced >= sync_ahead_bytes && !ahead.busy && !ahead.asked) {
        ahead.unsynced = 0;
        ahead.asked = true;
        ahead.wake.notify_one();
    }
    return true;
}

// Waits for the sync under way, if any; false with *err when one failed.
static bool sync_ahead_settled(io_error* err)
{
    if (!ahead.running)
        return true;
    std::unique_lock<std::mutex> hold(ahead.lock);
    while (ahead.busy || ahead.asked)
        ahead.idle.wait(hold);
    if (ahead.failed)
        *err = ahead.error;
    return !ahead.failed;
}

// Ends the thread once its sync under way is done, before the file can be closed.
static void end_sync_ahead()
{
    if (!ahead.running)
        return;
    {
        std::lock_guard<std::mutex> hold(ahead.lock);
        ahead.quit = true;
    }
    ahead.wake.notify_one();
    ahead.thread.join();
    ahead.running = false;
}

// Starts encoding and signing the gathered batch into the half of the
// frame buffers the batch before did not use, and turns to gathering into
// the other sample buffer.
static void start_batch()
{
    int32_t bytes = pool.fill;
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        pool.batch_pcm = pool.pcm[pool.gathering];
        pool.batch_count = (bytes + flac_block_bytes - 1) / flac_block_bytes;
        pool.last_frames = (bytes - (pool.batch_count - 1) * flac_block_bytes) / bytes_per_frame;
        pool.first_number = flac.frame_number + static_cast<uint32_t>(pool.done_pending ? pool.done_count : 0);
        pool.batch_half ^= 1;
        int64_t half = int64_t{pool.batch_half} * pool.batch_blocks;
        pool.batch_frames = pool.frames + half * flac_max_frame_bytes;
        pool.batch_sizes = pool.sizes + half;
        pool.next_job.store(0);
        pool.busy = pool.threads - 1;
        pool.generation++;
        pool.in_flight = true;
    }
    pool.start.notify_all();
    pool.gathering ^= 1;
    pool.fill = 0;
}

// Helps with the batch in flight until it is done; its frames are then the
// ones to write.
static void wait_batch()
{
    if (!pool.in_flight)
        return;
    run_jobs(pool.encoder[0]);
    {
        std::unique_lock<std::mutex> hold(pool.lock);
        while (pool.busy > 0)
            pool.finished.wait(hold);
    }
    pool.in_flight = false;
    pool.done_pending = true;
    pool.done_count = pool.batch_count;
    pool.done_last_frames = pool.last_frames;
    pool.done_half = pool.batch_half;
}

// Writes the encoded batch's frames in order, each buffer of them once it
// is full, while the next batch may be encoded.
static bool write_done_batch(io_handle out, io_error* err)
{
    if (!pool.done_pending)
        return true;
    pool.done_pending = false;
    int64_t half = int64_t{pool.done_half} * pool.batch_blocks;
    const unsigned char* frames = pool.frames + half * flac_max_frame_bytes;
    const int32_t* sizes = pool.sizes + half;
    for (int32_t b = 0; b < pool.done_count; b++) {
        if (flac_out_fill >= flac_out_capacity) {
            if (!io_write(out, flac_out, flac_out_fill, err) || !sync_ahead_after(flac_out_fill, err))
                return false;
            flac_out_fill = 0;
        }
        std::memcpy(flac_out + flac_out_fill, frames + int64_t{b} * flac_max_frame_bytes,
                    static_cast<size_t>(sizes[b]));
        flac_out_fill += sizes[b];
        int32_t frames_in = b == pool.done_count - 1 ? pool.done_last_frames : flac_block_frames;
        flac_note_frame(&flac, flac_head, frames_in, sizes[b]);
    }
    return true;
}

int32_t passes_of(const track_entry& e, const run_settings& s)
{
    if (s.split)
        return 1;
    if (s.length <= 0)
        return s.repeat;
    // Counted in frames, as a player counts the time.
    int64_t wanted = int64_t{s.length} * frames_per_second;
    int64_t intro = e.intro / bytes_per_frame;
    int64_t loop = (e.total - e.intro) / bytes_per_frame;
    if (intro + loop >= wanted)
        return 1;
    return static_cast<int32_t>((wanted - intro + loop - 1) / loop);
}

int64_t wav_data_size(const track_entry& e, const run_settings& s)
{
    int64_t size = e.end - e.start;
    size += int64_t{passes_of(e, s) - 1} * (e.end - e.loop);
    if (s.fade < 0)
        size += int64_t{-s.fade} * bytes_per_second;
    return size;
}

int64_t wav_file_size(const track_entry& e, const run_settings& s)
{
    return int64_t{wav_header_size} + wav_data_size(e, s) + (s.loop_points ? smpl_chunk_size : 0);
}

piece_plan plan_piece(const track_entry& e, const run_settings& s, track_piece piece)
{
    piece_plan p = {e, s};
    if (piece == intro_piece) {
        // The loop begins where the piece ends: there is none to play or mark.
        p.e = {e.start, e.intro, e.intro, e.loop, e.loop};
        p.s.loop_points = false;
    } else if (piece == loop_piece) {
        p.e = {e.loop, 0, e.total - e.intro, e.loop, e.end};
    }
    return p;
}

static int32_t fade_bytes_of(const run_settings& s)
{
    return (s.fade < 0 ? -s.fade : s.fade) * bytes_per_second;
}

bool fade_reaches_first_loop(const track_entry& e, const run_settings& s)
{
    // The fade is the last |fade| seconds of the data; the first loop section
    // ends total bytes in.
    return s.fade != 0 && wav_data_size(e, s) - fade_bytes_of(s) < e.total;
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

void write_wav_header(unsigned char* buf, int64_t data_size, int32_t trailing_bytes)
{
    assert(data_size >= 0 && data_size + 36 + trailing_bytes <= int64_t{UINT32_MAX});
    uint32_t size = static_cast<uint32_t>(data_size);
    put_tag(buf + 0, "RIFF");                 // 4: chunk id
    put_u32(buf + 4, size + 36 + static_cast<uint32_t>(trailing_bytes));  // 4: bytes after this field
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

void write_smpl_chunk(unsigned char* buf, const track_entry& e)
{
    put_tag(buf + 0, "smpl");                 // 4: chunk id
    put_u32(buf + 4, smpl_chunk_size - 8);    // 4: bytes after this field
    put_u32(buf + 8, 0);                      // 4: manufacturer: none
    put_u32(buf + 12, 0);                     // 4: product: none
    put_u32(buf + 16, 22675);                 // 4: nanoseconds per frame at 44100 Hz
    put_u32(buf + 20, 60);                    // 4: MIDI unity note: middle C
    put_u32(buf + 24, 0);                     // 4: MIDI pitch fraction
    put_u32(buf + 28, 0);                     // 4: SMPTE format: none
    put_u32(buf + 32, 0);                     // 4: SMPTE offset
    put_u32(buf + 36, 1);                     // 4: loops that follow
    put_u32(buf + 40, 0);                     // 4: sampler data bytes after the loops
    put_u32(buf + 44, 0);                     // 4: loop identifier
    put_u32(buf + 48, 0);                     // 4: loop type: forward
    put_u32(buf + 52, static_cast<uint32_t>(e.intro / bytes_per_frame));      // 4: first frame of the loop
    put_u32(buf + 56, static_cast<uint32_t>(e.total / bytes_per_frame - 1));  // 4: last frame of the loop, inclusive
    put_u32(buf + 60, 0);                     // 4: fraction of a frame
    put_u32(buf + 64, 0);                     // 4: play count: for ever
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
    int64_t begin;   // data offset of the fade section's first byte
    int32_t length;  // L, in frames
};

// Takes n bytes of the played stream into the FLAC file, a batch at a time.
static bool flac_take(io_handle out, const unsigned char* buf, int32_t n, io_error* err)
{
    int32_t capacity = pool.batch_blocks * flac_block_bytes;
    while (n > 0) {
        int32_t take = capacity - pool.fill < n ? capacity - pool.fill : n;
        std::memcpy(pool.pcm[pool.gathering] + pool.fill, buf, static_cast<size_t>(take));
        pool.fill += take;
        buf += take;
        n -= take;
        if (pool.fill == capacity) {
            wait_batch();
            start_batch();
            if (!write_done_batch(out, err))
                return false;
        }
    }
    return true;
}

static bool emit(const sink& to, const unsigned char* buf, int32_t n, io_error* err)
{
    return to.flac ? flac_take(to.out, buf, n, err) : io_write(to.out, buf, n, err);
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

// Writes a whole buffer in one go: the WAV header, the smpl chunk, a FLAC
// file's head and its gathered frames.
static render_result write_block(io_handle out, const unsigned char* buf, int64_t n)
{
    render_result r = {render_ok, 0, 0};
    if (!io_write(out, buf, n, &r.error))
        r.status = render_write_failed;
    return r;
}

// Writes the FLAC file's metadata, with what only the frames tell left
// blank: its size is fixed by the sample count and the tags alone.
static render_result begin_flac(const track_entry& e, const run_settings& s, const track_tags& tags,
                                int64_t data_size, io_handle out)
{
    static char loop_start[32], loop_length[32], title[tag_capacity], album[tag_capacity], number[32], count[32];
    std::snprintf(loop_start, sizeof loop_start, "LOOPSTART=%d", static_cast<int>(e.intro / bytes_per_frame));
    std::snprintf(loop_length, sizeof loop_length, "LOOPLENGTH=%d",
                  static_cast<int>((e.total - e.intro) / bytes_per_frame));
    std::snprintf(title, sizeof title, "TITLE=%s", tags.title);
    std::snprintf(album, sizeof album, "ALBUM=%s", tags.album);
    std::snprintf(number, sizeof number, "TRACKNUMBER=%d", static_cast<int>(tags.number));
    std::snprintf(count, sizeof count, "TRACKTOTAL=%d", static_cast<int>(tags.count));
    // Engines that read only the first tags find the loop there.
    const char* with_loop[] = {loop_start, loop_length, title, album, number, count};
    const char* const* comments = s.loop_points ? with_loop : with_loop + 2;
    int32_t comment_count = s.loop_points ? 6 : 4;
    const char* vendor = "bgmrip " BGMRIP_VERSION;

    int64_t total = data_size / bytes_per_frame;
    int32_t head_size = flac_head_size(total, vendor, comments, comment_count);
    flac_begin(&flac, flac_head, total, vendor, comments, comment_count);
    flac_out_fill = 0;
    return write_block(out, flac_head, head_size);
}

// Encodes the last block, writes the frames still waiting, then the MD5,
// frame sizes and seek offsets over their blank places at the start.
static render_result end_flac(io_handle out)
{
    render_result r = {render_ok, 0, 0};
    wait_batch();
    if (pool.fill > 0) {
        start_batch();
        if (!write_done_batch(out, &r.error)) {
            r.status = render_write_failed;
            return r;
        }
        wait_batch();
    }
    if (!write_done_batch(out, &r.error)) {
        r.status = render_write_failed;
        return r;
    }
    r = write_block(out, flac_out, flac_out_fill);
    if (r.status != render_ok)
        return r;
    int32_t changed = flac_finish(&flac, flac_head);
    if (!io_write_at(out, flac_head, changed, 0, &r.error) || !sync_ahead_settled(&r.error))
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
    sink to = {out, s.flac};

    render_result r;
    if (s.flac) {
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
    if (s.flac)
        return end_flac(out);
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
    if (!s.flac)
        return render_stream(archive, e, s, tags, out);
    if (!begin_pool())
        return {render_write_failed, ENOMEM, 0};
    begin_sync_ahead(out);
    render_result r = render_stream(archive, e, s, tags, out);
    end_sync_ahead();
    end_pool();
    return r;
}
