// The stream: block sizes planned from the transients ahead, blocks queued
// a few at a time as jobs in a ring once their neighbours' sizes are known,
// for any idle thread of the pool to encode, and their packets paged in
// order as the jobs end, with granule positions counting the frames a
// decoder returns. The thread that gives the frames waits only when the
// ring is full, for its oldest job. All storage is taken at the stream's
// start, sized for the most its steps can hold.
#include "audio/ogg/ogg_encode.h"

#include <cassert>
#include <cstring>
#include <new>

#include "audio/ogg/transient.h"
#include "audio/ogg/vorbis_headers.h"

namespace {

constexpr int32_t segment_frames = 128;
// How far past a block's centre the planner looks for transients.
constexpr int32_t plan_reach = vorbis_long_block / 4 + vorbis_long_block / 2 + 640;
constexpr int32_t transient_history = 8;
// Frames given are let go this many at a time at least, and segments
// this many: the storage is moved down once this much more has been used,
// not at every job.
constexpr int64_t drop_step = 65536;
constexpr int64_t segment_slack = 4096;

// Neighbouring centres lie from two short blocks' quarters (128 frames) to
// two long blocks' quarters (1024 frames) apart.
constexpr int64_t closest_centres = vorbis_short_block / 2;
constexpr int64_t farthest_centres = vorbis_long_block / 2;

// The most blocks planned and not yet queued: fewer than a job's and the
// one whose successor is not planned when a step's frames come, the blocks
// a step can plan (each at least closest_centres past the one before), and
// those the end plans past the last frame.
constexpr int64_t block_capacity =
    ogg_blocks_per_job + ogg_step_frames / closest_centres + (plan_reach + vorbis_long_block) / closest_centres + 8;

// The most frames held: those let go only a drop_step at a time, the half
// long block and one frame before the first block not queued, the centres
// of the blocks not queued when a step comes (at most a job's,
// farthest_centres apart), and past the last one's the planner's reach and
// a step's frames.
constexpr int64_t pcm_capacity = drop_step + vorbis_long_block / 2 + 1 + ogg_blocks_per_job * farthest_centres +
                                 plan_reach + ogg_step_frames + 8;

// The most segments held: the slack and history kept before the last block
// planned at the last move, every segment since (the blocks not queued are
// at most block_capacity apart), and a step's and the planner's reach past it.
constexpr int64_t segment_capacity =
    (block_capacity * farthest_centres + plan_reach + ogg_step_frames) / segment_frames + segment_slack +
    transient_history + 8;

void add_segments(ogg_encoder* e)
{
    // Whole segments of given frames, each from its bands' energies, taken
    // on the frames scaled to +-1 with the lookback before them.
    while ((e->segments_done + 1) * segment_frames <= e->frames_in) {
        int64_t from = e->segments_done * segment_frames;
        const int16_t* x = e->pcm + 2 * (from - transient_lookback - e->base);
        double left[transient_lookback + segment_frames];
        double right[transient_lookback + segment_frames];
        for (int32_t i = 0; i < transient_lookback + segment_frames; i++) {
            left[i] = static_cast<double>(x[2 * i]) * (1.0 / 32768.0);
            right[i] = static_cast<double>(x[2 * i + 1]) * (1.0 / 32768.0);
        }
        double bands[transient_bands];
        transient_energies(left + transient_lookback, right + transient_lookback, segment_frames, bands);
        int64_t s = e->segments_done;
        double mean[transient_bands] = {};
        int32_t counted = 0;
        for (int64_t k = s >= transient_history ? s - transient_history : 0; k < s; k++) {
            for (int32_t b = 0; b < transient_bands; b++)
                mean[b] += e->segment_energy[(k - e->segment_first) * transient_bands + b];
            counted++;
        }
        for (int32_t b = 0; b < transient_bands; b++)
            mean[b] = counted > 0 ? mean[b] / counted : 0.0;
        bool transient = transient_starts(bands, mean);
        int64_t at = s - e->segment_first;
        assert(at < segment_capacity);
        for (int32_t b = 0; b < transient_bands; b++)
            e->segment_energy[at * transient_bands + b] = bands[b];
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

// Plans blocks while the frames they need to be judged are in: each one's
// size, and its neighbours' as its window needs them.
void plan(ogg_encoder* e)
{
    while (!e->last_planned) {
        int64_t centre;
        int32_t current;
        if (e->block_count == 0 && e->queued_blocks == 0) {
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
        // The first block's left half is never returned: its slope is taken long.
        b.previous_long = current == 0 || current == vorbis_long_block;
        b.next_long = true;  // until a block follows, and for the last one
        if (current != 0)
            e->blocks[e->block_count - 1].next_long = b.size == vorbis_long_block;
        assert(e->block_count < block_capacity);
        e->blocks[e->block_count++] = b;
        // At least two packets, so that some frames are returned at all.
        if (e->finished && b.centre >= e->frames_in && e->queued_blocks + e->block_count >= 2)
            e->last_planned = true;
    }
}

// Lets go of the frames and segments that no block to come reaches: the
// planner looks from the last planned centre on, a new segment at the ones
// just before it, and a block yet to be queued from its start.
void drop_consumed(ogg_encoder* e)
{
    if (e->block_count == 0)
        return;
    int64_t keep_segment = e->blocks[e->block_count - 1].centre / segment_frames - transient_history - 1;
    int64_t drop_segments = keep_segment - e->segment_first;
    if (drop_segments >= segment_slack) {
        size_t kept = static_cast<size_t>(e->segments_done - keep_segment);
        std::memmove(e->segment_energy, e->segment_energy + drop_segments * transient_bands,
                     kept * transient_bands * sizeof(double));
        std::memmove(e->segment_transient, e->segment_transient + drop_segments, kept);
        e->segment_first += drop_segments;
    }
    int64_t keep_from = e->blocks[0].centre - vorbis_long_block / 2 - 1;
    int64_t drop = keep_from - e->base;
    if (drop < drop_step)
        return;
    std::memmove(e->pcm, e->pcm + 2 * drop, 2 * static_cast<size_t>(e->frames_in - keep_from) * sizeof(int16_t));
    e->base += drop;
}

// Pages job j's packets not yet paged, once it has ended; false when out
// has no room left for the next one's pages.
bool page_job(ogg_encoder* e, int64_t j, ogg_bytes* out)
{
    pool_wait(e->pool, j);
    const ogg_job& job = e->jobs[j % e->job_slots];
    for (; e->job_packets_paged < job.blocks; e->job_packets_paged++) {
        int32_t i = e->job_packets_paged;
        const unsigned char* packet = job.packet[i];
        int32_t bytes = job.packet_bytes[i];
        int64_t index = e->paged_blocks - 1;
        if (index >= 0 && index < e->padded_count && e->padded_sizes[index] > bytes) {
            std::memcpy(e->padding, packet, static_cast<size_t>(bytes));
            std::memset(e->padding + bytes, 0, static_cast<size_t>(e->padded_sizes[index] - bytes));
            packet = e->padding;
            bytes = e->padded_sizes[index];
        }
        if (out->capacity - out->size < ogg_pages_bound(bytes))
            return false;
        bool last = job.ends_stream && i + 1 == job.blocks;
        // Granule positions count the frames returned: the first packet
        // returns none, each later one up to its centre, the last up to the end.
        int64_t granule = last ? e->frames_in : job.block[i].centre;
        // The last packet has a page of its own, so that a decoder trims
        // the end from it.
        if (last && !ogg_pager_empty(&e->pager))
            ogg_pager_flush(&e->pager, out);
        ogg_pager_packet(&e->pager, packet, bytes, granule, last, out);
        e->paged_blocks++;
    }
    e->job_packets_paged = 0;
    e->paged = j + 1;
    return true;
}

// Queues the first count planned blocks as the next job, with a copy of
// the frames they reach (zeros past the end of the stream).
void queue_job(ogg_encoder* e, int32_t count)
{
    ogg_job& job = e->jobs[e->posted % e->job_slots];
    job.blocks = count;
    job.ends_stream = e->last_planned && count == e->block_count;
    // A long block after a short one reaches back before it, and one
    // before a short one reaches past it.
    job.first_frame = e->blocks[0].centre;
    int64_t end = job.first_frame;
    for (int32_t i = 0; i < count; i++) {
        const planned_block& b = e->blocks[static_cast<size_t>(i)];
        job.block[i] = b;
        job.first_frame = b.centre - b.size / 2 < job.first_frame ? b.centre - b.size / 2 : job.first_frame;
        end = b.centre + b.size / 2 > end ? b.centre + b.size / 2 : end;
    }
    assert(end - job.first_frame <= ogg_job_frames && job.first_frame >= e->base);
    assert(e->finished || end <= e->frames_in);
    int64_t given = end < e->frames_in ? end : e->frames_in;
    size_t copied = 2 * static_cast<size_t>(given - job.first_frame);
    std::memcpy(job.pcm, e->pcm + 2 * (job.first_frame - e->base), copied * sizeof(int16_t));
    std::memset(job.pcm + copied, 0, (2 * static_cast<size_t>(end - job.first_frame) - copied) * sizeof(int16_t));
    int64_t j = pool_post(e->pool);
    assert(j == e->posted);
    e->posted = j + 1;
    e->queued_blocks += count;
    e->block_count -= count;
    std::memmove(e->blocks, e->blocks + count, static_cast<size_t>(e->block_count) * sizeof(planned_block));
}

// Queues the planned blocks whose successors are planned too (all of them
// once the last is planned), a job's worth at a time or the rest at the
// end, paging the oldest job first when the ring is full; then pages the
// jobs that have ended, in order. False when out has no room left for the
// next packet's pages, the blocks then waiting.
bool queue_ready(ogg_encoder* e, ogg_bytes* out)
{
    for (;;) {
        int64_t ready = e->last_planned ? e->block_count : (e->block_count == 0 ? 0 : e->block_count - 1);
        if (ready == 0 || (ready < ogg_blocks_per_job && !e->last_planned))
            break;
        if (e->posted - e->paged == e->job_slots && !page_job(e, e->paged, out))
            return false;
        queue_job(e, ready < ogg_blocks_per_job ? static_cast<int32_t>(ready) : ogg_blocks_per_job);
    }
    while (e->paged < e->posted && pool_ended(e->pool, e->paged))
        if (!page_job(e, e->paged, out))
            return false;
    drop_consumed(e);
    return true;
}

// Pages a header packet, written into the first job's first packet, which
// no block needs yet.
void page_header(ogg_encoder* e, int32_t bytes, ogg_bytes* out)
{
    assert(out->capacity - out->size >= ogg_pages_bound(bytes));
    ogg_pager_packet(&e->pager, e->jobs[0].packet[0], bytes, 0, false, out);
}

void append_frames(ogg_encoder* e, const unsigned char* pcm, int64_t frames)
{
    int64_t at = 2 * (e->frames_in - e->base);
    assert(e->frames_in + frames - e->base <= pcm_capacity);
    for (int64_t i = 0; i < 2 * frames; i++)
        e->pcm[at + i] =
            static_cast<int16_t>(static_cast<uint16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8)));
    e->frames_in += frames;
}

}  // namespace

void ogg_encode_job(ogg_encoder* e, int64_t job, int32_t thread)
{
    ogg_job& j = e->jobs[job % e->job_slots];
    ogg_thread_space& w = e->space[thread];
    for (int32_t i = 0; i < j.blocks; i++) {
        const planned_block& b = j.block[i];
        const int16_t* x = j.pcm + 2 * (b.centre - b.size / 2 - j.first_frame);
        for (int32_t k = 0; k < b.size; k++) {
            w.left[k] = static_cast<double>(x[2 * k]) * (1.0 / 32768.0);
            w.right[k] = static_cast<double>(x[2 * k + 1]) * (1.0 / 32768.0);
        }
        j.packet_bytes[i] = encode_block(&w.block, &e->settings, w.left, w.right, b.size, b.previous_long,
                                         b.next_long, j.packet[i]);
    }
}

bool ogg_encode_start(ogg_encoder* e, int32_t quality, uint32_t serial, int32_t threads, job_pool* pool,
                      const char* vendor, const char* const* comments, int32_t comment_count, ogg_bytes* out)
{
    assert(quality >= ogg_min_quality && quality <= ogg_max_quality);
    assert(threads >= 1 && threads <= ogg_max_threads);
    assert(out->capacity - out->size >= ogg_headers_room);
    e->pool = pool;
    e->threads = threads;
    e->job_slots = threads * ogg_jobs_per_thread;
    e->posted = e->paged = 0;
    e->space = new (std::nothrow) ogg_thread_space[static_cast<size_t>(threads)];
    e->jobs = new (std::nothrow) ogg_job[static_cast<size_t>(e->job_slots)];
    e->pcm = new (std::nothrow) int16_t[2 * static_cast<size_t>(pcm_capacity)];
    e->segment_energy = new (std::nothrow) double[static_cast<size_t>(segment_capacity) * transient_bands];
    e->segment_transient = new (std::nothrow) uint8_t[static_cast<size_t>(segment_capacity)];
    e->blocks = new (std::nothrow) planned_block[static_cast<size_t>(block_capacity)];
    int32_t comment_bytes = vorbis_comment_header_size(vendor, comments, comment_count);
    if (!e->space || !e->jobs || !e->pcm || !e->segment_energy || !e->segment_transient || !e->blocks ||
        comment_bytes > vorbis_max_packet_bytes) {
        ogg_encode_free(e);
        return false;
    }
    for (int32_t t = 0; t < threads; t++)
        block_workspace_make(&e->space[t].block);
    e->settings = block_settings_for(quality);
    ogg_pager_begin(&e->pager, serial);
    // The first block's first half lies before frame 0: silence, and one
    // frame more for the first segment's first difference.
    e->base = -vorbis_long_block / 2 - 1;
    std::memset(e->pcm, 0, 2 * static_cast<size_t>(-e->base) * sizeof(int16_t));
    e->frames_in = 0;
    e->finished = false;
    e->segment_first = 0;
    e->segments_done = 0;
    e->block_count = 0;
    e->queued_blocks = 0;
    e->paged_blocks = 0;
    e->job_packets_paged = 0;
    e->last_planned = false;
    e->short_blocks = 0;
    e->all_short = false;
    e->padded_sizes = nullptr;
    e->padded_count = 0;
    e->padding = nullptr;

    // The identification header alone on the first page; the comment and
    // setup headers from the second on; audio from a fresh page.
    page_header(e, vorbis_identification(nominal_bitrate_for(quality), e->jobs[0].packet[0]), out);
    ogg_pager_flush(&e->pager, out);
    page_header(e, vorbis_comment_header(vendor, comments, comment_count, e->jobs[0].packet[0]), out);
    page_header(e, vorbis_setup(e->settings.residue, e->jobs[0].packet[0]), out);
    if (!ogg_pager_empty(&e->pager))
        ogg_pager_flush(&e->pager, out);
    return true;
}

int64_t ogg_encode_frames(ogg_encoder* e, const unsigned char* pcm, int64_t frames, ogg_bytes* out)
{
    for (int64_t done = 0;;) {
        if (!queue_ready(e, out) || done == frames)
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
    if (!queue_ready(e, out))
        return false;
    while (e->paged < e->posted)
        if (!page_job(e, e->paged, out))
            return false;
    return true;
}

void ogg_encode_free(ogg_encoder* e)
{
    // A stream given up mid-way may still have jobs running on its slots.
    for (int64_t j = e->paged; j < e->posted; j++)
        pool_wait(e->pool, j);
    e->paged = e->posted;
    delete[] e->space;
    delete[] e->jobs;
    delete[] e->pcm;
    delete[] e->segment_energy;
    delete[] e->segment_transient;
    delete[] e->blocks;
    e->space = nullptr;
    e->jobs = nullptr;
    e->pcm = nullptr;
    e->segment_energy = nullptr;
    e->segment_transient = nullptr;
    e->blocks = nullptr;
}
