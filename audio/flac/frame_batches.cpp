// The frames of a FLAC file are encoded on the job pool a few blocks at a
// time, as soon as they are gathered: a ring of slots, each a queued job
// that any idle thread takes with its own workspace. The thread that
// gathers writes the frames in order as they end, in the same writes
// whatever the number of threads, and waits only when the ring is full
// for its oldest slot. The samples' MD5 is not taken here: it depends on
// the samples alone and is made beside, by whoever plays the stream, from
// another read of them; with more than one thread each job also checks its
// slot's samples, so that the file's check, joined as its frames are
// written, tells whether those were the samples signed.
#include "audio/flac/frame_batches.h"

#include <cassert>
#include <cstring>
#include <new>

#include "audio/early_sync.h"
#include "audio/flac/frame.h"
#include "audio/flac/stream.h"
#include "audio/flac/wide_loops.h"
#include "audio/flac/workspace.h"
#include "audio/stream_check.h"
#include "audio/threads.h"

namespace {

constexpr int32_t bytes_per_frame = 4;  // left then right, 16 bits each

// The metadata, kept until the end fills in what the frames tell, and
// encoded frames waiting to be written together. The metadata is at its
// largest for the longest data a track can have (six hours and a fade are
// less than 2^30 frames: a seek point per 441000 of them), the longest
// title and album, and four ReplayGain comments.
constexpr int32_t flac_head_capacity = 65536;
static_assert(4 + 38 + 4 + 18 * ((int64_t{1} << 30) / flac_seek_spacing + 1) + 4 + 8 + 32 +
                  2 * (4 + flac_tag_capacity) + 4 * (4 + 32) + 4 * (4 + 48) + 4 + flac_padding_bytes <=
              flac_head_capacity);
constexpr int32_t flac_block_bytes = flac_block_frames * bytes_per_frame;
constexpr int32_t flac_out_capacity = 262144;
flac_stream flac;
unsigned char flac_head[flac_head_capacity];
unsigned char flac_out[flac_out_capacity + flac_max_frame_bytes];
int32_t flac_out_fill;

// Blocks per job: few enough that the threads share a file's end evenly,
// enough that the one thread that gathers keeps up with all the others.
constexpr int32_t flac_slot_blocks = 8;
constexpr int32_t flac_slot_bytes = flac_slot_blocks * flac_block_bytes;
// Slots in flight per thread: enough that a thread held up by other work
// on the machine leaves the others blocks to take meanwhile.
constexpr int32_t flac_slots_per_thread = 4;
static_assert(pool_max_threads * flac_slots_per_thread < pool_window);

struct block_slot {
    int32_t blocks;       // 1 to flac_slot_blocks
    int32_t last_frames;  // samples of the last of them
    uint32_t number;      // the first one's frame number in the file
    int32_t size[flac_slot_blocks];  // the encoded frames' bytes, once the job has ended
    stream_check check;   // of the samples, once the job has ended
};

struct flac_batches {
    job_pool pool;
    int32_t slots;                        // slots_per_thread per thread the buffers were made for
    flac_encoder* encoder[pool_max_threads];
    block_slot* slot;
    unsigned char* pcm;                   // flac_slot_bytes per slot
    unsigned char* frames;                // flac_max_frame_bytes per block of a slot
    int32_t fill;                         // bytes gathered into the next slot
    uint32_t file_blocks;                 // the file's blocks posted so far
    int64_t posted, written;              // the run's slots posted as jobs, and those written
    bool ahead;                           // the slots from file_end on are the next file's
    int64_t file_end;                     // with ahead: the first slot past this file's
    bool checked;                         // the jobs check their samples: more than one thread
    stream_check file_check;              // of the samples of the file's frames written
    pool_job side;
    void* side_context;
};
flac_batches batches;
constexpr int32_t single_slots = flac_slots_per_thread;
block_slot single_slot[single_slots];
unsigned char single_pcm[single_slots * flac_slot_bytes];
unsigned char single_frames[single_slots * flac_slot_blocks * flac_max_frame_bytes];

// Job j: the blocks of slot j mod slots.
void block_job(void*, int64_t j, int32_t thread)
{
    flac_batches& b = batches;
    int64_t k = j % b.slots;
    block_slot& s = b.slot[k];
    // Here, not where the one thread that gathers copies them in, which
    // would hold up every other.
    if (b.checked) {
        stream_check_begin_at(&s.check, int64_t{s.number} * flac_block_bytes);
        stream_check_add(&s.check, b.pcm + k * flac_slot_bytes,
                         (s.blocks - 1) * flac_block_bytes + s.last_frames * bytes_per_frame);
    }
    for (int32_t i = 0; i < s.blocks; i++)
        s.size[i] = flac_encode_frame(b.encoder[thread], b.pcm + k * flac_slot_bytes + i * flac_block_bytes,
                                      i == s.blocks - 1 ? s.last_frames : flac_block_frames,
                                      s.number + static_cast<uint32_t>(i),
                                      b.frames + (k * flac_slot_blocks + i) * flac_max_frame_bytes);
}

void side_job(void*, int64_t j, int32_t thread)
{
    batches.side(batches.side_context, j, thread);
}

void free_buffers()
{
    if (batches.slot != single_slot) {
        delete[] batches.slot;
        delete[] batches.pcm;
        delete[] batches.frames;
    }
}

// Queues the slot's gathered samples.
void post_slot()
{
    flac_batches& b = batches;
    block_slot& s = b.slot[b.posted % b.slots];
    s.blocks = (b.fill + flac_block_bytes - 1) / flac_block_bytes;
    s.last_frames = (b.fill - (s.blocks - 1) * flac_block_bytes) / bytes_per_frame;
    s.number = b.file_blocks;
    b.file_blocks += static_cast<uint32_t>(s.blocks);
    int64_t j = pool_post(&b.pool);
    assert(j == b.posted);
    b.posted = j + 1;
    b.fill = 0;
}

// Writes the oldest slot's frames into the output buffer, which is written
// out each time it is full.
bool write_oldest(io_handle out, io_error* err)
{
    flac_batches& b = batches;
    pool_wait(&b.pool, b.written);
    int64_t k = b.written % b.slots;
    const block_slot& s = b.slot[k];
    for (int32_t i = 0; i < s.blocks; i++) {
        if (flac_out_fill >= flac_out_capacity) {
            if (!early_sync_write(out, flac_out, flac_out_fill, err))
                return false;
            flac_out_fill = 0;
        }
        std::memcpy(flac_out + flac_out_fill, b.frames + (k * flac_slot_blocks + i) * flac_max_frame_bytes,
                    static_cast<size_t>(s.size[i]));
        flac_out_fill += s.size[i];
        flac_note_frame(&flac, flac_head, i == s.blocks - 1 ? s.last_frames : flac_block_frames, s.size[i]);
    }
    if (b.checked)
        stream_check_join(&b.file_check, s.check);
    b.written++;
    return true;
}

// Writes the blocks that have ended, in order, and the oldest even if it
// has not when the ring is full, so that the next block has a slot.
bool write_ended(io_handle out, io_error* err)
{
    flac_batches& b = batches;
    int64_t end = b.ahead ? b.file_end : b.posted;
    while (b.written < end && (b.posted - b.written == b.slots || pool_ended(&b.pool, b.written)))
        if (!write_oldest(out, err))
            return false;
    return true;
}

}  // namespace

bool flac_batches_begin(pool_job side, void* context)
{
    flac_batches& b = batches;
    flac_choose_loops();
    int32_t want = usable_cpu_count();
    want = want < pool_max_threads ? want : pool_max_threads;
    b.side = side;
    b.side_context = context;
    b.slot = nullptr;
    if (want > 1) {
        int64_t slots = int64_t{want} * flac_slots_per_thread;
        b.slot = new (std::nothrow) block_slot[slots];
        b.pcm = new (std::nothrow) unsigned char[slots * flac_slot_bytes];
        b.frames = new (std::nothrow) unsigned char[slots * flac_slot_blocks * flac_max_frame_bytes];
        if (!b.slot || !b.pcm || !b.frames) {
            delete[] b.slot;
            delete[] b.pcm;
            delete[] b.frames;
            want = 1;
        }
    }
    if (want == 1) {
        b.slot = single_slot;
        b.pcm = single_pcm;
        b.frames = single_frames;
    }
    // Fewer threads share the slots the buffers were made for.
    b.slots = want * flac_slots_per_thread;
    b.posted = b.written = 0;
    b.ahead = false;
    int32_t workspaces = 0;
    while (workspaces < want && (b.encoder[workspaces] = flac_encoder_new()) != nullptr)
        workspaces++;
    if (workspaces == 0) {
        free_buffers();
        return false;
    }
    int32_t threads = pool_begin(&b.pool, workspaces, block_job, side_job, nullptr);
    for (int32_t t = threads; t < workspaces; t++)
        flac_encoder_free(b.encoder[t]);
    b.checked = threads > 1;
    return true;
}

int32_t flac_batches_threads()
{
    return batches.pool.threads;
}

void flac_batches_post_sides(int32_t count)
{
    pool_post_sides(&batches.pool, count);
}

void flac_batches_wait_side(int32_t s)
{
    pool_wait_side(&batches.pool, s);
}

void flac_batches_end()
{
    flac_batches& b = batches;
    int32_t threads = b.pool.threads;
    pool_end(&b.pool);
    for (int32_t t = 0; t < threads; t++)
        flac_encoder_free(b.encoder[t]);
    free_buffers();
}

bool flac_file_head(io_handle out, int64_t total_samples, const char* vendor, const char* const* comments,
                    int32_t count, bool keep_ahead, io_error* err)
{
    flac_batches& b = batches;
    // After a failed file (its frames not all written), or for another file
    // than the one taken ahead, the blocks still in flight are let end and
    // dropped. All of them, not only the newest: a job taken earlier may
    // still be encoding its slot, which the next file is about to fill.
    if (!(keep_ahead && b.ahead && b.written == b.file_end)) {
        if (b.written < b.posted)
            pool_wait(&b.pool, b.posted - 1);
        b.written = b.posted;
        b.fill = 0;
        b.file_blocks = 0;
    }
    b.ahead = false;
    stream_check_begin(&b.file_check);
    int32_t head_size = flac_head_size(total_samples, vendor, comments, count);
    assert(head_size <= flac_head_capacity);
    flac_begin(&flac, flac_head, total_samples, vendor, comments, count);
    flac_out_fill = 0;
    return early_sync_write(out, flac_head, head_size, err);
}

// Copies as much of n bytes as the slot being filled takes, and posts the
// slot once it is full. Returns the bytes taken.
static int32_t fill_slot(const unsigned char* buf, int32_t n)
{
    flac_batches& b = batches;
    int32_t take = flac_slot_bytes - b.fill < n ? flac_slot_bytes - b.fill : n;
    std::memcpy(b.pcm + (b.posted % b.slots) * flac_slot_bytes + b.fill, buf, static_cast<size_t>(take));
    b.fill += take;
    if (b.fill == flac_slot_bytes)
        post_slot();
    return take;
}

bool flac_file_take(io_handle out, const unsigned char* buf, int32_t n, io_error* err)
{
    while (n > 0) {
        int32_t take = fill_slot(buf, n);
        buf += take;
        n -= take;
        if (batches.fill == 0 && !write_ended(out, err))
            return false;
    }
    return true;
}

void flac_file_end_samples()
{
    flac_batches& b = batches;
    assert(!b.ahead);
    if (b.fill > 0)
        post_slot();
    b.ahead = true;
    b.file_end = b.posted;
    b.file_blocks = 0;
}

bool flac_ahead_room(io_handle out, int32_t n, bool* failed, io_error* err)
{
    flac_batches& b = batches;
    assert(b.ahead);
    *failed = false;
    if (!write_ended(out, err)) {
        *failed = true;
        return false;
    }
    // The slot being filled stays out of the ring's jobs in flight, and
    // this file's frames, once all written, leave the rest to its close.
    int64_t completed = (b.fill + n) / flac_slot_bytes;
    return b.written < b.file_end && b.posted + completed - b.written < b.slots;
}

void flac_ahead_take(const unsigned char* buf, int32_t n)
{
    assert(batches.ahead);
    while (n > 0) {
        int32_t take = fill_slot(buf, n);
        buf += take;
        n -= take;
    }
}

bool flac_file_frames_end(io_handle out, stream_check* encoded, io_error* err)
{
    flac_batches& b = batches;
    if (!b.ahead)
        flac_file_end_samples();
    while (b.written < b.file_end)
        if (!write_oldest(out, err))
            return false;
    *encoded = b.file_check;
    return true;
}

bool flac_file_finish(io_handle out, const unsigned char digest[16], io_error* err)
{
    stream_check ignored;
    if (!flac_file_frames_end(out, &ignored, err))
        return false;
    if (!early_sync_write(out, flac_out, flac_out_fill, err))
        return false;
    int32_t changed = flac_finish(&flac, flac_head, digest);
    return io_write_at(out, flac_head, changed, 0, err);
}
