// Writes a coded residual as its plan says: each partition's parameter or
// escape, then its values in Rice codes or raw.
#include "audio/flac/residual_writer.h"

#include <cassert>

#include "audio/byte_order.h"

// Gives the Rice loop's 64 pending bits back to w, with a full word written
// out first so that bits_put again has fewer than 32 pending.
static void hand_back(bit_writer* w, uint64_t acc, int32_t fill, unsigned char* out)
{
    w->bytes = out - w->out;
    w->acc = acc;
    w->fill = fill;
    if (fill >= 32)
        bits_put(w, 0, 0);  // adds no bit, writes the full word out
}

void flac_write_residual(bit_writer* w, const int32_t* res, int32_t block_size, int32_t predictor_order,
                         const residual_plan& plan)
{
    int32_t param_bits = plan.wide_params ? 5 : 4;
    uint32_t escape = plan.wide_params ? flac_rice5_escape : flac_rice4_escape;
    assert(plan.order >= 0 && plan.order <= flac_max_partition_order && (1 << plan.order) <= flac_plan_partitions);
    bits_put(w, plan.wide_params ? 1 : 0, 2);                  // 2: coding method
    bits_put(w, static_cast<uint32_t>(plan.order), 4);         // 4: partition order
    int32_t size = block_size >> plan.order;
    const int32_t* r = res;
    for (int32_t j = 0; j < (1 << plan.order); j++) {
        int32_t count = j == 0 ? size - predictor_order : size;
        if (plan.raw_bits[j] >= 0) {
            int32_t bits = plan.raw_bits[j];
            assert(bits <= flac_max_raw_bits);
            bits_put(w, escape, param_bits);
            bits_put(w, static_cast<uint32_t>(bits), 5);       // 5: bits of each raw sample
            if (bits > 0)
                for (int32_t i = 0; i < count; i++)
                    bits_put_signed(w, r[i], bits);
        } else {
            int32_t k = plan.param[j];
            assert(k >= 0 && k <= (plan.wide_params ? flac_max_rice5_param : flac_max_rice4_param));
            bits_put(w, static_cast<uint32_t>(k), param_bits);
            uint32_t low = (1u << k) - 1;
            // Codes go into 64 pending bits, written out 8 bytes at a
            // time: half as many stores, and a branch taken half as often,
            // as bits_put's 32.
            uint64_t acc = w->acc;
            int32_t fill = w->fill;
            unsigned char* out = w->out + w->bytes;
            for (int32_t i = 0; i < count; i++) {
                uint32_t u = (static_cast<uint32_t>(r[i]) << 1) ^ static_cast<uint32_t>(r[i] >> 31);
                uint32_t q = u >> k;
                // The quotient in unary: q zeros, then the one that ends it,
                // which comes with the remainder's k bits.
                if (q + k < 32) {
                    uint32_t v = (1u << k) | (u & low);
                    int32_t n = static_cast<int32_t>(q) + 1 + k;
                    if (fill + n < 64) {
                        acc = (acc << n) | v;
                        fill += n;
                    } else {
                        // fill >= 32 here, so room is 1 to 32.
                        int32_t room = 64 - fill;
                        assert(out + 8 <= w->out + w->capacity);
                        put_be(out, (acc << room) | (v >> (n - room)), 8);
                        out += 8;
                        acc = v;
                        fill = n - room;
                    }
                } else {
                    hand_back(w, acc, fill, out);
                    for (; q >= 32; q -= 32)
                        bits_put(w, 0, 32);
                    bits_put(w, 0, static_cast<int32_t>(q));
                    bits_put(w, 1, 1);
                    bits_put(w, u & low, k);
                    acc = w->acc;
                    fill = w->fill;
                    out = w->out + w->bytes;
                }
            }
            hand_back(w, acc, fill, out);
        }
        r += count;
    }
}
