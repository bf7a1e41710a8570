// gain_sweep: every gain a fade can use, for comparing the arithmetic of two
// builds (a Windows build's power and cosine are not the C library's).
//
//   gain_sweep dump FILE    writes every gain, as the 8 little-endian bytes
//                           of its bit pattern: patterns 0 to 3, fades of 1 to
//                           30 seconds, frames 0 to L - 1, in that order
//   gain_sweep check FILE   computes the same gains and compares each with
//                           the one in FILE, another build's dump; wherever
//                           the two differ, it multiplies every 16-bit sample
//                           value by both and truncates, as a fade does
//
// check prints what it found and exits 1 when any sample would come out
// differently, or when FILE does not hold exactly the gains expected.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/fade_gain.h"
#include "audio/pcm.h"

namespace {

constexpr int32_t longest_fade = 30;
constexpr size_t block = 1 << 17;  // gains a read or write moves

uint64_t bits_of(double g)
{
    uint64_t b;
    std::memcpy(&b, &g, sizeof b);
    return b;
}

double gain_of_bits(uint64_t b)
{
    double g;
    std::memcpy(&g, &b, sizeof g);
    return g;
}

void put_le(unsigned char* p, uint64_t v)
{
    for (int i = 0; i < 8; i++)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint64_t get_le(const unsigned char* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--)
        v = v << 8 | p[i];
    return v;
}

int dump(const char* path)
{
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr) {
        std::perror(path);
        return 1;
    }
    std::vector<unsigned char> buf;
    buf.reserve(block * 8);
    bool ok = true;
    for (int32_t pattern = 0; pattern < 4; pattern++)
        for (int32_t seconds = 1; seconds <= longest_fade; seconds++) {
            int32_t length = seconds * frames_per_second;
            for (int32_t j = 0; j < length; j++) {
                unsigned char b[8];
                put_le(b, bits_of(fade_gain(pattern, j, length)));
                buf.insert(buf.end(), b, b + 8);
                if (buf.size() == block * 8) {
                    ok = ok && std::fwrite(buf.data(), 1, buf.size(), out) == buf.size();
                    buf.clear();
                }
            }
        }
    ok = ok && std::fwrite(buf.data(), 1, buf.size(), out) == buf.size();
    if (std::fclose(out) != 0 || !ok) {
        std::fprintf(stderr, "gain_sweep: cannot write %s\n", path);
        return 1;
    }
    return 0;
}

// The samples that come out differently with gain a than with gain b.
int64_t samples_that_differ(double a, double b)
{
    int64_t differ = 0;
    for (int32_t v = -32768; v <= 32767; v++) {
        int16_t s = static_cast<int16_t>(v);
        differ += static_cast<int16_t>(s * a) != static_cast<int16_t>(s * b);
    }
    return differ;
}

int check(const char* path)
{
    std::FILE* in = std::fopen(path, "rb");
    if (in == nullptr) {
        std::perror(path);
        return 1;
    }
    std::vector<unsigned char> buf(block * 8);
    size_t have = 0, at = 0;
    int64_t compared = 0, differing = 0, bad_samples = 0;
    bool short_file = false;
    for (int32_t pattern = 0; pattern < 4 && !short_file; pattern++) {
        int64_t in_pattern = 0;
        for (int32_t seconds = 1; seconds <= longest_fade && !short_file; seconds++) {
            int32_t length = seconds * frames_per_second;
            for (int32_t j = 0; j < length; j++) {
                if (at == have) {
                    have = std::fread(buf.data(), 8, block, in) * 8;
                    at = 0;
                    if (have == 0) {
                        short_file = true;
                        break;
                    }
                }
                double theirs = gain_of_bits(get_le(buf.data() + at));
                at += 8;
                double mine = fade_gain(pattern, j, length);
                compared++;
                if (bits_of(mine) == bits_of(theirs))
                    continue;
                in_pattern++;
                int64_t bad = samples_that_differ(mine, theirs);
                if (bad != 0 && bad_samples < 10)
                    std::printf("pattern %d, fade %d s, frame %d: %.17g against %.17g changes %lld samples\n",
                                pattern, seconds, j, mine, theirs, static_cast<long long>(bad));
                bad_samples += bad;
            }
        }
        std::printf("pattern %d: %lld gains differ in their last bits\n", pattern,
                    static_cast<long long>(in_pattern));
        differing += in_pattern;
    }
    bool extra = !short_file && (at != have || std::fgetc(in) != EOF);
    std::fclose(in);
    if (short_file || extra) {
        std::printf("%s holds %s gains than the four patterns' %lld\n", path,
                    short_file ? "fewer" : "more", static_cast<long long>(compared));
        return 1;
    }
    std::printf("%lld gains compared, %lld differ; every sample value tried with each: "
                "%lld samples come out differently\n",
                static_cast<long long>(compared), static_cast<long long>(differing),
                static_cast<long long>(bad_samples));
    return bad_samples == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "dump") == 0)
        return dump(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "check") == 0)
        return check(argv[2]);
    std::fprintf(stderr, "usage: gain_sweep dump|check FILE\n");
    return 2;
}
