// The measuring pass: one job per track on the pool, the longest streams
// first so that the last to end is a short one. Each thread measures into
// a histogram and a one-second buffer of its own, all made in one piece
// before the threads start and freed before the first file is written, so
// that the encoders' memory is not added to. The album's histogram is the
// sum of the tracks', whose integer sums come out the same in any order.
#include "audio/replaygain.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <new>
#include <vector>

#include "audio/loudness.h"
#include "audio/pcm.h"
#include "audio/pool.h"
#include "audio/threads.h"

namespace {

struct measure_space {
    loudness_histogram histogram;
    unsigned char buffer[bytes_per_second];
};

// What the jobs share.
struct measuring_pass {
    io_handle archive;
    const edition_catalogue* cat;
    const run_settings* s;
    track_loudness* tracks;
    render_result* results;
    int32_t* order;  // job j measures track order[j], 0-based
    measure_space* space;
    std::mutex album_lock;
    loudness_histogram album;
};

measuring_pass pass;
job_pool pool;
// Where not even one thread's piece can be had.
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
    std::lock_guard<std::mutex> hold(pass.album_lock);
    loudness_merge(&pass.album, w.histogram);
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
    std::vector<int32_t> order(static_cast<size_t>(n));
    std::vector<render_result> results(static_cast<size_t>(n));
    std::vector<int64_t> sizes(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; k++) {
        order[k] = k;
        piece_plan p = measured_plan(cat.entries[k], s);
        sizes[k] = wav_data_size(p.e, p.s);
    }
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return sizes[a] > sizes[b]; });

    int32_t want = usable_cpu_count();
    want = std::min(want, std::min(pool_max_threads, n));
    measure_space* space = new (std::nothrow) measure_space[want];
    if (space == nullptr) {
        want = 1;
        space = &single_space;
    }
    pass.archive = archive;
    pass.cat = &cat;
    pass.s = &s;
    pass.tracks = tracks;
    pass.results = results.data();
    pass.order = order.data();
    pass.space = space;
    pass.album = {};
    pool_begin(&pool, want, measure_job, nullptr, nullptr);
    pool_start(&pool, n);
    pool_finish(&pool);
    pool_end(&pool);
    if (space != &single_space)
        delete[] space;

    album->energy = loudness_gated_energy(pass.album);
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
