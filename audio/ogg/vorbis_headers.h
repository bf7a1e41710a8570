// The three Vorbis header packets: identification, comment and setup.
#pragma once

#include <cstdint>

#include "audio/ogg/residue2.h"

constexpr int32_t vorbis_rate = 44100;
constexpr int32_t vorbis_channels = 2;

// Each packet is written into out, which has room for
// vorbis_max_packet_bytes (packet.h), and its size returned.

// The identification header: 30 bytes.
int32_t vorbis_identification(int32_t nominal_bitrate, unsigned char* out);

// The comment header's size: the vendor string, then each "NAME=value" comment.
int32_t vorbis_comment_header_size(const char* vendor, const char* const* comments, int32_t count);

// The comment header, when its size is within vorbis_max_packet_bytes.
int32_t vorbis_comment_header(const char* vendor, const char* const* comments, int32_t count, unsigned char* out);

// The setup header: the codebooks, the short (0) and long (1) blocks'
// floors, residues (residue[0] and [1]), mappings and modes.
int32_t vorbis_setup(const residue2_config residue[2], unsigned char* out);
