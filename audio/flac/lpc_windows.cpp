// The analysis windows: where each lies in a block, and its tapered ends.
#include "audio/flac/lpc_windows.h"

#include "audio/flac/numeric.h"

void window_points(int32_t n, int32_t at[5])
{
    at[0] = 0;
    at[1] = n / 3;
    at[2] = n / 2;
    at[3] = 2 * n / 3;
    at[4] = n;
}

// The analysis windows' tapers for a block of n: each rises over the same
// n / 12 samples as a raised cosine and falls as its mirror image, so that
// the ends of every window are alike and their sums can be shared.
void make_taper(flac_encoder* e, int32_t which, int32_t n)
{
    const double pi = 3.14159265358979323846;
    int32_t t = n / 12;
    for (int32_t i = 0; i < t; i++)
        e->taper[which][i] = 0.5 - 0.5 * cosine(pi * static_cast<double>(i) / static_cast<double>(t));
    double ends = 0.0;
    for (int32_t i = 0; i < t; i++)
        ends += e->taper[which][i] * e->taper[which][i];
    int32_t at[5];
    window_points(n, at);
    for (int32_t k = 0; k < window_count; k++) {
        double energy = 0.0;
        for (int32_t p = 0; p < windows[k].pieces; p++) {
            int32_t length = at[windows[k].span[p][1]] - at[windows[k].span[p][0]];
            energy += 2.0 * ends + static_cast<double>(length - 2 * t);
        }
        e->energy[which][k] = energy;
    }
    e->window_size[which] = n;
}
