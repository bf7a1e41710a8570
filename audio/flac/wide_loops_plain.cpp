// The choice of the encoder's inner loops on a processor without AVX2 twins:
// always the plain ones.
#include "audio/flac/wide_loops.h"

void flac_choose_loops() {}

void flac_force_plain_loops() {}

bool flac_wide_loops()
{
    return false;
}
