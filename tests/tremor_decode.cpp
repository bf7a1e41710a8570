// Decodes an Ogg Vorbis file with the integer decoder of libvorbisidec
// through its public file API, writing 16-bit little-endian stereo frames,
// so that the tests can compare its frames with the WAV rip's.
// usage: tremor_decode IN.ogg OUT.raw
#include <cstdio>
#include <tremor/ivorbisfile.h>

static size_t read_cb(void* p, size_t size, size_t n, void* f)
{
    return fread(p, size, n, static_cast<FILE*>(f));
}

static int seek_cb(void* f, ogg_int64_t offset, int whence)
{
    return fseek(static_cast<FILE*>(f), static_cast<long>(offset), whence);
}

static int close_cb(void* f)
{
    return fclose(static_cast<FILE*>(f));
}

static long tell_cb(void* f)
{
    return ftell(static_cast<FILE*>(f));
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: tremor_decode IN.ogg OUT.raw\n");
        return 2;
    }
    FILE* in = fopen(argv[1], "rb");
    if (in == nullptr) {
        perror(argv[1]);
        return 1;
    }
    ov_callbacks callbacks = {read_cb, seek_cb, close_cb, tell_cb};
    OggVorbis_File vf;
    if (ov_open_callbacks(in, &vf, nullptr, 0, callbacks) != 0) {
        fprintf(stderr, "%s: not an Ogg Vorbis file\n", argv[1]);
        return 1;
    }
    vorbis_info* info = ov_info(&vf, -1);
    if (info == nullptr || info->channels != 2 || info->rate != 44100) {
        fprintf(stderr, "%s: not 44100 Hz stereo\n", argv[1]);
        return 1;
    }
    FILE* out = fopen(argv[2], "wb");
    if (out == nullptr) {
        perror(argv[2]);
        return 1;
    }
    static char buffer[16384];
    long long frames = 0;
    for (;;) {
        int section = 0;
        long n = ov_read(&vf, buffer, static_cast<int>(sizeof buffer), &section);
        if (n == 0)
            break;
        if (n < 0) {
            fprintf(stderr, "%s: decoding error %ld after %lld frames\n", argv[1], n, frames);
            return 1;
        }
        // The host's order: little-endian on the machines that run the tests.
        if (fwrite(buffer, 1, static_cast<size_t>(n), out) != static_cast<size_t>(n)) {
            perror(argv[2]);
            return 1;
        }
        frames += n / 4;
    }
    ov_clear(&vf);
    if (fclose(out) != 0) {
        perror(argv[2]);
        return 1;
    }
    printf("%lld\n", frames);
    return 0;
}
