// The encoding of one block as a FLAC frame.
#pragma once

#include <cstdint>

#include "audio/flac/format.h"
#include "audio/flac/workspace.h"

// Encodes one block as frame number frame_number: frames interchannel
// samples (flac_block_frames, fewer only for the last block) of 16-bit
// little-endian left/right pairs, into out (at least flac_max_frame_bytes).
// Returns the frame's size. Touches only e.
int32_t flac_encode_frame(flac_encoder* e, const unsigned char* pcm, int32_t frames, uint32_t frame_number,
                          unsigned char* out);

