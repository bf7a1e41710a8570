// The codebooks' lengths and codewords, made by the compiler, and their
// description in the setup header.
#include "audio/ogg/codebooks.h"

#include "audio/ogg/book_weights.h"

#include <cassert>

namespace {

struct book_model {
    int32_t dimensions;
    int32_t values;    // per dimension; for a scalar book, its entries
    int32_t minimum;
    int32_t delta;
    bool lookup;
    const uint32_t* weights;
};

constexpr book_model models[book_count] = {
    {1, 128, 0, 1, false, book_weights_floor_y},
    {2, residue_classes, 0, 1, false, book_weights_class},
    {4, 3, -1, 1, true, book_weights_ones},
    {2, 5, -2, 1, true, book_weights_twos},
    {2, 9, -4, 1, true, book_weights_fours},
    {2, 17, -8, 1, true, book_weights_eights},
    {2, 15, -7 * 17, 17, true, book_weights_seventeens},
    {1, 31, -15 * 255, 255, true, book_weights_big},
};

constexpr bool make_lengths(const uint64_t* weights, int32_t n, uint8_t* lengths)
{
    assert(n >= 2 && n <= book_max_entries);
    uint64_t extra = 0;
    for (int32_t attempt = 0; attempt < 40; attempt++) {
        // Nodes: the n leaves, then each merge; parent[] links them.
        uint64_t weight[2 * book_max_entries];
        int32_t parent[2 * book_max_entries];
        bool merged[2 * book_max_entries];
        for (int32_t i = 0; i < n; i++) {
            weight[i] = weights[i] + extra;
            merged[i] = false;
        }
        int32_t nodes = n;
        for (int32_t step = 0; step < n - 1; step++) {
            // The two lightest unmerged nodes, the lower index first on ties.
            int32_t a = -1;
            int32_t b = -1;
            for (int32_t i = 0; i < nodes; i++) {
                if (merged[i])
                    continue;
                if (a < 0 || weight[i] < weight[a]) {
                    b = a;
                    a = i;
                } else if (b < 0 || weight[i] < weight[b]) {
                    b = i;
                }
            }
            weight[nodes] = weight[a] + weight[b];
            merged[nodes] = false;
            merged[a] = true;
            merged[b] = true;
            parent[a] = nodes;
            parent[b] = nodes;
            nodes++;
        }
        int32_t longest = 0;
        for (int32_t i = 0; i < n; i++) {
            int32_t depth = 0;
            for (int32_t k = i; k != nodes - 1; k = parent[k])
                depth++;
            lengths[i] = static_cast<uint8_t>(depth);
            longest = depth > longest ? depth : longest;
        }
        if (longest <= book_max_length)
            return true;
        // Too deep: flatten the weights and try again.
        uint64_t total = weight[nodes - 1];
        extra = extra * 2 + total / 4096 + 1;
    }
    return false;
}

constexpr bool make_codewords(const uint8_t* lengths, int32_t n, uint32_t* codes)
{
    // Each codeword of length L covers an aligned interval of 2^(32-L) in
    // the space of 32-bit strings; the lowest free one goes next.
    uint64_t start[book_max_entries];
    uint64_t end[book_max_entries];
    int32_t used = 0;
    for (int32_t e = 0; e < n; e++) {
        int32_t length = lengths[e];
        assert(length >= 1 && length <= 32);
        uint64_t size = uint64_t{1} << (32 - length);
        uint64_t at = 0;
        // Intervals are kept sorted by start; walk them.
        for (int32_t i = 0; i < used; i++) {
            if (at + size <= start[i])
                break;
            if (end[i] > at)
                at = (end[i] + size - 1) / size * size;
        }
        if (at + size > (uint64_t{1} << 32))
            return false;
        int32_t place = used;
        while (place > 0 && start[place - 1] > at) {
            start[place] = start[place - 1];
            end[place] = end[place - 1];
            place--;
        }
        start[place] = at;
        end[place] = at + size;
        used++;
        uint32_t word = static_cast<uint32_t>(at >> (32 - length));
        uint32_t reversed = 0;
        for (int32_t b = 0; b < length; b++)
            reversed |= ((word >> b) & 1u) << (length - 1 - b);
        codes[e] = reversed;
    }
    return true;
}

constexpr vorbis_book make_book(const book_model& m)
{
    vorbis_book b{};
    b.dimensions = m.dimensions;
    b.values = m.lookup ? m.values : 0;
    b.minimum = m.minimum;
    b.delta = m.delta;
    int32_t entries = 1;
    for (int32_t i = 0; i < m.dimensions; i++)
        entries *= m.values;
    b.entries = entries;
    assert(entries <= book_max_entries);
    uint64_t weights[book_max_entries];
    for (int32_t e = 0; e < entries; e++)
        weights[e] = m.weights[e];
    bool made = make_lengths(weights, entries, b.length);
    assert(made);
    bool assigned = make_codewords(b.length, entries, b.code);
    assert(assigned);
    (void)made;
    (void)assigned;
    return b;
}

struct book_set {
    vorbis_book book[book_count];
};

constexpr book_set make_books()
{
    book_set s{};
    for (int32_t i = 0; i < book_count; i++)
        s.book[i] = make_book(models[i]);
    return s;
}

constexpr book_set books = make_books();

// The format's 32-bit float: 21-bit mantissa, 10-bit exponent biased by
// 788, sign; integers are exact with exponent 788.
constexpr uint32_t pack_float(int32_t v)
{
    uint32_t sign = v < 0 ? 0x80000000u : 0;
    uint32_t mantissa = static_cast<uint32_t>(v < 0 ? -v : v);
    assert(mantissa < (1u << 21));
    return sign | (788u << 21) | mantissa;
}

}  // namespace

const vorbis_book* const vorbis_books = books.book;

bool huffman_lengths(const uint64_t* weights, int32_t n, uint8_t* lengths)
{
    return make_lengths(weights, n, lengths);
}

bool assign_codewords(const uint8_t* lengths, int32_t n, uint32_t* codes)
{
    return make_codewords(lengths, n, codes);
}

void book_write_setup(vorbis_bits* w, const vorbis_book* b)
{
    vbits_put(w, 0x564342, 24);                                      // 24: sync pattern "BCV"
    vbits_put(w, static_cast<uint32_t>(b->dimensions), 16);           // 16: dimensions
    vbits_put(w, static_cast<uint32_t>(b->entries), 24);              // 24: entries
    vbits_put(w, 0, 1);                                               // 1: lengths not ordered
    vbits_put(w, 0, 1);                                               // 1: not sparse: every entry used
    for (int32_t e = 0; e < b->entries; e++)
        vbits_put(w, static_cast<uint32_t>(b->length[e] - 1), 5);     // 5 each: codeword length - 1
    if (b->values == 0) {
        vbits_put(w, 0, 4);                                           // 4: lookup type 0, no vectors
        return;
    }
    vbits_put(w, 1, 4);                                               // 4: lookup type 1, a lattice
    vbits_put(w, pack_float(b->minimum), 32);                         // 32: minimum value
    vbits_put(w, pack_float(b->delta), 32);                           // 32: delta value
    int32_t bits = vorbis_ilog(static_cast<uint32_t>(b->values - 1));
    vbits_put(w, static_cast<uint32_t>(bits - 1), 4);                 // 4: multiplicand bits - 1
    vbits_put(w, 0, 1);                                               // 1: not a sequence
    for (int32_t v = 0; v < b->values; v++)
        vbits_put(w, static_cast<uint32_t>(v), bits);                 // multiplicands 0 .. values - 1
}
