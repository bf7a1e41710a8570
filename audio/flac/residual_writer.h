// The writing of a coded residual.
#pragma once

#include <cstdint>

#include "audio/flac/bit_writer.h"
#include "audio/flac/rice_partitions.h"

// Writes the coded residual of a block of block_size samples whose first
// predictor_order are warm-up samples: res holds the others.
void flac_write_residual(bit_writer* w, const int32_t* res, int32_t block_size, int32_t predictor_order,
                         const residual_plan& plan);
