// The measuring pass: one job per track on the pool, the longest streams
// first so that the last to end is a short one. Each thread measures into
// a histogram and a one-second buffer of its own, in pages taken from the
// system before the threads start and given back before the first file is
// written, so that the encoders' peak memory is not added to. (From the
// C library's heap it was: glibc's malloc serves so large a block with a
// mapping of its own and, once it is freed, raises the size it maps from,
// so that the encoder's later buffers came from the heap and stayed
// resident, 4.5 MB more for an Ogg Vorbis rip.) The album's histogram is
// the sum of the tracks', whose integer sums come out the same in any order.
#include "audio/replaygain.h"

#include <algorithm>
#include <cstdio>
#include <cassert>
#include <new>

#include "audio/loudness.h"
#include "audio/pages.h"
#include "audio/pcm.h"
#include "audio/pool.h"
#include "audio/threads.h"

namespace {

struct measure_space {
    loudness_histogram histogram;
    unsigned char buffer[bytes_per_second];
};

// The pass's pages: the album's histogram, then a space per thread.
size_t pages_for(int32_t threads)
{
    return sizeof(loudness_histogram) + static_cast<size_t>(threads) * sizeof(measure_space);
}

// What the jobs share.
struct measuring_pass {
    io_handle archive;
    const edition_catalogue* cat;
    const run_settings* s;
    track_loudness* tracks;
    render_result* results;
    int32_t* order;  // job j measures track order[j], 0-based
    void* pages;               // nullptr: the statics below
    loudness_histogram* album;
    measure_space* space;      // one per thread
    thread_lock album_lock;
};

measuring_pass pass;
job_pool pool;
// Where the system gives no pages: one thread, measuring here.
loudness_histogram single_album;
measure_space single_space;

void measure_job(void*, int64_t j, int32_t thread)
{
    int32_t k = pass.order[j];
    const track_entry& e = pass.cat->entries[k];
    measure_space& w = pass.space[thread];
    piece_plan p = measured_plan(e, *pass.s);
    loudness_meter m;
    loudness_begin(&m, &w.histogram);
    track_loudness& t = pass.tracks[k];
    // With --split the intro's bytes are its file's, the rest the loop file's.
    int64_t cut = pass.s->split ? e.intro : INT64_MAX;
    pass.results[k] = measure_stream(pass.archive, p.e, p.s, w.buffer, &m, t.check, cut);
    t.energy = loudness_gated_energy(w.histogram);
    t.peak = m.peak;
    // Whole numbers, so the album's sums are the same in any order.
    thread_lock_take(&pass.album_lock);
    loudness_merge(pass.album, w.histogram);
    thread_lock_give(&pass.album_lock);
}

}  // namespace

piece_plan measured_plan(const track_entry& e, const run_settings& s)
{
    piece_plan p = {e, s};
    if (s.split) {
        p.s.repeat = 1;
        p.s.length = 0;
        p.s.fade = 0;
    }
    return p;
}

render_result measure_album(io_handle archive, const edition_catalogue& cat, const run_settings& s,
                            track_loudness* tracks, album_loudness* album)
{
    int32_t n = cat.track_count;
    assert(n <= catalogue_max_tracks);
    int32_t order[catalogue_max_tracks];
    render_result results[catalogue_max_tracks];
    int64_t sizes[catalogue_max_tracks];
    // The longest tracks first, ties in track order, so that no thread is
    // left with a long one at the end.
    for (int32_t k = 0; k < n; k++) {
        piece_plan p = measured_plan(cat.entries[k], s);
        sizes[k] = wav_data_size(p.e, p.s);
        int32_t at = k;
        for (; at > 0 && sizes[order[at - 1]] < sizes[k]; at--)
            order[at] = order[at - 1];
        order[at] = k;
    }

    int32_t want = usable_cpu_count();
    want = std::min(want, std::min(pool_max_threads, n));
    pass.pages = pages_take(pages_for(want));
    if (pass.pages != nullptr) {
        unsigned char* at = static_cast<unsigned char*>(pass.pages);
        pass.album = new (at) loudness_histogram;
        pass.space = new (at + sizeof(loudness_histogram)) measure_space[want];
    } else {
        want = 1;
        pass.album = &single_album;
        pass.space = &single_space;
    }
    *pass.album = {};
    pass.archive = archive;
    pass.cat = &cat;
    pass.s = &s;
    pass.tracks = tracks;
    pass.results = results;
    pass.order = order;
    thread_lock_begin(&pass.album_lock);
    pool_begin(&pool, want, measure_job, nullptr, nullptr);
    pool_start(&pool, n);
    pool_finish(&pool);
    pool_end(&pool);
    thread_lock_end(&pass.album_lock);

    album->energy = loudness_gated_energy(*pass.album);
    if (pass.pages != nullptr)
        pages_give_back(pass.pages, pages_for(want));
    album->peak = 0;
    for (int32_t k = 0; k < n; k++) {
        album->peak = std::max(album->peak, tracks[k].peak);
        if (results[k].status != render_ok)
            return results[k];
    }
    return {render_ok, 0, 0};
}

static void add_comment(replaygain_comments* c, const char* name, const char* value)
{
    std::snprintf(c->text[c->count], sizeof c->text[c->count], "%s=%s", name, value);
    c->list[c->count] = c->text[c->count];
    c->count++;
}

void replaygain_comments_of(const track_loudness& t, const album_loudness& a, replaygain_comments* c)
{
    char figure[24];
    c->count = 0;
    if (t.energy > 0.0) {
        replaygain_gain_text(t.energy, figure, sizeof figure);
        add_comment(c, "REPLAYGAIN_TRACK_GAIN", figure);
    }
    replaygain_peak_text(t.peak, figure, sizeof figure);
    add_comment(c, "REPLAYGAIN_TRACK_PEAK", figure);
    if (a.energy > 0.0) {
        replaygain_gain_text(a.energy, figure, sizeof figure);
        add_comment(c, "REPLAYGAIN_ALBUM_GAIN", figure);
    }
    replaygain_peak_text(a.peak, figure, sizeof figure);
    add_comment(c, "REPLAYGAIN_ALBUM_PEAK", figure);
}
