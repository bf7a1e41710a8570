// make_archive: writes a synthetic music archive for one edition, filled with
// predictable noise (for tests, whole or sparse) or with a tune per track (for listening).
#include "catalogue/catalogue.h"
#include "tools/archive_content.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool write_all(int fd, const unsigned char* buf, int64_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, buf, static_cast<size_t>(n));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            if (w == 0)
                errno = EIO;
            return false;
        }
        buf += w;
        n -= w;
    }
    return true;
}

// Every byte of the archive, noise or tones, in big blocks.
bool write_dense(int fd, const edition_catalogue& cat, bool tones, unsigned char* buf)
{
    int64_t extent = archive_extent(cat);
    for (int64_t pos = 0; pos < extent; pos += block_bytes) {
        int64_t n = extent - pos < block_bytes ? extent - pos : block_bytes;
        if (tones)
            tones_bytes(cat, buf, pos, n);
        else
            noise_bytes(buf, pos, n);
        if (!write_all(fd, buf, n))
            return false;
    }
    return true;
}

// Noise where the tests look closest, holes (zeros) elsewhere: the first
// second of every track, a second on each side of its loop point, and its
// last 11 seconds, where a fade of up to 10 seconds lies whole. An archive of
// any edition then takes a few megabytes of disk a track.
bool write_sparse(int fd, const edition_catalogue& cat, unsigned char* buf)
{
    const int64_t second = 176400;
    if (ftruncate(fd, archive_extent(cat)) != 0)
        return false;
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
                if (lseek(fd, pos, SEEK_SET) != pos || !write_all(fd, buf, n))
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
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "make_archive: cannot create %s: %s\n", path, std::strerror(errno));
        std::free(buf);
        return 1;
    }
    // Only a regular file we truncated is ours to remove after a failure;
    // a device such as /dev/full must survive a failed run.
    struct stat st;
    bool removable = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);

    bool ok = sparse ? write_sparse(fd, *cat, buf) : write_dense(fd, *cat, tones, buf);
    int saved = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    std::free(buf);
    if (!ok) {
        std::fprintf(stderr, "make_archive: cannot write %s: %s\n", path, std::strerror(saved));
        if (removable)
            unlink(path);
        return 1;
    }
    return 0;
}
