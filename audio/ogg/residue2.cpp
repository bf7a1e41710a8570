// The residue's partitions: classification by the largest value, the class
// codewords, and each pass's share of every value.
#include "audio/ogg/residue2.h"

#include <cassert>

#include "audio/ogg/codebooks.h"

namespace {

// Coupling works on the two channels' own arrays and comes first; residue2_write then takes the
// interleaved vector, classes each partition by its largest magnitude, and finishes one pass over
// all partitions before it starts the next. Both the writer and the setup header read class_books,
// so a changed row alters the packets and what the decoder is told together. pass_share has to
// agree with that table too, since the shares of a class's passes must add up to the value.
constexpr int32_t no_book = -1;

// The books of each class's passes.
constexpr int32_t class_books[residue_classes][residue_passes] = {
    {no_book, no_book, no_book},
    {book_ones, no_book, no_book},
    {book_twos, no_book, no_book},
    {book_fours, no_book, no_book},
    {book_eights, no_book, no_book},
    {book_seventeens, book_eights, no_book},
    {book_big, book_seventeens, book_eights},
};

int32_t classify(int32_t largest)
{
    if (largest == 0)
        return 0;
    if (largest <= 1)
        return 1;
    if (largest <= 2)
        return 2;
    if (largest <= 4)
        return 3;
    if (largest <= 8)
        return 4;
    // 127 is as far as class 5 reaches: seven steps of 17, then a remainder of 8.
    if (largest <= 7 * 17 + 8)
        return 5;
    return 6;
}

int32_t nearest_multiple(int32_t v, int32_t step, int32_t limit)
{
    // The division truncates, so it is done on the magnitude: negative values then round as
    // positive ones do, -20 by 17 to -1 as 20 to 1.
    int32_t m = v >= 0 ? (v + step / 2) / step : -((-v + step / 2) / step);
    return m > limit ? limit : m < -limit ? -limit : m;
}

// The part of v that pass `pass` of class `cls` codes.
int32_t pass_share(int32_t cls, int32_t pass, int32_t v)
{
    if (cls < 5)
        return v;
    int32_t big = 0;
    if (cls == 6) {
        // Rounding to 255 leaves at most 127 either way, which the two finer passes can hold. For
        // v = 1000 the three shares are 1020, -17 and -3.
        big = nearest_multiple(v, 255, 15) * 255;
        if (pass == 0)
            return big;
        // Class 6's later passes now split the rest as class 5's two passes do.
        pass--;
    }
    int32_t rest = v - big;
    int32_t middle = nearest_multiple(rest, 17, 7) * 17;
    return pass == 0 ? middle : rest - middle;
}

}  // namespace

void square_polar_couple(int32_t* a, int32_t* b, int32_t n)
{
    for (int32_t i = 0; i < n; i++) {
        int32_t l = a[i];
        int32_t r = b[i];
        int32_t al = l < 0 ? -l : l;
        int32_t ar = r < 0 ? -r : r;
        // The larger value is kept with its sign, and the angle is positive only when that is a's:
        // 5, 3 gives 5, 2, while 3, 5 gives 5, -2. Equal magnitudes take the other branch, so 4,
        // -4 gives -4, -8.
        if (al > ar) {
            a[i] = l;
            b[i] = l > 0 ? l - r : r - l;
        } else {
            a[i] = r;
            b[i] = r > 0 ? l - r : r - l;
        }
    }
}

void residue2_write(vorbis_bits* w, const residue2_config* c, const int32_t* v)
{
    constexpr int32_t max_partitions = 2 * 1024 / 16;
    int32_t parts = (c->end - c->begin) / c->partition_size;
    assert(parts <= max_partitions);
    int32_t cls[max_partitions + class_book_dimensions];
    for (int32_t p = 0; p < parts; p++) {
        const int32_t* x = v + c->begin + p * c->partition_size;
        int32_t largest = 0;
        for (int32_t i = 0; i < c->partition_size; i++) {
            int32_t a = x[i] < 0 ? -x[i] : x[i];
            largest = a > largest ? a : largest;
        }
        assert(largest <= residue_max_value);
        cls[p] = classify(largest);
    }
    // The last class codeword may reach past the last partition; these zeros fill its remaining
    // digits.
    for (int32_t p = parts; p < parts + class_book_dimensions; p++)
        cls[p] = 0;
    const vorbis_book* class_book = &vorbis_books[book_class];
    for (int32_t pass = 0; pass < residue_passes; pass++) {
        for (int32_t p = 0; p < parts;) {
            if (pass == 0) {
                // The first partition's class is the most significant digit.
                int32_t entry = 0;
                for (int32_t i = 0; i < class_book_dimensions; i++)
                    entry = entry * residue_classes + cls[p + i];
                book_put(w, class_book, entry);
            }
            // This loop advances p for the outer one, so each class codeword is followed by its
            // own partitions' values.
            for (int32_t i = 0; i < class_book_dimensions && p < parts; i++, p++) {
                int32_t id = class_books[cls[p]][pass];
                if (id == no_book)
                    continue;
                const vorbis_book* b = &vorbis_books[id];
                const int32_t* x = v + c->begin + p * c->partition_size;
                // A book's dimensions must divide the partition size and not exceed share's four
                // places.
                for (int32_t j = 0; j < c->partition_size; j += b->dimensions) {
                    int32_t share[4];
                    for (int32_t k = 0; k < b->dimensions; k++)
                        share[k] = pass_share(cls[p], pass, x[j + k]);
                    book_put(w, b, book_entry(b, share));
                }
            }
        }
    }
}

void residue2_write_setup(vorbis_bits* w, const residue2_config* c)
{
    vbits_put(w, static_cast<uint32_t>(c->begin), 24);               // 24: begin
    vbits_put(w, static_cast<uint32_t>(c->end), 24);                 // 24: end
    vbits_put(w, static_cast<uint32_t>(c->partition_size - 1), 24);  // 24: partition size - 1
    vbits_put(w, residue_classes - 1, 6);                            // 6: classifications - 1
    vbits_put(w, book_class, 8);                                     // 8: the class book
    for (int32_t k = 0; k < residue_classes; k++) {
        uint32_t cascade = 0;
        for (int32_t pass = 0; pass < residue_passes; pass++)
            if (class_books[k][pass] != no_book)
                cascade |= 1u << pass;
        // Class 5 uses passes 0 and 1, so its mask is 3; class 0 has mask 0 and lists no book
        // below.
        vbits_put(w, cascade & 7, 3);                                // 3: passes 0-2 used
        vbits_put(w, 0, 1);                                          // 1: no passes 3-7
    }
    // One book follows for each bit set above, in the same order of class and then pass.
    for (int32_t k = 0; k < residue_classes; k++)
        for (int32_t pass = 0; pass < residue_passes; pass++)
            if (class_books[k][pass] != no_book)
                vbits_put(w, static_cast<uint32_t>(class_books[k][pass]), 8);  // 8 each: the pass's book
}
