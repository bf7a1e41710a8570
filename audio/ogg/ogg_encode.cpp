// The stream: block sizes planned from the transients ahead, blocks encoded
// once their neighbours' sizes are known, packets paged with granule
// positions counting the frames a decoder returns.
#include "audio/ogg/ogg_encode.h"

#include <cassert>
#include <cstring>
#include <new>

#include "audio/ogg/vorbis_headers.h"

namespace {

constexpr int32_t segment_frames = 128;
// How far past a block's centre the planner looks for transients.
constexpr int32_t plan_reach = vorbis_long_block / 4 + vorbis_long_block / 2 + 640;
// A segment whose energy passes this many times the mean of the ones
// before it, and this level, starts a transient.
constexpr double transient_ratio = 30.0;
constexpr double transient_floor = 1.0e-4;
constexpr int32_t transient_history = 8;
// Frames kept before the first block not yet encoded, and segments before
// the last one planned, beyond what the blocks need: the storage is moved
// down once this much more has been used, not at every batch.
constexpr int64_t pcm_slack = 65536;
constexpr int64_t segment_slack = 4096;

// Neighbouring centres lie from two short blocks' quarters (128 frames) to
// two long blocks' quarters (1024 frames) apart.
constexpr int64_t closest_centres = vorbis_short_block / 2;
constexpr int64_t farthest_centres = vorbis_long_block / 2;

// The most blocks planned and not yet encoded: a batch's (the frames of a
// step come only once fewer are ready), the blocks a step can plan (each at
// least closest_centres past the one before), and those the end plans past
// the last frame.
int64_t block_capacity_for(int32_t batch)
{
    return batch + ogg_step_frames / closest_centres + (plan_reach + vorbis_long_block) / closest_centres + 8;
}

// The most frames held: those before the first block not yet encoded (half
// a long block and the slack), the centres of a batch's blocks at most
// farthest_centres apart (no frames come while more are ready), and past
// the last one's the planner's reach and a step's frames.
int64_t pcm_capacity_for(int32_t batch)
{
    return vorbis_long_block / 2 + 1 + pcm_slack + int64_t{batch} * farthest_centres + plan_reach + ogg_step_frames;
}

// The most segments held: those of every frame since the last block
// planned at the last move (at most the capacity of blocks apart), a
// step's and the planner's reach past it, and the slack and history kept
// before it.
int64_t segment_capacity_for(int64_t blocks)
{
    return (blocks * farthest_centres + plan_reach + ogg_step_frames) / segment_frames + segment_slack +
           transient_history + 8;
}

void add_segments(ogg_encoder* e)
{
    // Whole segments of given frames, each from its first-difference energy.
    while ((e->segments_done + 1) * segment_frames <= e->frames_in) {
        int64_t from = e->segments_done * segment_frames;
        double sum = 0.0;
        for (int32_t ch = 0; ch < 2; ch++) {
            const double* x = e->pcm[ch] + (from - e->base);
            for (int32_t i = 0; i < segment_frames; i++) {
                double d = x[i] - x[i - 1];
                sum += d * d;
            }
        }
        int64_t s = e->segments_done;
        double before = 0.0;
        int32_t counted = 0;
        for (int64_t k = s >= transient_history ? s - transient_history : 0; k < s; k++) {
            before += e->segment_energy[k - e->segment_first];
            counted++;
        }
        double mean = counted > 0 ? before / counted : 0.0;
        bool transient = sum > transient_floor && sum > transient_ratio * mean;
        int64_t at = s - e->segment_first;
        assert(at < e->segment_capacity);
        e->segment_energy[at] = sum;
        e->segment_transient[at] = transient ? 1 : 0;
        e->segments_done++;
    }
}

bool transient_between(const ogg_encoder* e, int64_t from, int64_t to)
{
    int64_t first = from < 0 ? 0 : from / segment_frames;
    int64_t last = (to + segment_frames - 1) / segment_frames;
    assert(first >= e->segment_first);
    for (int64_t s = first; s < last && s < e->segments_done; s++)
        if (e->segment_transient[s - e->segment_first] != 0)
            return true;
    return false;
}

// Plans blocks while the frames they need to be judged are in.
void plan(ogg_encoder* e)
{
    while (!e->last_planned) {
        int64_t centre;
        int32_t current;
        if (e->block_count == 0 && e->encoded == 0) {
            centre = 0;
            current = 0;
        } else {
            centre = e->blocks[e->block_count - 1].centre;
            current = e->blocks[e->block_count - 1].size;
        }
        if (!e->finished && centre + plan_reach > e->frames_in)
            return;
        planned_block b;
        if (current == 0) {
            b.centre = 0;
            b.size = transient_between(e, 0, vorbis_long_block / 2 + 64) ? vorbis_short_block : vorbis_long_block;
            // A stream of a long block or less is all short blocks, so that
            // a packet before the last ends inside it: its page then has a
            // granule position between 0 and the end, and the decoders trim
            // the end from the last page alone.
            if (e->finished && e->frames_in <= vorbis_long_block)
                e->all_short = true;
            if (e->all_short)
                b.size = vorbis_short_block;
        } else if (e->all_short) {
            b.size = vorbis_short_block;
            b.centre = centre + vorbis_short_block / 2;
        } else {
            int64_t long_centre = centre + current / 4 + vorbis_long_block / 4;
            // A long block after short neighbours still reaches 576 frames
            // each side of its centre: a transient there would echo before it.
            bool transient = transient_between(e, centre, long_centre + vorbis_long_block / 4 + 64 + 64);
            b.size = transient ? vorbis_short_block : vorbis_long_block;
            b.centre = centre + current / 4 + b.size / 4;
            if (b.size == vorbis_short_block)
                e->short_blocks++;
        }
        assert(e->block_count < e->block_capacity);
        e->blocks[e->block_count++] = b;
        // At least two packets, so that some frames are returned at all.
        if (e->finished && b.centre >= e->frames_in && e->encoded + e->block_count >= 2)
            e->last_planned = true;
    }
}

void drop_consumed(ogg_encoder* e)
{
    if (e->block_count == 0)
        return;
    // The planner looks from the last planned centre on, and a new
    // segment at the ones just before it.
    int64_t keep_segment = e->blocks[e->block_count - 1].centre / segment_frames - transient_history - 1;
    int64_t drop_segments = keep_segment - e->segment_first;
    if (drop_segments >= segment_slack) {
        int64_t kept = e->segments_done - keep_segment;
        std::memmove(e->segment_energy, e->segment_energy + drop_segments, static_cast<size_t>(kept) * sizeof(double));
        std::memmove(e->segment_transient, e->segment_transient + drop_segments, static_cast<size_t>(kept));
        e->segment_first += drop_segments;
    }
    int64_t keep_from = e->blocks[0].centre - vorbis_long_block / 2 - 1;
    int64_t drop = keep_from - e->base;
    if (drop < pcm_slack)
        return;
    for (int32_t ch = 0; ch < 2; ch++)
        std::memmove(e->pcm[ch], e->pcm[ch] + drop, static_cast<size_t>(e->pcm_frames - drop) * sizeof(double));
    e->pcm_frames -= drop;
    e->base += drop;
}

// Pages the batch's packets not yet paged; false when out has no room
// left for the next one's pages.
bool page_batch(ogg_encoder* e, ogg_bytes* out)
{
    for (; e->batch_paged < e->batch_count; e->batch_paged++) {
        int32_t i = e->batch_paged;
        const planned_block& b = e->blocks[i];
        const unsigned char* packet = e->slots + static_cast<size_t>(i) * vorbis_max_packet_bytes;
        int32_t bytes = e->slot_sizes[i];
        int64_t index = e->encoded + i - 1;
        if (index >= 0 && index < e->padded_count && e->padded_sizes[index] > bytes) {
            std::memcpy(e->padding, packet, static_cast<size_t>(bytes));
            std::memset(e->padding + bytes, 0, static_cast<size_t>(e->padded_sizes[index] - bytes));
            packet = e->padding;
            bytes = e->padded_sizes[index];
        }
        if (out->capacity - out->size < ogg_pages_bound(bytes))
            return false;
        bool last = e->last_planned && i + 1 == e->block_count;
        // Granule positions count the frames returned: the first packet
        // returns none, each later one up to its centre, the last up to the end.
        int64_t granule = last ? e->frames_in : b.centre;
        // The last packet has a page of its own, so that a decoder trims
        // the end from it.
        if (last && !ogg_pager_empty(&e->pager))
            ogg_pager_flush(&e->pager, out);
        ogg_pager_packet(&e->pager, packet, bytes, granule, last, out);
    }
    return true;
}

// Encodes the planned blocks whose successors are planned too (all of them
// once the last is planned), a batch at a time once a whole batch is
// ready or the stream ends, and pages their packets; false when out has
// no room left for the next packet's pages, the batch then waiting.
bool encode_ready(ogg_encoder* e, ogg_bytes* out)
{
    for (;;) {
        if (e->batch_count > 0) {
            if (!page_batch(e, out))
                return false;
            int32_t count = e->batch_count;
            e->previous_size = e->blocks[count - 1].size;
            e->encoded += count;
            e->block_count -= count;
            std::memmove(e->blocks, e->blocks + count, static_cast<size_t>(e->block_count) * sizeof(planned_block));
            e->batch_count = 0;
            e->batch_paged = 0;
            drop_consumed(e);
        }
        int64_t ready = e->last_planned ? e->block_count : (e->block_count == 0 ? 0 : e->block_count - 1);
        int64_t capacity = e->batch_capacity;
        if (ready == 0 || (ready < capacity && !e->last_planned))
            return true;
        int32_t count = static_cast<int32_t>(ready < capacity ? ready : capacity);
        // Every frame a block reaches must be in, zeros past the end.
        const planned_block& reach = e->blocks[count - 1];
        int64_t need = reach.centre + reach.size / 2 - e->base;
        if (e->pcm_frames < need) {
            assert(need <= e->pcm_capacity);
            for (int32_t ch = 0; ch < 2; ch++)
                for (int64_t i = e->pcm_frames; i < need; i++)
                    e->pcm[ch][i] = 0.0;
            e->pcm_frames = need;
        }
        e->batch_count = count;
        e->batch_paged = 0;
        e->batch_previous_size = e->previous_size;
        if (e->pool != nullptr) {
            pool_start(e->pool, ogg_batch_jobs(e));
            pool_finish(e->pool);
        } else {
            for (int32_t job = 0; job < ogg_batch_jobs(e); job++)
                ogg_encode_job(e, job, 0);
        }
    }
}

void append_frames(ogg_encoder* e, const unsigned char* pcm, int64_t frames)
{
    assert(e->pcm_frames + frames <= e->pcm_capacity);
    for (int32_t ch = 0; ch < 2; ch++) {
        double* v = e->pcm[ch] + e->pcm_frames;
        const unsigned char* p = pcm + 2 * ch;
        for (int64_t i = 0; i < frames; i++) {
            int32_t s = static_cast<int16_t>(static_cast<uint16_t>(p[4 * i] | (p[4 * i + 1] << 8)));
            v[i] = static_cast<double>(s) * (1.0 / 32768.0);
        }
    }
    e->pcm_frames += frames;
    e->frames_in += frames;
}

// Pages a header packet, written into the first slot.
void page_header(ogg_encoder* e, int32_t bytes, ogg_bytes* out)
{
    assert(out->capacity - out->size >= ogg_pages_bound(bytes));
    ogg_pager_packet(&e->pager, e->slots, bytes, 0, false, out);
}

}  // namespace

int32_t ogg_batch_jobs(const ogg_encoder* e)
{
    return (e->batch_count + ogg_blocks_per_job - 1) / ogg_blocks_per_job;
}

void ogg_encode_job(ogg_encoder* e, int32_t job, int32_t thread)
{
    int32_t from = job * ogg_blocks_per_job;
    int32_t to = from + ogg_blocks_per_job < e->batch_count ? from + ogg_blocks_per_job : e->batch_count;
    block_workspace* w = e->workspaces[thread];
    for (int32_t i = from; i < to; i++) {
        const planned_block& b = e->blocks[i];
        int32_t previous = i > 0 ? e->blocks[i - 1].size : e->batch_previous_size;
        bool next_long = i + 1 < e->block_count ? e->blocks[i + 1].size == vorbis_long_block : true;
        int64_t start = b.centre - b.size / 2 - e->base;
        e->slot_sizes[i] = encode_block(w, &e->settings, e->pcm[0] + start, e->pcm[1] + start, b.size,
                                        previous == vorbis_long_block, next_long,
                                        e->slots + static_cast<size_t>(i) * vorbis_max_packet_bytes);
    }
}

bool ogg_encode_start(ogg_encoder* e, int32_t quality, uint32_t serial, int32_t threads, job_pool* pool,
                      const char* vendor, const char* const* comments, int32_t comment_count, ogg_bytes* out)
{
    assert(quality >= ogg_min_quality && quality <= ogg_max_quality);
    assert(threads >= 1 && threads <= ogg_max_threads);
    assert(out->capacity - out->size >= ogg_headers_room);
    e->threads = threads;
    e->pool = pool;
    e->batch_capacity = threads * ogg_blocks_per_thread;
    e->block_capacity = block_capacity_for(e->batch_capacity);
    e->pcm_capacity = pcm_capacity_for(e->batch_capacity);
    e->segment_capacity = segment_capacity_for(e->block_capacity);
    for (block_workspace*& w : e->workspaces)
        w = nullptr;
    bool made = true;
    for (int32_t j = 0; j < threads; j++)
        made = made && (e->workspaces[j] = new (std::nothrow) block_workspace) != nullptr;
    e->slots = new (std::nothrow) unsigned char[static_cast<size_t>(e->batch_capacity) * vorbis_max_packet_bytes];
    e->slot_sizes = new (std::nothrow) int32_t[static_cast<size_t>(e->batch_capacity)];
    for (double*& p : e->pcm)
        p = new (std::nothrow) double[static_cast<size_t>(e->pcm_capacity)];
    e->segment_energy = new (std::nothrow) double[static_cast<size_t>(e->segment_capacity)];
    e->segment_transient = new (std::nothrow) uint8_t[static_cast<size_t>(e->segment_capacity)];
    e->blocks = new (std::nothrow) planned_block[static_cast<size_t>(e->block_capacity)];
    int32_t comment_bytes = vorbis_comment_header_size(vendor, comments, comment_count);
    if (!made || !e->slots || !e->slot_sizes || !e->pcm[0] || !e->pcm[1] || !e->segment_energy ||
        !e->segment_transient || !e->blocks || comment_bytes > vorbis_max_packet_bytes) {
        ogg_encode_free(e);
        return false;
    }
    for (int32_t j = 0; j < threads; j++)
        block_workspace_make(e->workspaces[j]);
    e->batch_count = 0;
    e->batch_paged = 0;
    e->settings = block_settings_for(quality);
    ogg_pager_begin(&e->pager, serial);
    // The first block's first half lies before frame 0: silence.
    e->base = -vorbis_long_block / 2 - 1;
    e->pcm_frames = -e->base;
    for (double* p : e->pcm)
        for (int64_t i = 0; i < e->pcm_frames; i++)
            p[i] = 0.0;
    e->frames_in = 0;
    e->finished = false;
    e->segment_first = 0;
    e->segments_done = 0;
    e->block_count = 0;
    e->encoded = 0;
    e->previous_size = vorbis_long_block;
    e->last_planned = false;
    e->short_blocks = 0;
    e->all_short = false;
    e->padded_sizes = nullptr;
    e->padded_count = 0;
    e->padding = nullptr;

    // The identification header alone on the first page; the comment and
    // setup headers from the second on; audio from a fresh page. Each is
    // made in the first slot, which no block needs yet.
    page_header(e, vorbis_identification(nominal_bitrate_for(quality), e->slots), out);
    ogg_pager_flush(&e->pager, out);
    page_header(e, vorbis_comment_header(vendor, comments, comment_count, e->slots), out);
    page_header(e, vorbis_setup(e->settings.residue, e->slots), out);
    if (!ogg_pager_empty(&e->pager))
        ogg_pager_flush(&e->pager, out);
    return true;
}

int64_t ogg_encode_frames(ogg_encoder* e, const unsigned char* pcm, int64_t frames, ogg_bytes* out)
{
    for (int64_t done = 0;; ) {
        if (!encode_ready(e, out) || done == frames)
            return done;
        int64_t n = frames - done < ogg_step_frames ? frames - done : ogg_step_frames;
        append_frames(e, pcm + 4 * done, n);
        add_segments(e);
        plan(e);
        done += n;
    }
}

bool ogg_encode_finish(ogg_encoder* e, ogg_bytes* out)
{
    e->finished = true;
    plan(e);
    return encode_ready(e, out);
}

void ogg_encode_free(ogg_encoder* e)
{
    for (block_workspace*& w : e->workspaces) {
        delete w;
        w = nullptr;
    }
    delete[] e->slots;
    delete[] e->slot_sizes;
    for (double*& p : e->pcm) {
        delete[] p;
        p = nullptr;
    }
    delete[] e->segment_energy;
    delete[] e->segment_transient;
    delete[] e->blocks;
    e->slots = nullptr;
    e->slot_sizes = nullptr;
    e->segment_energy = nullptr;
    e->segment_transient = nullptr;
    e->blocks = nullptr;
}
