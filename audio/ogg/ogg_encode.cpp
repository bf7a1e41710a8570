// The stream: block sizes planned from the transients ahead, blocks encoded
// once their neighbours' sizes are known, packets paged with granule
// positions counting the frames a decoder returns.
#include "audio/ogg/ogg_encode.h"

#include <cassert>
#include <new>

#include "audio/ogg/transient.h"
#include "audio/ogg/vorbis_headers.h"

namespace {

constexpr int32_t segment_frames = 128;
// How far past a block's centre the planner looks for transients.
constexpr int32_t plan_reach = vorbis_long_block / 4 + vorbis_long_block / 2 + 640;
constexpr int32_t transient_history = 8;

void add_segments(ogg_encoder* e)
{
    // Whole segments of given frames, each from its bands' energies.
    while ((e->segments_done + 1) * segment_frames <= e->frames_in) {
        int64_t from = e->segments_done * segment_frames;
        double bands[transient_bands];
        transient_energies(e->pcm[0].data() + (from - e->base), e->pcm[1].data() + (from - e->base), segment_frames,
                           bands);
        int64_t s = e->segments_done;
        double mean[transient_bands] = {};
        int32_t counted = 0;
        for (int64_t k = s >= transient_history ? s - transient_history : 0; k < s; k++) {
            for (int32_t b = 0; b < transient_bands; b++)
                mean[b] += e->segment_energy[static_cast<size_t>((k - e->segment_first) * transient_bands + b)];
            counted++;
        }
        for (int32_t b = 0; b < transient_bands; b++)
            mean[b] = counted > 0 ? mean[b] / counted : 0.0;
        bool transient = transient_starts(bands, mean);
        for (int32_t b = 0; b < transient_bands; b++)
            e->segment_energy.push_back(bands[b]);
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

// Plans blocks while the frames they need to be judged are in.
void plan(ogg_encoder* e)
{
    while (!e->last_planned) {
        int64_t centre;
        int32_t current;
        if (e->blocks.empty() && e->encoded == 0) {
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
        e->blocks.push_back(b);
        // At least two packets, so that some frames are returned at all.
        if (e->finished && b.centre >= e->frames_in && e->encoded + static_cast<int64_t>(e->blocks.size()) >= 2)
            e->last_planned = true;
    }
}

void drop_consumed(ogg_encoder* e)
{
    if (e->blocks.empty())
        return;
    // The planner looks from the last planned centre on, and a new
    // segment at the ones just before it.
    int64_t keep_segment = e->blocks.back().centre / segment_frames - transient_history - 1;
    int64_t drop_segments = keep_segment - e->segment_first;
    if (drop_segments >= 4096) {
        e->segment_energy.erase(e->segment_energy.begin(),
                                e->segment_energy.begin() + drop_segments * transient_bands);
        e->segment_transient.erase(e->segment_transient.begin(), e->segment_transient.begin() + drop_segments);
        e->segment_first += drop_segments;
    }
    int64_t keep_from = e->blocks.front().centre - vorbis_long_block / 2 - 1;
    int64_t drop = keep_from - e->base;
    if (drop < 65536)
        return;
    for (int32_t ch = 0; ch < 2; ch++)
        e->pcm[ch].erase(e->pcm[ch].begin(), e->pcm[ch].begin() + drop);
    e->base += drop;
}

// Pages the batch's packets.
void page_batch(ogg_encoder* e, std::vector<unsigned char>* out)
{
    for (int32_t i = 0; i < e->batch_count; i++) {
        const planned_block& b = e->blocks[static_cast<size_t>(i)];
        const unsigned char* packet = e->slots.data() + static_cast<size_t>(i) * vorbis_max_packet_bytes;
        int32_t bytes = e->slot_sizes[static_cast<size_t>(i)];
        int64_t index = e->encoded + i - 1;
        if (index >= 0 && index < static_cast<int64_t>(e->padded_sizes.size()) &&
            e->padded_sizes[static_cast<size_t>(index)] > bytes) {
            e->packet.assign(packet, packet + bytes);
            e->packet.resize(static_cast<size_t>(e->padded_sizes[static_cast<size_t>(index)]), 0);
            packet = e->packet.data();
            bytes = e->padded_sizes[static_cast<size_t>(index)];
        }
        bool last = e->last_planned && static_cast<size_t>(i) + 1 == e->blocks.size();
        // Granule positions count the frames returned: the first packet
        // returns none, each later one up to its centre, the last up to the end.
        int64_t granule = last ? e->frames_in : b.centre;
        // The last packet has a page of its own, so that a decoder trims
        // the end from it.
        if (last && !ogg_pager_empty(&e->pager))
            ogg_pager_flush(&e->pager, out);
        ogg_pager_packet(&e->pager, packet, bytes, granule, last, out);
    }
}

// Encodes the planned blocks whose successors are planned too (all of them
// once the last is planned), a batch at a time once a whole batch is
// ready or the stream ends, and pages their packets.
void encode_ready(ogg_encoder* e, std::vector<unsigned char>* out)
{
    for (;;) {
        size_t ready = e->last_planned ? e->blocks.size() : (e->blocks.empty() ? 0 : e->blocks.size() - 1);
        size_t capacity = static_cast<size_t>(e->threads) * ogg_blocks_per_thread;
        if (ready == 0 || (ready < capacity && !e->last_planned))
            return;
        size_t count = ready < capacity ? ready : capacity;
        // Every frame a block reaches must be in, zeros past the end.
        const planned_block& reach = e->blocks[count - 1];
        int64_t need = reach.centre + reach.size / 2;
        for (int32_t ch = 0; ch < 2; ch++)
            if (static_cast<int64_t>(e->pcm[ch].size()) < need - e->base)
                e->pcm[ch].resize(static_cast<size_t>(need - e->base), 0.0);
        e->batch_count = static_cast<int32_t>(count);
        e->batch_previous_size = e->previous_size;
        if (e->pool != nullptr) {
            pool_start(e->pool, ogg_batch_jobs(e));
            pool_finish(e->pool);
        } else {
            for (int32_t job = 0; job < ogg_batch_jobs(e); job++)
                ogg_encode_job(e, job, 0);
        }
        page_batch(e, out);
        e->previous_size = e->blocks[count - 1].size;
        e->encoded += static_cast<int64_t>(count);
        e->blocks.erase(e->blocks.begin(), e->blocks.begin() + static_cast<std::ptrdiff_t>(count));
        e->batch_count = 0;
        drop_consumed(e);
    }
}

void append_frames(ogg_encoder* e, const unsigned char* pcm, int64_t frames)
{
    for (int32_t ch = 0; ch < 2; ch++) {
        std::vector<double>& v = e->pcm[ch];
        size_t at = v.size();
        v.resize(at + static_cast<size_t>(frames));
        const unsigned char* p = pcm + 2 * ch;
        for (int64_t i = 0; i < frames; i++) {
            int32_t s = static_cast<int16_t>(static_cast<uint16_t>(p[4 * i] | (p[4 * i + 1] << 8)));
            v[at + static_cast<size_t>(i)] = static_cast<double>(s) * (1.0 / 32768.0);
        }
    }
    e->frames_in += frames;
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
    block_workspace* w = e->workspaces[static_cast<size_t>(thread)];
    for (int32_t i = from; i < to; i++) {
        const planned_block& b = e->blocks[static_cast<size_t>(i)];
        int32_t previous = i > 0 ? e->blocks[static_cast<size_t>(i - 1)].size : e->batch_previous_size;
        bool next_long = static_cast<size_t>(i) + 1 < e->blocks.size()
                             ? e->blocks[static_cast<size_t>(i) + 1].size == vorbis_long_block
                             : true;
        int64_t start = b.centre - b.size / 2 - e->base;
        e->slot_sizes[static_cast<size_t>(i)] =
            encode_block(w, &e->settings, e->pcm[0].data() + start, e->pcm[1].data() + start, b.size,
                         previous == vorbis_long_block, next_long,
                         e->slots.data() + static_cast<size_t>(i) * vorbis_max_packet_bytes);
    }
}

bool ogg_encode_start(ogg_encoder* e, int32_t quality, uint32_t serial, int32_t threads, job_pool* pool,
                      const char* vendor, const char* const* comments, int32_t comment_count,
                      std::vector<unsigned char>* out)
{
    assert(quality >= ogg_min_quality && quality <= ogg_max_quality);
    assert(threads >= 1 && threads <= ogg_max_threads);
    e->threads = threads;
    e->pool = pool;
    e->workspaces.assign(static_cast<size_t>(threads), nullptr);
    for (int32_t j = 0; j < threads; j++) {
        e->workspaces[static_cast<size_t>(j)] = new (std::nothrow) block_workspace;
        if (e->workspaces[static_cast<size_t>(j)] == nullptr) {
            ogg_encode_free(e);
            return false;
        }
        block_workspace_make(e->workspaces[static_cast<size_t>(j)]);
    }
    e->slots.assign(static_cast<size_t>(threads) * ogg_blocks_per_thread * vorbis_max_packet_bytes, 0);
    e->slot_sizes.assign(static_cast<size_t>(threads) * ogg_blocks_per_thread, 0);
    e->batch_count = 0;
    e->settings = block_settings_for(quality);
    ogg_pager_begin(&e->pager, serial);
    // The first block's first half lies before frame 0: silence.
    e->base = -vorbis_long_block / 2 - 1;
    for (int32_t ch = 0; ch < 2; ch++)
        e->pcm[ch].assign(static_cast<size_t>(-e->base), 0.0);
    e->frames_in = 0;
    e->finished = false;
    e->segment_energy.clear();
    e->segment_transient.clear();
    e->segment_first = 0;
    e->segments_done = 0;
    e->blocks.clear();
    e->encoded = 0;
    e->previous_size = vorbis_long_block;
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
        encode_ready(e, out);
    }
}

void ogg_encode_finish(ogg_encoder* e, std::vector<unsigned char>* out)
{
    e->finished = true;
    plan(e);
    encode_ready(e, out);
}

void ogg_encode_free(ogg_encoder* e)
{
    for (block_workspace*& w : e->workspaces) {
        delete w;
        w = nullptr;
    }
    e->workspaces.clear();
}
