// A cheap checksum of a stream of 16-bit stereo frames, to tell whether two
// reads of the archive handed on the same bytes.
#pragma once

#include <cstdint>

// sum is that of (2i + 1) times frame i, frame i the i-th 32-bit word of
// the stream from its start, modulo 2^64. Every weight is odd, and so has
// an inverse modulo 2^64: any one changed frame changes the sum, and so
// does a frame moved or two swapped. The words are read in the machine's
// byte order; a sum is compared only with another taken in the same run.
struct stream_check {
    uint64_t sum;
    int64_t bytes;  // taken so far, a whole number of frames
};

void stream_check_begin(stream_check* c);

// Takes the stream's next n bytes, a whole number of frames. The result is
// the same however the stream is split into calls.
void stream_check_add(stream_check* c, const unsigned char* bytes, int32_t n);

// Whether two checks are of streams of the same bytes.
bool stream_check_same(const stream_check& a, const stream_check& b);
