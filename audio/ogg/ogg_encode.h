// Ogg Vorbis encoding of one stream of 16-bit stereo frames at 44100 Hz:
// the headers, then blocks whose sizes follow the transients, each block's
// packet, the pages. The first frame given is the first a decoder returns,
// and the last page's granule position is the number of frames given.
#pragma once

#include <cstdint>

#include "audio/ogg/ogg_page.h"
#include "audio/ogg/packet.h"
#include "audio/pool.h"

// Qualities in hundredths: oggenc's 0 to 10.
constexpr int32_t ogg_min_quality = 0;
constexpr int32_t ogg_max_quality = 10 * quality_hundredths;
constexpr int32_t ogg_max_threads = pool_max_threads;
// Frames taken at a time, each step followed by the planning and encoding it allows.
constexpr int32_t ogg_step_frames = 16384;
// Blocks per job: few, so that a processor held up by other work holds up
// little of the stream, enough that the one thread that plans and pages
// keeps up with all the others.
constexpr int32_t ogg_blocks_per_job = 8;
// Jobs in flight per thread: enough that a thread held up leaves the others
// blocks to take meanwhile.
constexpr int32_t ogg_jobs_per_thread = 4;
static_assert(ogg_max_threads * ogg_jobs_per_thread < pool_window);
// The most frames a job's blocks reach: each block's centre lies at most
// half a long block after the one before, and a block reaches at most half
// a long block each side of its centre.
constexpr int32_t ogg_job_frames = (ogg_blocks_per_job - 1) * (vorbis_long_block / 2) + vorbis_long_block;

// A block as planned: its centre frame, its size, and its neighbours' sizes,
// which shape its window.
struct planned_block {
    int64_t centre;
    int32_t size;
    bool previous_long;
    bool next_long;
};

// One job of the ring: a few consecutive blocks, a copy of the frames they
// reach, and their packets once it has ended.
struct ogg_job {
    int32_t blocks;                       // 1 to ogg_blocks_per_job
    bool ends_stream;                     // its last block is the stream's
    planned_block block[ogg_blocks_per_job];
    int64_t first_frame;                  // the frame pcm[0] and pcm[1] hold
    int16_t pcm[2 * ogg_job_frames];      // left, right, left, ...: zeros outside the stream
    int32_t packet_bytes[ogg_blocks_per_job];
    unsigned char packet[ogg_blocks_per_job][vorbis_max_packet_bytes];
};

// One thread's space: the block's scratch, and its frames scaled to +-1.
struct ogg_thread_space {
    block_workspace block;
    double left[vorbis_long_block];
    double right[vorbis_long_block];
};

// A stream's whole state. Everything a block's packet depends on beyond its
// own frames (its size and its neighbours') is decided here, by the thread
// that gives the frames, before the block is queued; the jobs only encode,
// so the bytes are the same for any number of threads.
struct ogg_encoder {
    block_settings settings;
    ogg_pager pager;
    job_pool* pool;                       // runs the jobs, numbered from 0
    int32_t threads;                      // one space each; the pool has at most as many
    ogg_thread_space* space;
    int32_t job_slots;                    // ogg_jobs_per_thread per thread
    ogg_job* jobs;                        // job j in jobs[j % job_slots]
    int64_t posted;                       // jobs queued
    int64_t paged;                        // jobs whose packets are paged
    // Frames given, from frame `base` on (negative before the first frame:
    // the first block's silent half), interleaved as given.
    int16_t* pcm;
    int64_t pcm_capacity;                 // frames pcm has room for
    int64_t base;
    int64_t frames_in;                    // frames given so far
    bool finished;
    // The transient bands' energies of each 128-frame segment from frame 0
    // (transient_bands a segment), and whether a transient starts in it,
    // kept from segment segment_first on.
    double* segment_energy;
    uint8_t* segment_transient;
    int64_t segment_capacity;
    int64_t segment_first;
    int64_t segments_done;
    planned_block* blocks;                // planned, not yet queued
    int64_t block_capacity;
    int64_t block_count;
    int64_t queued_blocks;                // blocks queued so far
    int64_t paged_blocks;                 // packets paged so far
    bool last_planned;                    // the block reaching the last frame is planned
    bool all_short;                       // a stream too short for long blocks
    int32_t job_packets_paged;            // of the oldest job not yet paged
    int64_t short_blocks;                 // how many short blocks were chosen, for tests
    // For tests of the pages: sizes the second and later audio packets are
    // padded to with zero bytes, which decoders pass over, through room for
    // the largest of them.
    const int32_t* padded_sizes;
    int64_t padded_count;
    unsigned char* padding;
};

// The room out needs for a packet's pages, and the most that
// ogg_encode_start writes there.
constexpr int64_t ogg_packet_room = ogg_pages_bound(vorbis_max_packet_bytes);
constexpr int64_t ogg_headers_room = 3 * ogg_packet_room;

// Starts a stream with the quality (in hundredths) and serial number, its
// storage sized for `threads` threads, its blocks queued as jobs on pool,
// whose run calls ogg_encode_job with this encoder, which has at most that
// many threads and no job in flight, and which is begun before the first
// frames come; the header pages, with the comments, go to out, which has
// ogg_headers_room left. False when memory runs out, or when the comment
// header would take more than vorbis_max_packet_bytes; the encoder then
// holds nothing.
bool ogg_encode_start(ogg_encoder* e, int32_t quality, uint32_t serial, int32_t threads, job_pool* pool,
                      const char* vendor, const char* const* comments, int32_t comment_count, ogg_bytes* out);

// Adds frames (4 bytes each: left then right, 16-bit little-endian) and
// writes the pages completed to out. Returns how many it took: all, or
// fewer when out has no room left for the next packet's pages (a packet's
// ogg_pages_bound); the caller then empties out and gives the rest again.
int64_t ogg_encode_frames(ogg_encoder* e, const unsigned char* pcm, int64_t frames, ogg_bytes* out);

// Encodes what is left and writes the last page; false when out has no
// room left for the next packet's pages, when the caller empties it and
// calls again.
bool ogg_encode_finish(ogg_encoder* e, ogg_bytes* out);

// Lets the jobs in flight end, and frees what the stream took.
void ogg_encode_free(ogg_encoder* e);

// Job number `job`, run by the pool's thread number `thread`: encodes its
// blocks into their packets with that thread's space.
void ogg_encode_job(ogg_encoder* e, int64_t job, int32_t thread);
