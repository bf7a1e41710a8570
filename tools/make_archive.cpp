// make_archive: writes a synthetic music archive for one edition, filled with
// predictable noise (for tests, whole or sparse) or with a tune per track (for listening).
#include "catalogue/catalogue.h"
#include "tools/archive_content.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr int64_t block_bytes = 4 << 20;

void usage()
{
    std::fprintf(stderr, "usage: make_archive a|b|c|d noise|tones|sparse FILE\n");
}

edition_catalogue* edition_by_letter(const char* s)
{
    if (s[0] == '\0' || s[1] != '\0')
        return nullptr;
    switch (s[0]) {
    case 'a': return &catalogue_a;
    case 'b': return &catalogue_b;
    case 'c': return &catalogue_c;
    case 'd': return &catalogue_d;
    default: return nullptr;
    }
}

bool write_all(std::ofstream& out, const unsigned char* buf, int64_t n)
{
    return static_cast<bool>(out.write(reinterpret_cast<const char*>(buf), static_cast<std::streamsize>(n)));
}

// Every byte of the archive, noise or tones, in big blocks.
bool write_dense(std::ofstream& out, const edition_catalogue& cat, bool tones, unsigned char* buf)
{
    int64_t extent = archive_extent(cat);
    for (int64_t pos = 0; pos < extent; pos += block_bytes) {
        int64_t n = extent - pos < block_bytes ? extent - pos : block_bytes;
        if (tones)
            tones_bytes(cat, buf, pos, n);
        else
            noise_bytes(buf, pos, n);
        if (!write_all(out, buf, n))
            return false;
    }
    return true;
}

// Noise where the tests look closest, holes (zeros) elsewhere: the first
// second of every track, a second on each side of its loop point, and its
// last 11 seconds, where a fade of up to 10 seconds lies whole. An archive of
// any edition then takes a few megabytes of disk a track, where the file
// system keeps holes.
bool write_sparse(std::ofstream& out, const edition_catalogue& cat, unsigned char* buf)
{
    const int64_t second = 176400;
    for (int32_t i = 0; i < cat.track_count; i++) {
        const track_entry& e = cat.entries[i];
        int64_t start = e.start, loop = e.start + e.intro, end = e.start + e.total;
        const int64_t spans[3][2] = {
            {start, start + second}, {loop - second, loop + second}, {end - 11 * second, end}};
        for (const auto& span : spans) {
            int64_t from = span[0] < start ? start : span[0];
            int64_t to = span[1] > end ? end : span[1];
            for (int64_t pos = from; pos < to; pos += block_bytes) {
                int64_t n = to - pos < block_bytes ? to - pos : block_bytes;
                noise_bytes(buf, pos, n);
                if (!out.seekp(pos) || !write_all(out, buf, n))
                    return false;
            }
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        usage();
        return 1;
    }
    edition_catalogue* cat = edition_by_letter(argv[1]);
    bool tones = std::strcmp(argv[2], "tones") == 0;
    bool sparse = std::strcmp(argv[2], "sparse") == 0;
    if (cat == nullptr || (!tones && !sparse && std::strcmp(argv[2], "noise") != 0)) {
        usage();
        return 1;
    }
    const char* path = argv[3];

    unsigned char* buf = static_cast<unsigned char*>(std::malloc(block_bytes));
    if (buf == nullptr) {
        std::fprintf(stderr, "make_archive: out of memory for %s\n", path);
        return 1;
    }
    // Only a regular file is ours to size and to remove after a failure; a
    // device such as /dev/full must survive a failed run.
    std::error_code ec;
    bool regular = !fs::exists(path, ec) || fs::is_regular_file(path, ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        std::fprintf(stderr, "make_archive: cannot create %s: %s\n", path, std::strerror(errno));
        std::free(buf);
        return 1;
    }
    bool ok = sparse ? write_sparse(out, *cat, buf) : write_dense(out, *cat, tones, buf);
    int saved = errno;
    out.close();
    if (ok && out.fail()) {
        ok = false;
        saved = errno;
    }
    // The holes after the last track written run to the end of the archive.
    if (ok && sparse && regular) {
        fs::resize_file(path, static_cast<uintmax_t>(archive_extent(*cat)), ec);
        ok = !ec;
        saved = ec.value();
    }
    std::free(buf);
    if (!ok) {
        std::fprintf(stderr, "make_archive: cannot write %s: %s\n", path, std::strerror(saved));
        if (regular)
            fs::remove(path, ec);
        return 1;
    }
    return 0;
}
