// The Ogg Vorbis encoder's parts against the formats' own definitions:
// the page checksum's catalogue value, the lacing of long packets, the
// codeword assignment's worked example, the MDCT's defining sum, the
// window's power complement and the coupling's inverse; the masking model's
// logarithm against the C library's, its bass against the old ceiling, and
// the transient bands on a kick under hi-hats.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/ogg/codebooks.h"
#include "audio/ogg/mdct.h"
#include "audio/ogg/ogg_page.h"
#include "audio/ogg/packet.h"
#include "audio/ogg/psy_masking.h"
#include "audio/ogg/residue2.h"
#include "audio/ogg/transient.h"

namespace {

using bytes = std::vector<unsigned char>;

TEST(ogg_crc, matches_the_catalogued_check_of_its_parameters)
{
    // CRC-32/POSIX (polynomial 0x04C11DB7, unreflected, initial value 0)
    // checks "123456789" as 0x765E7680 after its final inversion, which
    // the page checksum leaves out.
    const char* text = "123456789";
    EXPECT_EQ(ogg_crc(reinterpret_cast<const unsigned char*>(text), 9), 0x765E7680u ^ 0xFFFFFFFFu);
}

struct page {
    unsigned char type;
    int64_t granule;
    uint32_t sequence;
    std::vector<int> lacing;
    bool checksum_ok;
};

// Reads pages as RFC 3533 lays them out.
std::vector<page> read_pages(const bytes& b)
{
    std::vector<page> pages;
    size_t at = 0;
    while (at + 27 <= b.size()) {
        EXPECT_EQ(std::memcmp(b.data() + at, "OggS", 4), 0);
        page p;
        p.type = b[at + 5];
        uint64_t g = 0;
        for (int i = 7; i >= 0; i--)
            g = g << 8 | b[at + 6 + i];
        p.granule = static_cast<int64_t>(g);
        p.sequence = b[at + 18] | b[at + 19] << 8 | b[at + 20] << 16 | static_cast<uint32_t>(b[at + 21]) << 24;
        uint32_t stored = b[at + 22] | b[at + 23] << 8 | b[at + 24] << 16 | static_cast<uint32_t>(b[at + 25]) << 24;
        int segments = b[at + 26];
        size_t body = 0;
        for (int i = 0; i < segments; i++) {
            p.lacing.push_back(b[at + 27 + i]);
            body += b[at + 27 + i];
        }
        size_t size = 27 + segments + body;
        bytes copy(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + size));
        std::memset(copy.data() + 22, 0, 4);
        p.checksum_ok = ogg_crc(copy.data(), static_cast<int64_t>(copy.size())) == stored;
        pages.push_back(p);
        at += size;
    }
    EXPECT_EQ(at, b.size());
    return pages;
}

TEST(ogg_pager, laces_long_packets_across_pages)
{
    // Packets of 255, 65,025 (255 * 255) and 70,000 bytes after a short
    // one: 255 * k bytes end with a lacing value of 0, a page of 255
    // values where no packet ends has granule position -1, and the page
    // after it is flagged as continuing a packet.
    struct row {
        int64_t size;
        std::vector<std::vector<int>> lacing;  // per page: {count of 255s, last value or -1}
        std::vector<int64_t> granules;
        std::vector<int> continued;
    };
    const row rows[] = {
        {255, {{1, 0}}, {7}, {0}},
        {65025, {{255, -1}, {0, 0}}, {-1, 7}, {0, 1}},
        {70000, {{255, -1}, {19, 130}}, {-1, 7}, {0, 1}},
    };
    for (const row& r : rows) {
        static ogg_pager p;
        ogg_pager_begin(&p, 5);
        bytes room(static_cast<size_t>(ogg_pages_bound(r.size)));
        ogg_bytes out = {room.data(), 0, static_cast<int64_t>(room.size())};
        bytes packet(static_cast<size_t>(r.size), 0x5a);
        ogg_pager_packet(&p, packet.data(), r.size, 7, true, &out);
        room.resize(static_cast<size_t>(out.size));
        std::vector<page> pages = read_pages(room);
        ASSERT_EQ(pages.size(), r.lacing.size()) << r.size;
        for (size_t i = 0; i < pages.size(); i++) {
            int full = 0;
            for (int v : pages[i].lacing)
                full += v == 255;
            int last = pages[i].lacing.back() == 255 ? -1 : pages[i].lacing.back();
            EXPECT_EQ(full, r.lacing[i][0]) << r.size << " page " << i;
            EXPECT_EQ(last, r.lacing[i][1]) << r.size << " page " << i;
            EXPECT_EQ(pages[i].granule, r.granules[i]) << r.size << " page " << i;
            EXPECT_EQ(pages[i].type & 1, r.continued[i]) << r.size << " page " << i;
            EXPECT_EQ((pages[i].type & 2) != 0, i == 0);
            EXPECT_EQ(pages[i].sequence, i);
            EXPECT_TRUE(pages[i].checksum_ok);
        }
    }
}

TEST(codewords, follow_the_worked_example_of_the_format)
{
    // Lengths 2 4 4 4 4 2 3 3 take 00 0100 0101 0110 0111 10 110 111.
    const uint8_t lengths[] = {2, 4, 4, 4, 4, 2, 3, 3};
    const char* expected[] = {"00", "0100", "0101", "0110", "0111", "10", "110", "111"};
    uint32_t codes[8];
    ASSERT_TRUE(assign_codewords(lengths, 8, codes));
    for (int e = 0; e < 8; e++) {
        // Written least significant bit first, the first bit read is the
        // codeword's first.
        std::string read;
        for (int b = 0; b < lengths[e]; b++)
            read += (codes[e] >> b & 1) != 0 ? '1' : '0';
        EXPECT_EQ(read, expected[e]) << e;
    }
    // Lengths that over-fill the tree are refused.
    const uint8_t too_many[] = {1, 1, 1};
    EXPECT_FALSE(assign_codewords(too_many, 3, codes));
}

TEST(codebooks, are_complete_prefix_codes)
{
    // Every book's lengths fill the tree exactly (the Kraft sum is 1), as
    // the decoders require of a book of more than one entry.
    for (int b = 0; b < book_count; b++) {
        double kraft = 0;
        for (int e = 0; e < vorbis_books[b].entries; e++)
            kraft += std::ldexp(1.0, -vorbis_books[b].length[e]);
        EXPECT_DOUBLE_EQ(kraft, 1.0) << b;
    }
}

TEST(mdct, equals_its_defining_sum)
{
    for (int n : {vorbis_short_block, vorbis_long_block}) {
        std::vector<double> x(static_cast<size_t>(n));
        uint32_t seed = 12345;
        for (double& v : x) {
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<double>(static_cast<int32_t>(seed >> 8) - (1 << 23)) / (1 << 23);
        }
        std::vector<double> got(static_cast<size_t>(n / 2));
        std::vector<double> work(static_cast<size_t>(2 * n));
        mdct_forward(mdct_tables_of(n), x.data(), got.data(), work.data());
        const double pi = 3.14159265358979323846;
        double worst = 0;
        for (int k = 0; k < n / 2; k++) {
            double sum = 0;
            for (int j = 0; j < n; j++)
                sum += x[static_cast<size_t>(j)] * std::cos(2 * pi / n * (j + 0.5 + n / 4.0) * (k + 0.5));
            worst = std::fmax(worst, std::fabs(sum * 4.0 / n - got[static_cast<size_t>(k)]));
        }
        EXPECT_LT(worst, 1e-12) << n;
    }
}

TEST(window, overlapping_slopes_are_power_complementary)
{
    // For every pair of neighbours, long or short, the square of a block's
    // falling slope plus the square of the next one's rising slope is 1
    // where they overlap, which the decoder's overlap-add relies on.
    const double pi = 3.14159265358979323846;
    for (int length : {vorbis_short_block / 2, vorbis_long_block / 2}) {
        const double* s = vorbis_slope(length);
        for (int i = 0; i < length; i++) {
            double inner = std::sin((i + 0.5) / length * pi / 2);
            EXPECT_NEAR(s[i], std::sin(pi / 2 * inner * inner), 1e-15);
            EXPECT_NEAR(s[i] * s[i] + s[length - 1 - i] * s[length - 1 - i], 1.0, 1e-15);
        }
    }
    // A long block between short ones: zero, the short slope centred on
    // the quarter, one, the short slope centred on three quarters, zero.
    std::vector<double> w(vorbis_long_block);
    vorbis_window(w.data(), vorbis_long_block, false, false);
    EXPECT_EQ(w[447], 0.0);
    EXPECT_EQ(w[448], vorbis_slope(128)[0]);
    EXPECT_EQ(w[1024], 1.0);
    EXPECT_EQ(w[1599], vorbis_slope(128)[0]);
    EXPECT_EQ(w[1600], 0.0);
}

TEST(coupling, the_decoder_inverse_gives_the_channels_back)
{
    for (int l = -9; l <= 9; l++) {
        for (int r = -9; r <= 9; r++) {
            int32_t m = l;
            int32_t a = r;
            square_polar_couple(&m, &a, 1);
            // The format's inverse of square-polar coupling.
            int32_t nl, nr;
            if (m > 0) {
                if (a > 0) {
                    nl = m;
                    nr = m - a;
                } else {
                    nr = m;
                    nl = m + a;
                }
            } else {
                if (a > 0) {
                    nl = m;
                    nr = m + a;
                } else {
                    nr = m;
                    nl = m - a;
                }
            }
            EXPECT_EQ(nl, l) << l << " " << r;
            EXPECT_EQ(nr, r) << l << " " << r;
        }
    }
}

TEST(coupling, keeps_the_coupled_values_within_the_books_reach)
{
    // Channels in opposite phase, far above a floor lowered as far as its
    // offset goes, each clamped to the largest value: their coupled angle,
    // the difference, must still be one the books can code.
    static block_workspace w;
    block_workspace_make(&w);
    block_settings s = block_settings_for(1000);  // Q 10
    for (psy_target& t : s.target)
        t.offset_db = -140.0;
    std::vector<double> left(vorbis_long_block), right(vorbis_long_block);
    uint32_t seed = 7;
    for (int i = 0; i < vorbis_long_block; i++) {
        seed = seed * 1664525u + 1013904223u;
        left[static_cast<size_t>(i)] = static_cast<double>(static_cast<int32_t>(seed >> 8) - (1 << 23)) / (1 << 23);
        right[static_cast<size_t>(i)] = -left[static_cast<size_t>(i)];
    }
    static unsigned char packet[vorbis_max_packet_bytes];
    encode_block(&w, &s, left.data(), right.data(), vorbis_long_block, true, true, packet);
    int32_t largest = 0;
    for (int32_t v : w.interleaved)
        largest = std::max(largest, v < 0 ? -v : v);
    EXPECT_GT(largest, residue_max_value / 2);
    EXPECT_LE(largest, residue_max_value);
}

TEST(psy_db, matches_the_c_library)
{
    const double values[] = {1.0e-280, 3.7e-19, 1.0e-7, 0.0123, 0.70710678, 1.0, 1.41421356, 2.0, 77.7, 6.02e23, 1.0e300};
    for (double v : values)
        EXPECT_NEAR(psy_db(v), 10.0 * std::log10(v), 1.0e-8) << v;
    EXPECT_LT(psy_db(0.0), -1000.0);
}

// MinGW-w64's math header leaves M_PI out in strict C++.
constexpr double test_pi = 3.14159265358979323846;

// A long block of a 100 Hz sine of the given peak with a 1 kHz one of peak
// 0.5 over a DC offset, through the encoder at quality 6: how far in dB the
// floor lies below the bass sine's own bin.
double floor_under_bass(double peak, double dc)
{
    static block_workspace w;
    block_workspace_make(&w);
    block_settings s = block_settings_for(600);
    std::vector<double> x(vorbis_long_block);
    for (int i = 0; i < vorbis_long_block; i++)
        x[static_cast<size_t>(i)] =
            dc + peak * std::sin(2 * test_pi * 100.0 * i / 44100.0) +
            0.5 * std::sin(2 * test_pi * 1000.0 * i / 44100.0);
    static unsigned char packet[vorbis_max_packet_bytes];
    encode_block(&w, &s, x.data(), x.data(), vorbis_long_block, true, true, packet);
    int bin = static_cast<int>(100.0 / (22050.0 / 1024));
    double coefficient = 0;
    for (int k = bin - 1; k <= bin + 1; k++)
        coefficient = std::max(coefficient, std::fabs(w.coefficients[0][k]));
    return 20.0 * std::log10(coefficient / w.curve[0][bin]);
}

TEST(psy_masking, lets_the_floor_under_the_bass)
{
    // The floor at bins below about 170 Hz sat near -20 dBFS whatever the
    // music, its point at 0 Hz taking the threshold of hearing at 0 Hz: a
    // bass line at -30 or -40 dBFS under a loud melody stood at or under
    // it. A DC offset of -49 dBFS must not lift it back.
    struct row {
        double peak;
        double dc;
    };
    const row rows[] = {{0.03, 0.0}, {0.03, 0.0035}, {0.01, 0.0}, {0.01, 0.0035}};
    for (const row& r : rows)
        EXPECT_GT(floor_under_bass(r.peak, r.dc), 12.0) << r.peak << " " << r.dc;
}

TEST(transient, a_kick_under_busy_hi_hats_counts)
{
    // Hi-hats, as steady high-passed noise at -26 dBFS, then a 60 Hz kick
    // at -6 dBFS from segment 20 on: the highs' first differences barely
    // move, the bass jumps.
    constexpr int32_t segment = 128;
    constexpr int32_t segments = 32;
    constexpr int32_t kick_segment = 20;
    std::vector<double> x(transient_lookback + segment * segments);
    uint32_t seed = 1;
    double previous = 0;
    for (size_t i = 0; i < x.size(); i++) {
        seed = seed * 1664525u + 1013904223u;
        double noise = static_cast<double>(static_cast<int32_t>(seed >> 8) - (1 << 23)) / (1 << 23);
        x[i] = 0.05 * (noise - previous);
        previous = noise;
        int64_t t = static_cast<int64_t>(i) - transient_lookback - kick_segment * segment;
        if (t >= 0)
            x[i] += 0.5 * std::sin(2 * test_pi * 60.0 * static_cast<double>(t) / 44100.0) * std::exp(-t / 4410.0);
    }
    std::vector<double> energy;
    std::vector<int32_t> found;
    for (int32_t s = 0; s < segments; s++) {
        const double* at = x.data() + transient_lookback + s * segment;
        double bands[transient_bands];
        transient_energies(at, at, segment, bands);
        double mean[transient_bands] = {};
        int32_t from = s >= 8 ? s - 8 : 0;
        for (int32_t k = from; k < s; k++)
            for (int32_t b = 0; b < transient_bands; b++)
                mean[b] += energy[static_cast<size_t>(k * transient_bands + b)] / (s - from);
        if (s >= 8 && transient_starts(bands, mean))
            found.push_back(s);
        for (int32_t b = 0; b < transient_bands; b++)
            energy.push_back(bands[b]);
    }
    ASSERT_FALSE(found.empty());
    EXPECT_GE(found.front(), kick_segment);
    EXPECT_LE(found.front(), kick_segment + 1);
}

}  // namespace
