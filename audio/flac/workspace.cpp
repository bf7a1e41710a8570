// The encoder's workspace: one per thread, made once and kept for every
// block that thread encodes.
#include "audio/flac/workspace.h"

#include <new>

flac_encoder* flac_encoder_new()
{
    flac_encoder* e = new (std::nothrow) flac_encoder;
    if (e != nullptr) {
        e->window_size[0] = 0;
        e->window_size[1] = 0;
    }
    return e;
}

void flac_encoder_free(flac_encoder* e)
{
    delete e;
}
