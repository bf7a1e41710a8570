// The stereo mode of a block by estimate: each channel's cost with its best
// fixed predictor, Rice coded in parts with a parameter each so that a loud
// passage does not set the cost of a quiet one, or stored verbatim when
// that is less (noise); then the cheapest pair.
#include "audio/flac/stereo.h"

#include "audio/flac/fixed.h"
#include "audio/flac/rice_partitions.h"

namespace {

// The stereo modes are estimated over this many parts of a block, and
// those within 1/close_margin of the best one are coded to compare.
constexpr int32_t stereo_parts = 16;
constexpr int64_t close_margin = 64;

int64_t mode_cost(const stereo_estimate& est, int32_t m)
{
    return est.cost[stereo_modes[m].first] + est.cost[stereo_modes[m].second];
}

}  // namespace

void split_channels(flac_encoder* e, const unsigned char* pcm, int32_t frames)
{
    auto& channel = e->channel;
    int32_t* left = channel[0];
    int32_t* right = channel[1];
    int32_t* mid = channel[2];
    int32_t* side = channel[3];
    for (int32_t i = 0; i < frames; i++) {
        const unsigned char* p = pcm + 4 * i;
        int32_t l = static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
        int32_t r = static_cast<int16_t>(static_cast<uint16_t>(p[2] | p[3] << 8));
        left[i] = l;
        right[i] = r;
        mid[i] = (l + r) >> 1;
        side[i] = l - r;
    }
}

void estimate_channels(const flac_encoder* e, int32_t frames, stereo_estimate* est)
{
    constexpr int32_t warm_up = max_fixed_order;
    // Part g holds the residuals [at[g], at[g + 1]), after the warm-up of
    // the highest fixed order.
    int32_t parts = frames >= warm_up + 64 * stereo_parts ? stereo_parts : 1;
    int32_t at[stereo_parts + 1];
    for (int32_t g = 0; g <= parts; g++)
        at[g] = warm_up + g * (frames - warm_up) / parts;
    for (int32_t c = 0; c < 4; c++) {
        uint64_t sums[max_fixed_order + 1] = {};
        uint64_t part[stereo_parts][max_fixed_order + 1];
        for (int32_t g = 0; g < parts; g++) {
            fixed_sums(e->channel[c] + at[g] - warm_up, at[g + 1] - at[g] + warm_up, part[g]);
            for (int32_t o = 0; o <= max_fixed_order; o++)
                sums[o] += part[g][o];
        }
        int32_t order = best_fixed_order(sums, frames);
        int32_t k;
        int64_t counted = frames > warm_up ? frames - warm_up : 1;
        int64_t verbatim = counted * flac_channel_bits(c);
        int64_t rice = 0;
        if (parts == 1)
            rice = rice_cost(2 * sums[order], counted, flac_max_rice5_param, &k);
        else  // with a parameter's 5 bits for each part
            for (int32_t g = 0; g < parts; g++)
                rice += 5 + rice_cost(2 * part[g][order], at[g + 1] - at[g], flac_max_rice5_param, &k);
        est->order[c] = order;
        est->cost[c] = rice < verbatim ? rice : verbatim;
        est->fixed_cost[c] = rice + order * flac_channel_bits(c);
    }
}

int32_t cheapest_mode(const stereo_estimate& est, int32_t* runner_up)
{
    int32_t mode = 0;
    for (int32_t m = 1; m < stereo_mode_count; m++)
        if (mode_cost(est, m) < mode_cost(est, mode))
            mode = m;
    int64_t best = mode_cost(est, mode);
    *runner_up = -1;
    for (int32_t m = 0; m < stereo_mode_count; m++) {
        if (m == mode)
            continue;
        int64_t c = mode_cost(est, m);
        if ((c - best) * close_margin <= best && (*runner_up < 0 || c < mode_cost(est, *runner_up)))
            *runner_up = m;
    }
    return mode;
}
