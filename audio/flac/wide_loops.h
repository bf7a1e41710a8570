// Which versions of the encoder's inner loops run: the plain ones, or their
// AVX2 twins where the processor has AVX2. Both write the same bytes; the
// twins are only faster.
#pragma once

// Chooses once, before the encoder's threads start, from the processor's
// features: the twins where it has them, unless plain ones were asked for.
void flac_choose_loops();

// Makes every later choice the plain loops, for a tool that compares them.
void flac_force_plain_loops();

// What was chosen: the AVX2 twins, or the plain loops.
bool flac_wide_loops();
