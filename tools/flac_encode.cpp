// Encodes raw 16-bit little-endian stereo samples at 44100 Hz into a FLAC
// file with the programs' encoder, for tests that aim signals at the
// format's limits and for comparing builds of the encoder.
// usage: flac_encode IN.raw OUT.flac
#include <cstdio>
#include <vector>

#include "audio/flac/frame.h"
#include "audio/flac/stream.h"
#include "audio/flac/workspace.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: flac_encode IN.raw OUT.flac\n");
        return 2;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    if (in == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<unsigned char> pcm;
    unsigned char chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
        pcm.insert(pcm.end(), chunk, chunk + n);
    std::fclose(in);
    int64_t total = static_cast<int64_t>(pcm.size() / 4);

    const char* comments[] = {"TITLE=test signal"};
    std::vector<unsigned char> head(static_cast<size_t>(flac_head_size(total, "flac_encode", comments, 1)));
    flac_stream s;
    flac_begin(&s, head.data(), total, "flac_encode", comments, 1);
    flac_encoder* e = flac_encoder_new();
    if (e == nullptr) {
        std::fprintf(stderr, "flac_encode: out of memory\n");
        return 1;
    }
    std::vector<unsigned char> frames;
    unsigned char frame[flac_max_frame_bytes];
    for (int64_t done = 0; done < total; done += flac_block_frames) {
        int32_t n = total - done < flac_block_frames ? static_cast<int32_t>(total - done) : flac_block_frames;
        int32_t bytes = flac_encode_block(&s, e, head.data(), pcm.data() + 4 * done, n, frame);
        frames.insert(frames.end(), frame, frame + bytes);
    }
    flac_finish(&s, head.data());
    flac_encoder_free(e);

    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    bool ok = std::fwrite(head.data(), 1, head.size(), out) == head.size() &&
              std::fwrite(frames.data(), 1, frames.size(), out) == frames.size();
    if (std::fclose(out) != 0 || !ok) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
