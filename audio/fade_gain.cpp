// The fade curves, in plain IEEE double arithmetic whose order is fixed, so
// that every build computes the same gains.
#include "audio/fade_gain.h"

#include <cmath>

double fade_gain(int32_t pattern, int32_t j, int32_t length)
{
    double x = static_cast<double>(j) / static_cast<double>(length);
    switch (pattern) {
    case 0:  // exponential, down to just above -60 dB
        return std::pow(0.001, x);
    case 1:  // linear
        return 1.0 - x;
    case 2:  // mean of the two
        return (std::pow(0.001, x) + (1.0 - x)) / 2.0;
    default: {
        // Raised cosine. The constant is pi to ten places, as the curve has
        // always used: product first, then the division, so results match.
        double y = (static_cast<double>(j) * 3.1415926535) / static_cast<double>(length);
        return (std::cos(y) + 1.0) / 2.0;
    }
    }
}
