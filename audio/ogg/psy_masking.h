// The masking model that shapes the floor to what is heard: from a block's
// spectrum, how much noise each bin may carry unheard (the masking of its
// neighbours, spread on the Bark scale, and the threshold of hearing at the
// bin's own frequency), and from that each floor point's target level.
#pragma once

#include <cstdint>

#include "audio/ogg/floor1.h"

// Qualities are given in hundredths: 0 to 1000 for oggenc's 0 to 10.
constexpr int32_t quality_hundredths = 100;

// Frequencies, in Bark, at which the per-region offsets are given; between
// them an offset is interpolated, beyond the last it holds.
constexpr int32_t psy_regions = 7;
constexpr double psy_region_bark[psy_regions] = {0.0, 4.0, 8.0, 12.0, 16.0, 20.0, 24.0};

// What shapes one block size's floor at one quality.
struct psy_target {
    double offset_db;                 // the floor above the masked level everywhere: the size's main knob
    double region_db[psy_regions];    // and by frequency region
    double ath_depth_db;              // the threshold of hearing's least value, this far below the block's loudest bin
    double tone_db;                   // how much less a tone masks than a noise of its energy
    double slope_up_db;               // the masking's fall per Bark towards higher frequencies
    double slope_down_db;             // and towards lower ones
    int32_t cutoff_bin;               // floor points from here on take their prediction
    double rounding;                  // a residue's fraction from which it rounds up (0.5: to the nearest)
};

// The model's settings for a quality (in hundredths, 0 to 1000) and block
// size (0 short, 1 long), without the cutoff, which the quality's
// bandwidth sets.
psy_target psy_target_for(int32_t quality, int32_t block);

// The target level of each floor point of configuration c (half bins) for a
// block whose bins have the energies energy[0..half).
void psy_floor_targets(const floor1_config* c, const psy_target* t, const double* energy, int32_t* levels);

// 10 log10(e), by exact IEEE arithmetic alone, so that it gives the same
// bits on every system (about -3000 for 0).
double psy_db(double e);
