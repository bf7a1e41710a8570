// The frames of a FLAC file are encoded by a batch at a time on the job
// pool: while one batch is encoded and signed, the next is gathered. Job 0
// signs the batch's samples, which keeps the MD5 in the stream's order since
// a batch ends before the next begins; job i encodes block i - 1 with the
// workspace of the thread that takes it. The frames are written in order by
// the thread that gathers, in the same writes whatever the number of threads.
#include "audio/flac/frame_batches.h"

#include <cassert>
#include <cstring>
#include <new>

#include "audio/early_sync.h"
#include "audio/flac/frame.h"
#include "audio/flac/stream.h"
#include "audio/flac/wide_loops.h"
#include "audio/flac/workspace.h"
#include "audio/pool.h"
#include "audio/threads.h"

namespace {

constexpr int32_t bytes_per_frame = 4;  // left then right, 16 bits each

// The metadata, kept until the end fills in what the frames tell, and
// encoded frames waiting to be written together. The metadata is at its
// largest for the longest data a track can have (six hours and a fade are
// less than 2^30 frames: a seek point per 441000 of them) and the longest
// title and album.
constexpr int32_t flac_head_capacity = 65536;
static_assert(4 + 38 + 4 + 18 * ((int64_t{1} << 30) / flac_seek_spacing + 1) + 4 + 8 + 32 +
                  2 * (4 + flac_tag_capacity) + 4 * (4 + 32) + 4 + flac_padding_bytes <=
              flac_head_capacity);
constexpr int32_t flac_block_bytes = flac_block_frames * bytes_per_frame;
constexpr int32_t flac_out_capacity = 262144;
flac_stream flac;
unsigned char flac_head[flac_head_capacity];
unsigned char flac_out[flac_out_capacity + flac_max_frame_bytes];
int32_t flac_out_fill;

constexpr int32_t flac_blocks_per_thread = 16;

struct flac_batches {
    job_pool pool;
    int32_t batch_blocks;                 // blocks_per_thread per thread
    flac_encoder* encoder[pool_max_threads];
    unsigned char* pcm[2];                // the batch being gathered and the one being encoded
    int32_t fill;                         // bytes gathered
    unsigned char* frames;                // a flac_max_frame_bytes slot per block, for two batches
    int32_t* sizes;                       // each frame's size, for two batches

    // The batch in flight, set before it starts.
    const unsigned char* batch_pcm;
    int32_t batch_count;                  // its blocks
    int32_t last_frames;                  // samples of its last block
    uint32_t first_number;                // frame number of its first block
    int32_t batch_half;                   // which half of pcm, frames and sizes it has; the other gathers

    // The batch encoded whose frames are still to be written.
    bool done_pending;
    int32_t done_count, done_last_frames, done_half;
};
flac_batches batches;
unsigned char single_pcm[2][flac_blocks_per_thread * flac_block_bytes];
unsigned char single_frames[2 * flac_blocks_per_thread * flac_max_frame_bytes];
int32_t single_sizes[2 * flac_blocks_per_thread];

// Job 0 signs the batch, job j encodes its block j - 1.
void batch_job(void*, int32_t j, int32_t thread)
{
    flac_batches& b = batches;
    if (j == 0) {
        flac_sign_samples(&flac, b.batch_pcm,
                          int64_t{b.batch_count - 1} * flac_block_bytes + int64_t{b.last_frames} * bytes_per_frame);
        return;
    }
    int32_t k = j - 1;
    int32_t frames = k == b.batch_count - 1 ? b.last_frames : flac_block_frames;
    int64_t half = int64_t{b.batch_half} * b.batch_blocks;
    b.sizes[half + k] = flac_encode_frame(b.encoder[thread], b.batch_pcm + int64_t{k} * flac_block_bytes, frames,
                                          b.first_number + static_cast<uint32_t>(k),
                                          b.frames + (half + k) * flac_max_frame_bytes);
}

void free_buffers()
{
    if (batches.pcm[0] != single_pcm[0]) {
        delete[] batches.pcm[0];
        delete[] batches.pcm[1];
        delete[] batches.frames;
        delete[] batches.sizes;
    }
}

// Starts encoding and signing the gathered batch into the half of the
// buffers the batch before did not use, and turns to gathering into the
// other half.
void start_batch()
{
    flac_batches& b = batches;
    int32_t bytes = b.fill;
    b.batch_half ^= 1;
    b.batch_pcm = b.pcm[b.batch_half];
    b.batch_count = (bytes + flac_block_bytes - 1) / flac_block_bytes;
    b.last_frames = (bytes - (b.batch_count - 1) * flac_block_bytes) / bytes_per_frame;
    b.first_number = flac.frame_number + static_cast<uint32_t>(b.done_pending ? b.done_count : 0);
    pool_start(&b.pool, b.batch_count + 1);
    b.fill = 0;
}

// Helps with the batch in flight until it is done; its frames are then the
// ones to write.
void wait_batch()
{
    flac_batches& b = batches;
    if (!pool_in_flight(&b.pool))
        return;
    pool_finish(&b.pool);
    b.done_pending = true;
    b.done_count = b.batch_count;
    b.done_last_frames = b.last_frames;
    b.done_half = b.batch_half;
}

// Writes the encoded batch's frames in order, each buffer of them once it
// is full, while the next batch may be encoded.
bool write_done_batch(io_handle out, io_error* err)
{
    flac_batches& b = batches;
    if (!b.done_pending)
        return true;
    b.done_pending = false;
    int64_t half = int64_t{b.done_half} * b.batch_blocks;
    const unsigned char* frames = b.frames + half * flac_max_frame_bytes;
    const int32_t* sizes = b.sizes + half;
    for (int32_t k = 0; k < b.done_count; k++) {
        if (flac_out_fill >= flac_out_capacity) {
            if (!early_sync_write(out, flac_out, flac_out_fill, err))
                return false;
            flac_out_fill = 0;
        }
        std::memcpy(flac_out + flac_out_fill, frames + int64_t{k} * flac_max_frame_bytes,
                    static_cast<size_t>(sizes[k]));
        flac_out_fill += sizes[k];
        int32_t frames_in = k == b.done_count - 1 ? b.done_last_frames : flac_block_frames;
        flac_note_frame(&flac, flac_head, frames_in, sizes[k]);
    }
    return true;
}

}  // namespace

bool flac_batches_begin()
{
    flac_batches& b = batches;
    flac_choose_loops();
    int32_t want = usable_cpu_count();
    want = want < pool_max_threads ? want : pool_max_threads;
    b.done_pending = false;
    // The first batch gathers into half 0.
    b.batch_half = 1;
    b.fill = 0;
    b.pcm[0] = b.pcm[1] = nullptr;
    if (want > 1) {
        int64_t blocks = int64_t{want} * flac_blocks_per_thread;
        b.pcm[0] = new (std::nothrow) unsigned char[blocks * flac_block_bytes];
        b.pcm[1] = new (std::nothrow) unsigned char[blocks * flac_block_bytes];
        b.frames = new (std::nothrow) unsigned char[2 * blocks * flac_max_frame_bytes];
        b.sizes = new (std::nothrow) int32_t[2 * blocks];
        if (!b.pcm[0] || !b.pcm[1] || !b.frames || !b.sizes) {
            delete[] b.pcm[0];
            delete[] b.pcm[1];
            delete[] b.frames;
            delete[] b.sizes;
            b.pcm[0] = nullptr;
            want = 1;
        }
    }
    if (want == 1) {
        b.pcm[0] = single_pcm[0];
        b.pcm[1] = single_pcm[1];
        b.frames = single_frames;
        b.sizes = single_sizes;
    }
    // Fewer threads share the batch the buffers were made for.
    b.batch_blocks = want * flac_blocks_per_thread;
    int32_t workspaces = 0;
    while (workspaces < want && (b.encoder[workspaces] = flac_encoder_new()) != nullptr)
        workspaces++;
    if (workspaces == 0) {
        free_buffers();
        return false;
    }
    int32_t threads = pool_begin(&b.pool, workspaces, batch_job, nullptr);
    for (int32_t t = threads; t < workspaces; t++)
        flac_encoder_free(b.encoder[t]);
    return true;
}

void flac_batches_end()
{
    flac_batches& b = batches;
    wait_batch();  // after a failed write, the batch in flight is let finish
    int32_t threads = b.pool.threads;
    pool_end(&b.pool);
    for (int32_t t = 0; t < threads; t++)
        flac_encoder_free(b.encoder[t]);
    free_buffers();
}

bool flac_file_head(io_handle out, int64_t total_samples, const char* vendor, const char* const* comments,
                    int32_t count, io_error* err)
{
    int32_t head_size = flac_head_size(total_samples, vendor, comments, count);
    assert(head_size <= flac_head_capacity);
    flac_begin(&flac, flac_head, total_samples, vendor, comments, count);
    flac_out_fill = 0;
    return early_sync_write(out, flac_head, head_size, err);
}

bool flac_file_take(io_handle out, const unsigned char* buf, int32_t n, io_error* err)
{
    flac_batches& b = batches;
    int32_t capacity = b.batch_blocks * flac_block_bytes;
    while (n > 0) {
        int32_t take = capacity - b.fill < n ? capacity - b.fill : n;
        std::memcpy(b.pcm[b.batch_half ^ 1] + b.fill, buf, static_cast<size_t>(take));
        b.fill += take;
        buf += take;
        n -= take;
        if (b.fill == capacity) {
            wait_batch();
            start_batch();
            if (!write_done_batch(out, err))
                return false;
        }
    }
    return true;
}

bool flac_file_finish(io_handle out, io_error* err)
{
    flac_batches& b = batches;
    wait_batch();
    if (b.fill > 0) {
        start_batch();
        if (!write_done_batch(out, err))
            return false;
        wait_batch();
    }
    if (!write_done_batch(out, err) || !early_sync_write(out, flac_out, flac_out_fill, err))
        return false;
    int32_t changed = flac_finish(&flac, flac_head);
    return io_write_at(out, flac_head, changed, 0, err);
}
