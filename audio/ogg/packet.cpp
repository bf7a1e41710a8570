// The audio packet of one block, in the order the decoder reads it.
#include "audio/ogg/packet.h"

#include <cassert>

#include "audio/ogg/vorbis_bits.h"

namespace {

// Per integer quality 0 to 10: the highest frequency kept, and the
// nominal bitrate the identification header gives.
struct quality_row {
    int32_t cutoff_hz;
    int32_t nominal;
};
constexpr int32_t quality_row_count = 11;
constexpr quality_row quality_rows[quality_row_count] = {
    {14000, 64000},  {15000, 80000},  {15500, 96000},  {16000, 112000}, {16500, 128000}, {17500, 160000},
    {18500, 192000}, {19000, 224000}, {19500, 256000}, {20000, 320000}, {20500, 500000},
};

int32_t round_up(int32_t v, int32_t step)
{
    return (v + step - 1) / step * step;
}

// The value `part` hundredths of the way from `from` to `to`, rounded to
// the nearest integer (halves upwards), in integers so that every system
// gets the same.
int32_t between(int32_t from, int32_t to, int32_t part)
{
    int64_t n = int64_t{from} * (quality_hundredths - part) + int64_t{to} * part + quality_hundredths / 2;
    return static_cast<int32_t>(n >= 0 ? n / quality_hundredths : -((-n + quality_hundredths - 1) / quality_hundredths));
}

// A quality's row: the integer quality's own, or between two of them each
// field on the straight line from one to the next, by the hundredths.
quality_row row_for(int32_t quality)
{
    assert(quality >= 0 && quality <= quality_hundredths * (quality_row_count - 1));
    int32_t below = quality / quality_hundredths;
    int32_t part = quality % quality_hundredths;
    const quality_row& a = quality_rows[below];
    if (part == 0)
        return a;
    const quality_row& b = quality_rows[below + 1];
    return {between(a.cutoff_hz, b.cutoff_hz, part), between(a.nominal, b.nominal, part)};
}

}  // namespace

block_settings block_settings_for(int32_t quality)
{
    const quality_row q = row_for(quality);
    block_settings s{};
    for (int32_t b = 0; b < 2; b++) {
        int32_t half = b == 0 ? vorbis_short_block / 2 : vorbis_long_block / 2;
        // Short blocks code the whole band: an attack's top octave left out
        // rings over the silence before it.
        int32_t cutoff = b == 0 ? half : static_cast<int32_t>(int64_t{q.cutoff_hz} * half / 22050);
        s.target[b] = psy_target_for(quality, b);
        s.target[b].cutoff_bin = cutoff;
        s.residue[b].begin = 0;
        s.residue[b].partition_size = b == 0 ? 16 : 32;
        int32_t end = round_up(2 * cutoff, s.residue[b].partition_size);
        s.residue[b].end = end > 2 * half ? 2 * half : end;
    }
    s.zero_below = 0.6;
    return s;
}

int32_t nominal_bitrate_for(int32_t quality)
{
    return row_for(quality).nominal;
}

void block_workspace_make(block_workspace* w)
{
    w->entry_counts = nullptr;
}

int32_t encode_block(block_workspace* w, const block_settings* s, const double* left, const double* right,
                     int32_t n, bool previous_long, bool next_long, unsigned char* out)
{
    int32_t b = n == vorbis_long_block ? 1 : 0;
    int32_t half = n / 2;
    const floor1_config* fc = &floor1_configs()[b];
    vorbis_window(w->window, n, previous_long, next_long);
    floor1_fit fits[2];
    bool used[2];
    int32_t coded_bins = s->residue[b].end / 2;
    for (int32_t ch = 0; ch < 2; ch++) {
        const double* x = ch == 0 ? left : right;
        for (int32_t i = 0; i < n; i++)
            w->windowed[i] = x[i] * w->window[i];
        mdct_forward(mdct_tables_of(n), w->windowed, w->coefficients[ch], w->work);
        for (int32_t k = 0; k < half; k++)
            w->energy[k] = w->coefficients[ch][k] * w->coefficients[ch][k];
        int32_t levels[floor1_max_values];
        psy_floor_targets(fc, &s->target[b], w->energy, levels);
        floor1_fit_block(fc, levels, s->target[b].cutoff_bin, &fits[ch], w->curve[ch]);
        // Each residue: the coefficient over the floor, rounded, with a
        // wider step to zero.
        bool any = false;
        for (int32_t k = 0; k < half; k++) {
            int32_t q = 0;
            if (k < coded_bins) {
                double r = w->coefficients[ch][k] / w->curve[ch][k];
                double a = r < 0 ? -r : r;
                if (a >= s->zero_below) {
                    // Rounding down a little more often saves more bits
                    // than the noise it adds costs, but never to zero here.
                    double m = a + (1.0 - s->target[b].rounding);
                    m = m < 1.0 ? 1.0 : m;
                    q = m >= static_cast<double>(residue_max_channel_value) ? residue_max_channel_value
                                                                            : static_cast<int32_t>(m);
                    if (r < 0)
                        q = -q;
                }
            }
            w->quantized[ch][k] = q;
            any = any || q != 0;
        }
        // A channel of zero residue decodes as silence whatever its floor.
        used[ch] = any;
    }
    square_polar_couple(w->quantized[0], w->quantized[1], half);
    for (int32_t k = 0; k < half; k++) {
        w->interleaved[2 * k] = w->quantized[0][k];
        w->interleaved[2 * k + 1] = w->quantized[1][k];
    }

    vorbis_bits bits;
    vbits_begin(&bits, out);
    bits.counts = w->entry_counts;
    vbits_put(&bits, 0, 1);                                   // 1: an audio packet
    vbits_put(&bits, static_cast<uint32_t>(b), 1);            // 1 (ilog of modes - 1): mode, long for 1
    if (b == 1) {
        vbits_put(&bits, previous_long ? 1 : 0, 1);           // 1: previous window long
        vbits_put(&bits, next_long ? 1 : 0, 1);               // 1: next window long
    }
    for (int32_t ch = 0; ch < 2; ch++) {
        if (used[ch])
            floor1_write(&bits, fc, &fits[ch]);
        else
            vbits_put(&bits, 0, 1);                           // 1: floor unused, channel silent
    }
    if (used[0] || used[1])
        residue2_write(&bits, &s->residue[b], w->interleaved);
    int64_t bytes = vbits_finish(&bits);
    assert(bytes <= vorbis_max_packet_bytes);
    return static_cast<int32_t>(bytes);
}
