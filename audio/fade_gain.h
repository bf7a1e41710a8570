// The gain of each frame of a fade, for the four curves.
#pragma once

#include <cstdint>

// Gain of frame j of a fade L frames long (0 <= j < L), for curve 0 to 3.
double fade_gain(int32_t pattern, int32_t j, int32_t length);
