// How a residual is split into partitions and each one Rice coded.
#pragma once

#include <cstdint>

#include "audio/flac/workspace.h"

// How a coded residual is split and coded: 2^order partitions, each Rice
// coded with param[i], or stored raw in raw_bits[i] bits when that is >= 0.
struct residual_plan {
    int32_t order;
    bool wide_params;  // 5-bit Rice parameters instead of 4-bit ones
    int8_t param[flac_plan_partitions];
    int8_t raw_bits[flac_plan_partitions];
};

// The Rice parameter for `count` folded values summing to `sum`, at most
// max_param, and the bits it takes at most. A quick estimate.
int64_t rice_cost(uint64_t sum, int64_t count, int32_t max_param, int32_t* param);

// Bits of the whole residual res (n samples in the block, order warm-up) as
// the cheapest partitioning of order up to max_order codes it, with that
// plan; -1 for a residual that a raw partition could not hold.
int64_t plan_residual(flac_encoder* e, const int32_t* res, int32_t n, int32_t order, int32_t max_order,
                      residual_plan* plan);
