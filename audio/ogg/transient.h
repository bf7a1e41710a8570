// Attacks, judged by bands: a segment of frames starts a transient when the
// energy of one band jumps over that band's recent mean, so that a kick
// drum's attack counts even under busy hi-hats.
#pragma once

#include <cstdint>

constexpr int32_t transient_bands = 2;      // 0: the highs (first differences), 1: the bass (below about 700 Hz)
constexpr int32_t transient_lookback = 31;  // frames before a segment its bands are measured from

// The energy of each band in the frames x[0..frames) of both channels;
// x[-transient_lookback..0) must be readable.
void transient_energies(const double* left, const double* right, int32_t frames, double* bands);

// Whether a segment of those energies starts a transient after segments
// whose mean energies are mean_before (zeros when there were none).
bool transient_starts(const double* bands, const double* mean_before);
