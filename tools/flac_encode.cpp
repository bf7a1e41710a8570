// Encodes raw 16-bit little-endian stereo samples at 44100 Hz into a FLAC
// file by the programs' own path (the batches on every processor, the early
// syncs), for tests that aim signals at the format's limits and for
// comparing the encoder's plain inner loops with their wider twins.
// usage: flac_encode [--plain] IN.raw OUT.flac
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/early_sync.h"
#include "audio/flac/frame_batches.h"
#include "audio/flac/md5.h"
#include "audio/flac/wide_loops.h"
#include "audio/io.h"

static int refuse(const char* name, io_error err)
{
    std::fprintf(stderr, "flac_encode: cannot write %s: %s\n", name, io_error_text(err));
    return 1;
}

int main(int argc, char** argv)
{
    // The plain loops whatever the processor has, for a test to compare
    // their bytes with the twins'.
    if (argc == 4 && std::strcmp(argv[1], "--plain") == 0) {
        flac_force_plain_loops();
        argc--;
        argv++;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: flac_encode [--plain] IN.raw OUT.flac\n");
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

    if (!flac_batches_begin(nullptr, nullptr)) {
        std::fprintf(stderr, "flac_encode: out of memory\n");
        return 1;
    }
    io_error err = 0;
    io_handle out = io_create(argv[2], &err);
    if (out == no_handle)
        return refuse(argv[2], err);
    early_sync_begin(out);
    const char* comments[] = {"TITLE=test signal"};
    bool ok = flac_file_head(out, total, "flac_encode", comments, 1, false, &err);
    // In the one-second pieces the programs take the played stream in.
    constexpr int64_t piece = 176400;
    for (int64_t done = 0; ok && done < total * 4; done += piece) {
        int64_t n = total * 4 - done < piece ? total * 4 - done : piece;
        ok = flac_file_take(out, pcm.data() + done, static_cast<int32_t>(n), &err);
    }
    unsigned char digest[16];
    md5_state m;
    md5_begin(&m);
    md5_update(&m, pcm.data(), total * 4);
    md5_end(&m, digest);
    ok = ok && flac_file_finish(out, digest, &err) && early_sync_settled(&err);
    early_sync_end();
    flac_batches_end();
    io_error close_err = 0;
    bool closed = io_close(out, &close_err);
    if (!ok)
        return refuse(argv[2], err);
    if (!closed)
        return refuse(argv[2], close_err);
    return 0;
}
