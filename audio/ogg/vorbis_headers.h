// The three Vorbis header packets: identification, comment and setup.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/ogg/residue2.h"

constexpr int32_t vorbis_rate = 44100;
constexpr int32_t vorbis_channels = 2;

// The identification header: 30 bytes.
std::vector<unsigned char> vorbis_identification(int32_t nominal_bitrate);

// The comment header: the vendor string, then each "NAME=value" comment.
std::vector<unsigned char> vorbis_comment_header(const char* vendor, const char* const* comments, int32_t count);

// The setup header: the codebooks, the short (0) and long (1) blocks'
// floors, residues (residue[0] and [1]), mappings and modes.
std::vector<unsigned char> vorbis_setup(const residue2_config residue[2]);
