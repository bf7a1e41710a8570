// The transient detector's bands and its judgement.
#include "audio/ogg/transient.h"

namespace {

// A band starts a transient when its energy passes this many times its mean
// over the segments before, and this level (in squared full scale over a
// segment of both channels). The bass's energy swings with a low note's own
// period, so its ratio is set above that swing but far below an attack's.
constexpr double jump_ratio[transient_bands] = {30.0, 20.0};
constexpr double least_energy[transient_bands] = {1.0e-4, 2.0e-3};
constexpr int32_t average_frames = transient_lookback + 1;

}  // namespace

void transient_energies(const double* left, const double* right, int32_t frames, double* bands)
{
    double high = 0.0;
    double low = 0.0;
    for (int32_t ch = 0; ch < 2; ch++) {
        const double* x = ch == 0 ? left : right;
        for (int32_t i = 0; i < frames; i++) {
            double d = x[i] - x[i - 1];
            high += d * d;
        }
        // The bass: a moving average of 32 frames, whose first null is at
        // 1378 Hz; summed afresh each frame so that no rounding carries over.
        for (int32_t i = 0; i < frames; i++) {
            double s = 0.0;
            for (int32_t j = i - transient_lookback; j <= i; j++)
                s += x[j];
            double m = s * (1.0 / average_frames);
            low += m * m;
        }
    }
    bands[0] = high;
    bands[1] = low;
}

bool transient_starts(const double* bands, const double* mean_before)
{
    for (int32_t b = 0; b < transient_bands; b++)
        if (bands[b] > least_energy[b] && bands[b] > jump_ratio[b] * mean_before[b])
            return true;
    return false;
}
