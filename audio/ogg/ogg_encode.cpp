// The stream: block sizes planned from the transients ahead, blocks queued
// a few at a time as jobs in a ring once their neighbours' sizes are known,
// for any idle thread of the pool to encode, and their packets paged in
// order as the jobs end, with granule positions counting the frames a
// decoder returns. The thread that gives the frames waits only when the
// ring is full, for its oldest job.
#include "audio/ogg/ogg_encode.h"

#include <algorithm>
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
// Frames given are let go this many at a time at least.
constexpr int64_t drop_step = 65536;

void add_segments(ogg_encoder* e)
{
    // Whole segments of given frames, each from its first-difference
    // energy in samples scaled to +-1. The squares of the differences are
    // added as integers: their sum fits a double's mantissa, so its value
    // is exact, whatever the order of the additions.
    while ((e->segments_done + 1) * segment_frames <= e->frames_in) {
        int64_t from = e->segments_done * segment_frames;
        // Each sample against the one a frame before it, both channels.
        const int16_t* x = e->pcm.data() + 2 * (from - e->base);
        uint64_t squares = 0;
        for (int32_t i = 0; i < 2 * segment_frames; i++) {
            int32_t d = x[i] - x[i - 2];
            uint32_t a = static_cast<uint32_t>(d < 0 ? -d : d);
            squares += a * a;  // below 2^32
        }
        double sum = static_cast<double>(squares) * (1.0 / 1073741824.0);  // 2^-30: each sample's 2^-15 squared
        int64_t s = e->segments_done;
        double before = 0.0;
        int32_t counted = 0;
        for (int64_t k = s >= transient_history ? s - transient_history : 0; k < s; k++) {
            before += e->segment_energy[static_cast<size_t>(k - e->segment_first)];
            counted++;
        }
        double mean = counted > 0 ? before / counted : 0.0;
        bool transient = sum > transient_floor && sum > transient_ratio * mean;
        e->segment_energy.push_back(sum);
        e->segment_transient.push_back(transient ? 1 : 0);
        e->segments_done++;
    }
}

bool transient_between(const ogg_encoder* e, int64_t from, int64_t to)
{
    int64_t first = from < 0 ? 0 : from / segment_frames;
    int64_t last = (to + segment_frames - 1) / segment_frames;
    assert(first >= e->segment_first);
    for (int64_t s = first; s < last && s < e->segments_done; s++)
        if (e->segment_transient[static_cast<size_t>(s - e->segment_first)] != 0)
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
        if (e->blocks.empty() && e->queued_blocks == 0) {
            centre = 0;
            current = 0;
        } else {
            centre = e->blocks.back().centre;
            current = e->blocks.back().size;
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
            e->blocks.back().next_long = b.size == vorbis_long_block;
        e->blocks.push_back(b);
        // At least two packets, so that some frames are returned at all.
        if (e->finished && b.centre >= e->frames_in &&
            e->queued_blocks + static_cast<int64_t>(e->blocks.size()) >= 2)
            e->last_planned = true;
    }
}

// Lets go of the frames and segments that no block to come reaches: the
// planner looks from the last planned centre on, a new segment at the ones
// just before it, and a block yet to be queued from its start.
void drop_consumed(ogg_encoder* e)
{
    if (e->blocks.empty())
        return;
    int64_t keep_segment = e->blocks.back().centre / segment_frames - transient_history - 1;
    int64_t drop_segments = keep_segment - e->segment_first;
    if (drop_segments >= 4096) {
        e->segment_energy.erase(e->segment_energy.begin(), e->segment_energy.begin() + drop_segments);
        e->segment_transient.erase(e->segment_transient.begin(), e->segment_transient.begin() + drop_segments);
        e->segment_first += drop_segments;
    }
    int64_t keep_from = e->blocks.front().centre - vorbis_long_block / 2 - 1;
    int64_t drop = keep_from - e->base;
    if (drop < drop_step)
        return;
    e->pcm.erase(e->pcm.begin(), e->pcm.begin() + 2 * drop);
    e->base += drop;
}

// Pages job j's packets, once it has ended.
void page_job(ogg_encoder* e, int64_t j, std::vector<unsigned char>* out)
{
    pool_wait(e->pool, j);
    const ogg_job& job = e->jobs[j % e->job_slots];
    for (int32_t i = 0; i < job.blocks; i++) {
        const unsigned char* packet = job.packet[i];
        int32_t bytes = job.packet_bytes[i];
        int64_t index = e->paged_blocks - 1;
        if (index >= 0 && index < static_cast<int64_t>(e->padded_sizes.size()) &&
            e->padded_sizes[static_cast<size_t>(index)] > bytes) {
            e->packet.assign(packet, packet + bytes);
            e->packet.resize(static_cast<size_t>(e->padded_sizes[static_cast<size_t>(index)]), 0);
            packet = e->packet.data();
            bytes = e->padded_sizes[static_cast<size_t>(index)];
        }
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
    e->paged = j + 1;
}

// Queues the first count planned blocks as the next job, with a copy of
// the frames they reach (zeros past the end of the stream).
void queue_job(ogg_encoder* e, int32_t count)
{
    ogg_job& job = e->jobs[e->posted % e->job_slots];
    job.blocks = count;
    job.ends_stream = e->last_planned && static_cast<size_t>(count) == e->blocks.size();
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
    std::memcpy(job.pcm, e->pcm.data() + 2 * (job.first_frame - e->base), copied * sizeof(int16_t));
    std::fill(job.pcm + copied, job.pcm + 2 * (end - job.first_frame), int16_t{0});
    int64_t j = pool_post(e->pool);
    assert(j == e->posted);
    e->posted = j + 1;
    e->queued_blocks += count;
    e->blocks.erase(e->blocks.begin(), e->blocks.begin() + count);
}

// Queues the planned blocks whose successors are planned too (all of them
// once the last is planned), a job's worth at a time or the rest at the
// end, paging the oldest job first when the ring is full; then pages the
// jobs that have ended, in order.
void queue_ready(ogg_encoder* e, std::vector<unsigned char>* out)
{
    for (;;) {
        size_t ready = e->last_planned ? e->blocks.size() : (e->blocks.empty() ? 0 : e->blocks.size() - 1);
        if (ready == 0 || (ready < ogg_blocks_per_job && !e->last_planned))
            break;
        if (e->posted - e->paged == e->job_slots)
            page_job(e, e->paged, out);
        queue_job(e, ready < ogg_blocks_per_job ? static_cast<int32_t>(ready) : ogg_blocks_per_job);
    }
    while (e->paged < e->posted && pool_ended(e->pool, e->paged))
        page_job(e, e->paged, out);
    drop_consumed(e);
}

void append_frames(ogg_encoder* e, const unsigned char* pcm, int64_t frames)
{
    size_t at = e->pcm.size();
    e->pcm.resize(at + 2 * static_cast<size_t>(frames));
    for (int64_t i = 0; i < 2 * frames; i++)
        e->pcm[at + static_cast<size_t>(i)] =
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

bool ogg_encode_start(ogg_encoder* e, int32_t quality, uint32_t serial, job_pool* pool, const char* vendor,
                      const char* const* comments, int32_t comment_count, std::vector<unsigned char>* out)
{
    assert(quality >= ogg_min_quality && quality <= ogg_max_quality);
    assert(pool->threads >= 1 && pool->threads <= ogg_max_threads);
    e->pool = pool;
    e->threads = pool->threads;
    e->job_slots = e->threads * ogg_jobs_per_thread;
    e->posted = e->paged = 0;
    e->space = new (std::nothrow) ogg_thread_space[static_cast<size_t>(e->threads)];
    e->jobs = new (std::nothrow) ogg_job[static_cast<size_t>(e->job_slots)];
    if (e->space == nullptr || e->jobs == nullptr) {
        ogg_encode_free(e);
        return false;
    }
    for (int32_t t = 0; t < e->threads; t++)
        block_workspace_make(&e->space[t].block);
    e->settings = block_settings_for(quality);
    ogg_pager_begin(&e->pager, serial);
    // The first block's first half lies before frame 0: silence, and one
    // frame more for the first segment's first difference.
    e->base = -vorbis_long_block / 2 - 1;
    e->pcm.assign(static_cast<size_t>(-2 * e->base), 0);
    e->frames_in = 0;
    e->finished = false;
    e->segment_energy.clear();
    e->segment_transient.clear();
    e->segment_first = 0;
    e->segments_done = 0;
    e->blocks.clear();
    e->queued_blocks = 0;
    e->paged_blocks = 0;
    e->last_planned = false;
    e->packet.clear();
    e->short_blocks = 0;
    e->all_short = false;
    e->padded_sizes.clear();

    // The identification header alone on the first page; the comment and
    // setup headers from the second on; audio from a fresh page.
    std::vector<unsigned char> id = vorbis_identification(nominal_bitrate_for(quality));
    ogg_pager_packet(&e->pager, id.data(), static_cast<int64_t>(id.size()), 0, false, out);
    ogg_pager_flush(&e->pager, out);
    std::vector<unsigned char> comment = vorbis_comment_header(vendor, comments, comment_count);
    ogg_pager_packet(&e->pager, comment.data(), static_cast<int64_t>(comment.size()), 0, false, out);
    std::vector<unsigned char> setup = vorbis_setup(e->settings.residue);
    ogg_pager_packet(&e->pager, setup.data(), static_cast<int64_t>(setup.size()), 0, false, out);
    if (!ogg_pager_empty(&e->pager))
        ogg_pager_flush(&e->pager, out);
    return true;
}

void ogg_encode_frames(ogg_encoder* e, const unsigned char* pcm, int64_t frames, std::vector<unsigned char>* out)
{
    constexpr int64_t chunk = 16384;
    for (int64_t done = 0; done < frames; done += chunk) {
        int64_t n = frames - done < chunk ? frames - done : chunk;
        append_frames(e, pcm + 4 * done, n);
        add_segments(e);
        plan(e);
        queue_ready(e, out);
    }
}

void ogg_encode_finish(ogg_encoder* e, std::vector<unsigned char>* out)
{
    e->finished = true;
    plan(e);
    queue_ready(e, out);
    while (e->paged < e->posted)
        page_job(e, e->paged, out);
}

void ogg_encode_free(ogg_encoder* e)
{
    // A stream given up mid-way may still have jobs running on its slots.
    for (int64_t j = e->paged; j < e->posted; j++)
        pool_wait(e->pool, j);
    e->paged = e->posted;
    delete[] e->space;
    delete[] e->jobs;
    e->space = nullptr;
    e->jobs = nullptr;
}
