// The program's own codebooks, stored in every file's setup header: their
// codeword lengths are a Huffman code over how often each entry came in
// real music, and the vector books hold small integers.
#pragma once

#include <cstdint>

#include "audio/ogg/vorbis_bits.h"

constexpr int32_t book_max_entries = 289;
constexpr int32_t book_max_length = 24;  // longest codeword the lengths are kept to

// A codebook as the setup header describes it, with the encoder's codewords.
struct vorbis_book {
    int32_t dimensions;
    int32_t entries;
    int32_t values;           // lookup type 1: the distinct values per dimension; 0 for a scalar book
    int32_t minimum;          // the value of multiplicand 0
    int32_t delta;            // the step between values
    uint8_t length[book_max_entries];
    uint32_t code[book_max_entries];  // bit-reversed, ready to be written least significant bit first
};

// The books' numbers in the setup header.
enum book_id : int32_t {
    book_floor_y,       // a floor point's coded value, 0 to 127
    book_class,         // two residue partitions' classes
    book_ones,          // 4 values of -1 to 1
    book_twos,          // 2 values of -2 to 2
    book_fours,         // 2 values of -4 to 4
    book_eights,        // 2 values of -8 to 8
    book_seventeens,    // 2 values of 17 * (-7 to 7)
    book_big,           // 1 value of 255 * (-15 to 15)
    book_count
};

constexpr int32_t residue_classes = 7;
constexpr int32_t class_book_dimensions = 2;

extern const vorbis_book* const vorbis_books;  // book_count of them

// Writes the entry's codeword, and counts it when the writer counts: the
// counts of real music are what the books' lengths are made from.
inline void book_put(vorbis_bits* w, const vorbis_book* b, int32_t entry)
{
    if (w->counts != nullptr)
        w->counts[(b - vorbis_books) * book_max_entries + entry]++;
    vbits_put(w, b->code[entry], b->length[entry]);
}

// The entry of a vector book whose components are v[0..dimensions), each
// one of the book's values.
inline int32_t book_entry(const vorbis_book* b, const int32_t* v)
{
    int32_t entry = 0;
    int32_t scale = 1;
    for (int32_t i = 0; i < b->dimensions; i++) {
        entry += (v[i] - b->minimum) / b->delta * scale;
        scale *= b->values;
    }
    return entry;
}

// Writes one codebook's description for the setup header.
void book_write_setup(vorbis_bits* w, const vorbis_book* b);

// Codeword lengths for weights[0..n) from a Huffman code, kept to
// book_max_length bits; false when no such code is found.
bool huffman_lengths(const uint64_t* weights, int32_t n, uint8_t* lengths);

// The codewords for lengths[0..n) in the order the format assigns them:
// each entry takes the lowest free codeword of its length. False when the
// lengths over-fill the tree.
bool assign_codewords(const uint8_t* lengths, int32_t n, uint32_t* codes);
