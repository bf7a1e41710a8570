// A channel's subframe: constant, verbatim, fixed or linear predictor,
// whichever is smallest by its exact size, and its writing.
#include "audio/flac/subframe.h"

#include <cassert>

#include "audio/flac/fixed.h"
#include "audio/flac/lpc_analysis.h"
#include "audio/flac/lpc_residual.h"
#include "audio/flac/residual_writer.h"
#include "audio/flac/rice_partitions.h"

namespace {

void put_subframe_header(bit_writer* w, uint32_t type, int32_t wasted)
{
    bits_put(w, type << 1 | (wasted > 0 ? 1 : 0), 8);  // 1 zero bit, 6 bits type, 1 bit wasted flag
    if (wasted > 0)
        bits_put(w, 1, wasted);  // wasted - 1 zeros, then a one
}

// Fills in what every kind of subframe shares: the samples coded, and the
// low zero bits they all share, shifted out into e's copy. True when every
// sample is the first, a constant subframe.
bool shared_bits(flac_encoder* e, int32_t ch, const int32_t* x, int32_t n, int32_t bps, subframe_choice* choice)
{
    // The bits any sample sets, and those in which any differs from the
    // first: ORs alone, which go as fast as the samples can be read.
    uint32_t any = 0, differ = 0;
    uint32_t first = static_cast<uint32_t>(x[0]);
    for (int32_t i = 0; i < n; i++) {
        any |= static_cast<uint32_t>(x[i]);
        differ |= static_cast<uint32_t>(x[i]) ^ first;
    }
    choice->x = x;
    choice->wasted = 0;
    choice->bps = bps;
    if (differ == 0)
        return true;
    int32_t wasted = 0;
    while (((any >> wasted) & 1) == 0)
        wasted++;
    if (wasted > 0) {
        int32_t* shifted = e->shifted[ch];
        for (int32_t i = 0; i < n; i++)
            shifted[i] = x[i] >> wasted;
        choice->x = shifted;
        choice->wasted = wasted;
        choice->bps = bps - wasted;
    }
    return false;
}

// The linear predictor the analysis suggests, by its real size without the
// subframe's header: its residual in e's first one for ch; -1 when there is none.
int64_t lpc_candidate(flac_encoder* e, int32_t ch, const int32_t* x, int32_t n, int32_t bps, lpc_choice* lpc,
                      residual_plan* plan)
{
    if (n <= max_lpc_order * 2 || !cheapest_lpc(e, x, n, bps, lpc))
        return -1;
    int32_t* residual = e->residual[ch][0];
    flac_lpc_residual(x, n, lpc->coef, lpc->order, lpc->shift, residual);
    int64_t coded = plan_residual(e, residual, n, lpc->order, max_partition_order, plan);
    if (coded < 0)
        return -1;
    // 4 bits precision, 5 bits shift, then the warm-up and the coefficients.
    return lpc->order * (bps + lpc_precision) + 9 + coded;
}

// The fixed predictor of the given order by its real size without the
// subframe's header, its residual in e's second one for ch.
int64_t fixed_candidate(flac_encoder* e, int32_t ch, const int32_t* x, int32_t n, int32_t bps, int32_t order,
                        residual_plan* plan)
{
    int32_t* residual = e->residual[ch][1];
    fixed_residual_of(x, n, order, residual);
    // A fixed residual is at most 16 times a 17-bit sample: always in range.
    return order * bps + plan_residual(e, residual, n, order, max_partition_order, plan);
}

}  // namespace

void choose_subframe(flac_encoder* e, int32_t ch, const int32_t* x, int32_t n, int32_t bps, int32_t fixed_order,
                     int64_t fixed_estimate, subframe_choice* choice)
{
    if (shared_bits(e, ch, x, n, bps, choice)) {
        choice->kind = constant_subframe;
        choice->bits = 8 + bps;
        return;
    }
    x = choice->x;
    bps = choice->bps;
    // The 8-bit header, and the wasted bits' count in unary after it.
    int64_t header_bits = 8 + choice->wasted;
    int64_t verbatim_bits = static_cast<int64_t>(n) * bps;

    lpc_choice lpc = {};
    residual_plan lpc_plan = {};
    int64_t lpc_bits = lpc_candidate(e, ch, x, n, bps, &lpc, &lpc_plan);

    // The fixed predictor, by its real size unless its estimate (one Rice
    // parameter for the whole block, which partitions rarely beat by an
    // eighth) already loses to the linear one's real size.
    residual_plan fixed_plan;
    int64_t fixed_bits = -1;
    if (lpc_bits < 0 || choice->wasted > 0 || fixed_estimate - fixed_estimate / 8 <= lpc_bits)
        fixed_bits = fixed_candidate(e, ch, x, n, bps, fixed_order, &fixed_plan);

    if (lpc_bits >= 0 && (fixed_bits < 0 || lpc_bits < fixed_bits) && lpc_bits < verbatim_bits) {
        choice->kind = lpc_subframe;
        choice->order = lpc.order;
        choice->lpc = lpc;
        choice->residual = e->residual[ch][0];
        choice->plan = lpc_plan;
        choice->bits = header_bits + lpc_bits;
    } else if (fixed_bits >= 0 && fixed_bits < verbatim_bits) {
        choice->kind = fixed_subframe;
        choice->order = fixed_order;
        choice->residual = e->residual[ch][1];
        choice->plan = fixed_plan;
        choice->bits = header_bits + fixed_bits;
    } else {
        choice->kind = verbatim_subframe;
        choice->bits = header_bits + verbatim_bits;
    }
}

// Writes the chosen subframe of n samples.
void write_subframe(bit_writer* w, const subframe_choice& c, int32_t n)
{
    [[maybe_unused]] int64_t start = bits_count(w);
    switch (c.kind) {
    case constant_subframe:
        put_subframe_header(w, 0, 0);
        bits_put_signed(w, c.x[0], c.bps);
        break;
    case verbatim_subframe:
        put_subframe_header(w, 1, c.wasted);
        for (int32_t i = 0; i < n; i++)
            bits_put_signed(w, c.x[i], c.bps);
        break;
    case fixed_subframe:
        put_subframe_header(w, 0x08 | static_cast<uint32_t>(c.order), c.wasted);
        for (int32_t i = 0; i < c.order; i++)
            bits_put_signed(w, c.x[i], c.bps);
        flac_write_residual(w, c.residual, n, c.order, c.plan);
        break;
    case lpc_subframe:
        put_subframe_header(w, 0x20 | static_cast<uint32_t>(c.order - 1), c.wasted);
        for (int32_t i = 0; i < c.order; i++)
            bits_put_signed(w, c.x[i], c.bps);
        assert(c.lpc.shift >= flac_min_qlp_shift && c.lpc.shift <= flac_max_qlp_shift);
        bits_put(w, lpc_precision - 1, 4);                       // 4: coefficient precision - 1
        bits_put(w, static_cast<uint32_t>(c.lpc.shift), 5);      // 5: right shift
        for (int32_t j = 0; j < c.order; j++) {
            assert(c.lpc.coef[j] >= -(1 << (lpc_precision - 1)) && c.lpc.coef[j] < (1 << (lpc_precision - 1)));
            bits_put_signed(w, c.lpc.coef[j], lpc_precision);
        }
        flac_write_residual(w, c.residual, n, c.order, c.plan);
        break;
    }
    assert(bits_count(w) - start == c.bits);
}
