// A Vorbis comment block (the vendor string and NAME=value comments), as a
// FLAC file's VORBIS_COMMENT holds it and an Ogg Vorbis stream's comment
// header does after its packet type.
#pragma once

#include <cstdint>

// Bytes of the block for the vendor string and the comments.
int32_t vorbis_comment_size(const char* vendor, const char* const* comments, int32_t count);

// Writes the block into p (vorbis_comment_size bytes): the comments in the
// order given.
void write_vorbis_comment(unsigned char* p, const char* vendor, const char* const* comments, int32_t count);
