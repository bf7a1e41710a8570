// MD5 (RFC 1321), for the signature of a FLAC file's samples.
#pragma once

#include <cstdint>

struct md5_state {
    uint32_t h[4];               // the running digest, words A to D
    uint64_t length;             // bytes taken so far
    unsigned char pending[64];   // the start of a block not yet complete
    int32_t pending_bytes;
};

void md5_begin(md5_state* m);

// Takes n more bytes of the message. Whole 64-byte blocks are digested
// straight from buf; only a block split across calls is copied.
void md5_update(md5_state* m, const unsigned char* buf, int64_t n);

// Pads the message, digests the rest and writes the 16-byte digest.
void md5_end(md5_state* m, unsigned char digest[16]);
