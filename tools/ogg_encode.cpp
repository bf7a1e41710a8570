// Encodes raw 16-bit little-endian stereo samples at 44100 Hz into an Ogg
// Vorbis file with the programs' encoder, for tests and for measuring it.
// usage: ogg_encode [-q Q] [-j THREADS] [-v] [-p SIZE]... [-c COUNTS] [-o OFFSET] IN.raw OUT.ogg
// (-q: Q as --ogg=Q takes it, 6 without it; -v: print the blocks chosen;
// -p: pad the next audio packet to SIZE bytes; -c: write how often each
// codebook entry was written, a line per book, for tools/book_weights.py;
// -o: the floor's offset in place of the quality's)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/ogg/codebooks.h"
#include "audio/ogg/ogg_encode.h"
#include "cli/arguments.h"

static void ogg_tool_job(void* context, int64_t job, int32_t thread)
{
    ogg_encode_job(static_cast<ogg_encoder*>(context), job, thread);
}

// Writes the pages gathered so far; *ok false once a write has failed.
static void write_pages(std::FILE* out, ogg_bytes* bytes, bool* ok)
{
    *ok = *ok && std::fwrite(bytes->data, 1, static_cast<size_t>(bytes->size), out) == static_cast<size_t>(bytes->size);
    bytes->size = 0;
}

int main(int argc, char** argv)
{
    int32_t quality = 600;  // in hundredths
    bool verbose = false;
    int32_t jobs = 1;  // -j: threads
    std::vector<int32_t> padded;  // -p SIZE, repeated: pad the second and later audio packets
    const char* counts_name = nullptr;
    double offset = -1000.0;  // -o: the floor's offset in dB in place of the quality's, for calibrating
    int arg = 1;
    for (;;) {
        if (arg + 1 < argc && std::strcmp(argv[arg], "-q") == 0) {
            // Q as the programs' --ogg=Q takes it: 4, 4.5, 7.25.
            quality = ogg_quality_of_word((std::string("--ogg=") + argv[arg + 1]).c_str());
            arg += 2;
        } else if (arg + 1 < argc && std::strcmp(argv[arg], "-o") == 0) {
            offset = std::atof(argv[arg + 1]);
            arg += 2;
        } else if (arg + 1 < argc && std::strcmp(argv[arg], "-p") == 0) {
            padded.push_back(std::atoi(argv[arg + 1]));
            arg += 2;
        } else if (arg + 1 < argc && std::strcmp(argv[arg], "-j") == 0) {
            jobs = std::atoi(argv[arg + 1]);
            arg += 2;
        } else if (arg + 1 < argc && std::strcmp(argv[arg], "-c") == 0) {
            counts_name = argv[arg + 1];
            arg += 2;
        } else if (arg < argc && std::strcmp(argv[arg], "-v") == 0) {
            verbose = true;
            arg++;
        } else {
            break;
        }
    }
    if (argc - arg != 2 || quality < ogg_min_quality || quality > ogg_max_quality || jobs < 1 ||
        jobs > ogg_max_threads) {
        std::fprintf(stderr, "usage: ogg_encode [-q 0-10] [-j THREADS] [-v] [-p SIZE]... [-c COUNTS] [-o OFFSET] "
                             "IN.raw OUT.ogg\n");
        return 2;
    }
    std::FILE* in = std::fopen(argv[arg], "rb");
    if (in == nullptr) {
        std::perror(argv[arg]);
        return 1;
    }
    std::FILE* out = std::fopen(argv[arg + 1], "wb");
    if (out == nullptr) {
        std::perror(argv[arg + 1]);
        return 1;
    }
    const char* comments[] = {"TITLE=test signal"};
    static ogg_encoder e;
    // Room for the pages of the largest packet, padded or not, beside a write's worth.
    int32_t largest = vorbis_max_packet_bytes;
    for (int32_t size : padded)
        largest = size > largest ? size : largest;
    std::vector<unsigned char> room(static_cast<size_t>(ogg_headers_room + ogg_pages_bound(largest)));
    std::vector<unsigned char> padding(static_cast<size_t>(largest));
    ogg_bytes bytes = {room.data(), 0, static_cast<int64_t>(room.size())};
    // -j: that many threads, the pool's workers and this one.
    static job_pool pool;
    if (!ogg_encode_start(&e, quality, 1, jobs, &pool, "ogg_encode", comments, 1, &bytes)) {
        std::fprintf(stderr, "ogg_encode: out of memory\n");
        return 1;
    }
    int32_t threads = pool_begin(&pool, jobs, ogg_tool_job, nullptr, &e);
    e.padded_sizes = padded.data();
    e.padded_count = static_cast<int64_t>(padded.size());
    e.padding = padding.data();
    // Each thread counts into its own table; the tables are added at the end.
    std::vector<std::vector<uint64_t>> counts;
    if (counts_name != nullptr) {
        counts.assign(static_cast<size_t>(threads), std::vector<uint64_t>(book_count * book_max_entries, 0));
        for (int32_t t = 0; t < threads; t++)
            e.space[t].block.entry_counts = counts[static_cast<size_t>(t)].data();
    }
    // The short blocks keep their distance below the long ones.
    if (offset != -1000.0) {
        double shift = offset - e.settings.target[1].offset_db;
        for (int32_t b = 0; b < 2; b++)
            e.settings.target[b].offset_db += shift;
    }
    bool ok = true;
    static unsigned char chunk[4 * 65536];
    size_t pending = 0;
    for (size_t n; (n = std::fread(chunk + pending, 1, sizeof chunk - pending, in)) > 0;) {
        pending += n;
        size_t whole = pending / 4 * 4;
        for (int64_t at = 0; at < static_cast<int64_t>(whole / 4); write_pages(out, &bytes, &ok))
            at += ogg_encode_frames(&e, chunk + 4 * at, static_cast<int64_t>(whole / 4) - at, &bytes);
        std::memmove(chunk, chunk + whole, pending - whole);
        pending -= whole;
    }
    std::fclose(in);
    while (!ogg_encode_finish(&e, &bytes))
        write_pages(out, &bytes, &ok);
    if (verbose)
        std::printf("blocks %lld short %lld\n", static_cast<long long>(e.paged_blocks),
                    static_cast<long long>(e.short_blocks));
    if (counts_name != nullptr) {
        std::FILE* c = std::fopen(counts_name, "w");
        if (c == nullptr) {
            std::perror(counts_name);
            return 1;
        }
        for (int32_t b = 0; b < book_count; b++) {
            for (int32_t i = 0; i < vorbis_books[b].entries; i++) {
                uint64_t sum = 0;
                for (const std::vector<uint64_t>& t : counts)
                    sum += t[static_cast<size_t>(b * book_max_entries + i)];
                std::fprintf(c, i == 0 ? "%llu" : " %llu", static_cast<unsigned long long>(sum));
            }
            std::fprintf(c, "\n");
        }
        if (std::fclose(c) != 0) {
            std::perror(counts_name);
            return 1;
        }
    }
    ogg_encode_free(&e);
    pool_end(&pool);
    write_pages(out, &bytes, &ok);
    if (std::fclose(out) != 0 || !ok) {
        std::perror(argv[arg + 1]);
        return 1;
    }
    return 0;
}
