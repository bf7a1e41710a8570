// Ogg Vorbis encoding of one stream of 16-bit stereo frames at 44100 Hz:
// the headers, then blocks whose sizes follow the transients, each block's
// packet, the pages. The first frame given is the first a decoder returns,
// and the last page's granule position is the number of frames given.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/ogg/ogg_page.h"
#include "audio/ogg/packet.h"
#include "audio/pool.h"

constexpr int32_t ogg_min_quality = 0;
constexpr int32_t ogg_max_quality = 10;
constexpr int32_t ogg_blocks_per_thread = 32;  // a batch is this many blocks per thread
constexpr int32_t ogg_blocks_per_job = 8;      // small jobs, so that a busy processor holds up little
constexpr int32_t ogg_max_threads = pool_max_threads;

// A block whose size is chosen: its centre frame and size.
struct planned_block {
    int64_t centre;
    int32_t size;
};

struct ogg_encoder {
    block_settings settings;
    ogg_pager pager;
    int32_t threads;                         // that encode a batch, one workspace each
    job_pool* pool;                          // runs a batch's jobs; nullptr: this thread alone
    std::vector<block_workspace*> workspaces;
    // The batch being encoded: the first batch_count planned blocks, each
    // packet in a slot of vorbis_max_packet_bytes.
    int32_t batch_count;
    int32_t batch_previous_size;             // of the block before the batch
    std::vector<unsigned char> slots;
    std::vector<int32_t> slot_sizes;
    // Frames as doubles from frame `base` on (negative before the first
    // frame given: the first block's silent half).
    std::vector<double> pcm[2];
    int64_t base;
    int64_t frames_in;                 // frames given so far
    bool finished;
    // The transient bands' energies of each 128-frame segment from frame 0
    // (transient_bands a segment), and whether a transient starts in it,
    // kept from segment segment_first on.
    std::vector<double> segment_energy;
    std::vector<uint8_t> segment_transient;
    int64_t segment_first;
    int64_t segments_done;
    std::vector<planned_block> blocks;  // planned, not yet encoded
    int64_t encoded;                    // blocks written out
    int32_t previous_size;              // of the last block written
    bool last_planned;                  // the block reaching the last frame is planned
    bool all_short;                     // a stream too short for long blocks
    std::vector<unsigned char> packet;
    int64_t short_blocks;               // how many short blocks were chosen, for tests
    // For tests of the pages: sizes the second and later audio packets are
    // padded to with zero bytes, which decoders pass over.
    std::vector<int32_t> padded_sizes;
};

// Starts a stream with the quality (0 to 10), serial number and comments,
// whose blocks are encoded in batches of ogg_blocks_per_thread per thread,
// their jobs run on pool (threads of them, with numbers below `threads`)
// or, without one, on this thread; the header pages go to out. False when
// memory runs out.
bool ogg_encode_start(ogg_encoder* e, int32_t quality, uint32_t serial, int32_t threads, job_pool* pool,
                      const char* vendor, const char* const* comments, int32_t comment_count,
                      std::vector<unsigned char>* out);

// Adds frames (4 bytes each: left then right, 16-bit little-endian); the
// pages completed go to out.
void ogg_encode_frames(ogg_encoder* e, const unsigned char* pcm, int64_t frames, std::vector<unsigned char>* out);

// Encodes what is left and writes the last page.
void ogg_encode_finish(ogg_encoder* e, std::vector<unsigned char>* out);

void ogg_encode_free(ogg_encoder* e);

// The jobs of the batch being encoded, and one of them, run by thread
// number `thread`: each encodes its own blocks into their slots with that
// thread's workspace, so that they can run at once; the bytes do not depend
// on how many threads there are.
int32_t ogg_batch_jobs(const ogg_encoder* e);
void ogg_encode_job(ogg_encoder* e, int32_t job, int32_t thread);
