// Small numeric helpers of the encoder's analysis and coding.
#pragma once

#include <bit>
#include <cstdint>

// The bits of v up to its highest set one; 0 for 0.
inline int32_t bit_length(uint64_t v)
{
    return static_cast<int32_t>(std::bit_width(v));
}

// log2 of x > 0 to about 1e-5.
double log2_of(double x);

// cos(x) for 0 <= x <= pi.
double cosine(double x);
