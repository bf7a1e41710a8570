// The plan of a track's file: pieces, passes, sizes and the fade's reach.
#include "audio/track_plan.h"

#include <cassert>

#include "audio/pcm.h"
#include "audio/wav/header.h"
#include "audio/wav/smpl.h"

int32_t passes_of(const track_entry& e, const run_settings& s)
{
    assert(s.length >= 0);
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
    if (piece != whole_track) {
        // A piece is played once, as it is.
        p.s.repeat = 1;
        p.s.length = 0;
        p.s.fade = 0;
    }
    return p;
}

int32_t fade_bytes_of(const run_settings& s)
{
    return (s.fade < 0 ? -s.fade : s.fade) * bytes_per_second;
}

bool fade_reaches_first_loop(const track_entry& e, const run_settings& s)
{
    // The fade is the last |fade| seconds of the data; the first loop section
    // ends total bytes in.
    return s.fade != 0 && wav_data_size(e, s) - fade_bytes_of(s) < e.total;
}
