// The bit writer's slower steps: its start, byte alignment and count.
#include "audio/flac/bit_writer.h"

void bits_begin(bit_writer* w, unsigned char* out, int64_t capacity)
{
    w->out = out;
    w->capacity = capacity;
    w->bytes = 0;
    w->acc = 0;
    w->fill = 0;
}

void bits_align(bit_writer* w)
{
    bits_put(w, 0, (8 - (w->fill & 7)) & 7);
    while (w->fill >= 8) {
        assert(w->bytes < w->capacity);
        w->fill -= 8;
        w->out[w->bytes++] = static_cast<unsigned char>(w->acc >> w->fill);
    }
}

int64_t bits_count(const bit_writer* w)
{
    return w->bytes * 8 + w->fill;
}
