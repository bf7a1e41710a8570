// One block as a FLAC frame: its stereo mode, its two subframes, and the
// header and checks around them.
#include "audio/flac/frame.h"

#include <cassert>
#include <initializer_list>

#include "audio/flac/bit_writer.h"
#include "audio/flac/crc.h"
#include "audio/flac/stereo.h"
#include "audio/flac/subframe.h"
#include "audio/flac/workspace.h"

namespace {

// The frame number in the header's variable-length form (up to 21 bits here).
void put_coded_number(bit_writer* w, uint32_t v)
{
    if (v < 0x80) {
        bits_put(w, v, 8);
    } else if (v < 0x800) {
        bits_put(w, 0xc0 | (v >> 6), 8);
        bits_put(w, 0x80 | (v & 0x3f), 8);
    } else if (v < 0x10000) {
        bits_put(w, 0xe0 | (v >> 12), 8);
        bits_put(w, 0x80 | ((v >> 6) & 0x3f), 8);
        bits_put(w, 0x80 | (v & 0x3f), 8);
    } else {
        bits_put(w, 0xf0 | (v >> 18), 8);
        bits_put(w, 0x80 | ((v >> 12) & 0x3f), 8);
        bits_put(w, 0x80 | ((v >> 6) & 0x3f), 8);
        bits_put(w, 0x80 | (v & 0x3f), 8);
    }
}

// Chooses the subframes of the estimated best mode and of a runner-up
// close to it, and keeps whichever pair is smaller in real bits.
int32_t choose_mode(flac_encoder* e, int32_t frames, subframe_choice choice[4])
{
    stereo_estimate est;
    estimate_channels(e, frames, &est);
    int32_t runner_up;
    int32_t mode = cheapest_mode(est, &runner_up);
    bool chosen[4] = {};
    for (int32_t m : {mode, runner_up}) {
        if (m < 0)
            continue;
        for (int32_t ch : {stereo_modes[m].first, stereo_modes[m].second}) {
            if (chosen[ch])
                continue;
            choose_subframe(e, ch, e->channel[ch], frames, flac_channel_bits(ch), est.order[ch], est.fixed_cost[ch],
                            &choice[ch]);
            chosen[ch] = true;
        }
    }
    if (runner_up >= 0 && choice[stereo_modes[runner_up].first].bits + choice[stereo_modes[runner_up].second].bits <
                              choice[stereo_modes[mode].first].bits + choice[stereo_modes[mode].second].bits)
        mode = runner_up;
    return mode;
}

// The frame header up to its CRC-8: sync code, block size, rate, channels,
// sample size and frame number. Returns the block size code.
uint32_t put_frame_header(bit_writer* w, int32_t frames, uint32_t channel_code, uint32_t frame_number)
{
    bits_put(w, 0xfff8, 16);  // 15 bits sync code, 1 bit fixed block size
    uint32_t size_code = frames == flac_block_frames ? 12 : frames <= 256 ? 6 : 7;
    bits_put(w, size_code, 4);                                   // 4: block size code
    bits_put(w, 9, 4);                                           // 4: 44.1 kHz
    bits_put(w, channel_code, 4);                                // 4: channel assignment
    bits_put(w, 4, 3);                                           // 3: 16 bits per sample
    bits_put(w, 0, 1);                                           // 1: reserved
    put_coded_number(w, frame_number);
    if (size_code == 6)
        bits_put(w, static_cast<uint32_t>(frames - 1), 8);       // 8: block size - 1
    else if (size_code == 7)
        bits_put(w, static_cast<uint32_t>(frames - 1), 16);      // 16: block size - 1
    return size_code;
}

// The most a frame header takes: 4 bytes, a 4-byte frame number, a 2-byte
// block size and the CRC-8; then two bytes of alignment and the CRC-16.
constexpr int64_t frame_overhead_bits = 8 * (4 + 4 + 2 + 1 + 2 + 2);

}  // namespace

int32_t flac_encode_frame(flac_encoder* e, const unsigned char* pcm, int32_t frames, uint32_t frame_number,
                          unsigned char* out)
{
    assert(frames >= 1 && frames <= flac_block_frames);
    split_channels(e, pcm, frames);
    subframe_choice choice[4];
    int32_t mode = choose_mode(e, frames, choice);
    const stereo_mode& m = stereo_modes[mode];
    // The subframes' sizes are exact, so the bound holds before a bit is written.
    assert(frame_overhead_bits + choice[m.first].bits + choice[m.second].bits <= int64_t{8} * flac_max_frame_bytes);

    bit_writer w;
    bits_begin(&w, out, flac_max_frame_bytes);
    put_frame_header(&w, frames, m.code, frame_number);
    bits_align(&w);
    bits_put(&w, flac_crc8(out, w.bytes), 8);                    // 8: header CRC
    for (int32_t ch : {m.first, m.second})
        write_subframe(&w, choice[ch], frames);
    bits_align(&w);
    bits_put(&w, flac_crc16(out, w.bytes), 16);                  // 16: frame CRC
    bits_align(&w);
    assert(w.bytes <= flac_max_frame_bytes);
    return static_cast<int32_t>(w.bytes);
}

