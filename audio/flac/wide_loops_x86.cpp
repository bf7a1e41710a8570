// The choice of the encoder's inner loops on x86-64: the AVX2 twins where
// the processor and the system (which must save its wide registers) have them.
#include "audio/flac/wide_loops.h"

namespace {
bool plain_forced = false;
bool wide = false;
}  // namespace

void flac_choose_loops()
{
    // The check also asks whether the system saves the wide registers.
    wide = !plain_forced && __builtin_cpu_supports("avx2");
}

void flac_force_plain_loops()
{
    plain_forced = true;
    wide = false;
}

bool flac_wide_loops()
{
    return wide;
}
