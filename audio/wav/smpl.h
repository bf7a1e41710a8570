// The smpl chunk that marks a WAV file's loop.
#pragma once

#include <cstdint>

#include "catalogue/catalogue.h"

constexpr int32_t smpl_chunk_size = 68;       // id, size, nine fields and one loop of six

// Fills the 68-byte smpl chunk of track e: one forward loop over the first
// pass's loop section, played for ever.
void write_smpl_chunk(unsigned char* buf, const track_entry& e);
