// The edition tables: how the tracks tile each archive, and the rules for their names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iconv.h>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"

namespace {

struct edition_case {
    edition_catalogue* cat;
    const char* program;
    const char* archive;
    int32_t tracks;
    int32_t slot;
    size_t longest;       // bytes of the longest Shift-JIS name
    int solidus_names;    // names holding the full-width solidus 0x81 0x5e
};

const edition_case editions[] = {
    {&catalogue_a, "bgmrip-a", "kosnd.dat", 7, 50, 42, 0},
    {&catalogue_b, "bgmrip-b", "kosnd_tr.dat", 8, 50, 36, 0},
    {&catalogue_c, "bgmrip-c", "kosnd.dat", 18, 50, 45, 0},
    {&catalogue_d, "bgmrip-d", "ursnd.dat", 7, 60, 53, 2},
};

TEST(catalogue, tracks_tile_the_archive_from_byte_16)
{
    for (const edition_case& c : editions) {
        SCOPED_TRACE(c.program);
        edition_catalogue& cat = *c.cat;
        derive_positions(cat);
        EXPECT_STREQ(cat.program_name, c.program);
        EXPECT_STREQ(cat.archive_name, c.archive);
        EXPECT_EQ(cat.track_count, c.tracks);
        EXPECT_EQ(cat.name_slot_width, c.slot);
        std::vector<track_entry> rows(cat.entries, cat.entries + cat.track_count);
        int64_t sum = 0;
        for (const track_entry& e : rows) {
            EXPECT_EQ(e.start % 4, 0);
            EXPECT_EQ(e.intro % 4, 0);
            EXPECT_EQ(e.total % 4, 0);
            EXPECT_GT(e.intro, 0);
            EXPECT_LT(e.intro, e.total);
            EXPECT_EQ(e.loop, e.start + e.intro);
            EXPECT_EQ(e.end, e.start + e.total);
            sum += e.total;
        }
        std::sort(rows.begin(), rows.end(),
                  [](const track_entry& x, const track_entry& y) { return x.start < y.start; });
        int32_t next = 16;
        for (const track_entry& e : rows) {
            EXPECT_EQ(e.start, next);
            next = e.end;
        }
        EXPECT_EQ(archive_extent(cat), next);
        EXPECT_EQ(sum + 16, next);
    }
}

std::string cp932_to_utf8(const char* sjis)
{
    iconv_t cd = iconv_open("UTF-8", "CP932");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    char out[256] = {};
    char* in_p = const_cast<char*>(sjis);
    size_t in_left = std::strlen(sjis);
    char* out_p = out;
    size_t out_left = sizeof out - 1;
    size_t r = iconv(cd, &in_p, &in_left, &out_p, &out_left);
    EXPECT_NE(r, static_cast<size_t>(-1)) << "not valid CP932: " << sjis;
    iconv_close(cd);
    return out;
}

TEST(catalogue, names_follow_the_rules)
{
    const unsigned char forbidden[] = {0x5c, 0x2f, 0x3a, 0x2a, 0x3f, 0x22, 0x3c, 0x3e, 0x7c};
    for (const edition_case& c : editions) {
        SCOPED_TRACE(c.program);
        const edition_catalogue& cat = *c.cat;
        size_t longest = 0;
        int solidus = 0;
        for (int32_t k = 1; k <= cat.track_count; k++) {
            const char* slot = name_slot(cat, k);
            size_t len = strnlen(slot, static_cast<size_t>(cat.name_slot_width));
            SCOPED_TRACE(cat.utf8_names[k - 1]);
            ASSERT_LT(len, static_cast<size_t>(cat.name_slot_width));  // the zero is inside
            longest = std::max(longest, len);
            std::string name(slot, len);
            char number[16];
            std::snprintf(number, sizeof number, "%02d ", k);
            EXPECT_EQ(name.substr(0, 3), number);
            EXPECT_GT(len, 7u);
            EXPECT_EQ(name.substr(len - 4), ".wav");
            for (unsigned char b : name)
                EXPECT_EQ(std::count(forbidden, forbidden + 9, b), 0) << "byte " << int(b);
            solidus += name.find("\x81\x5e") != std::string::npos;
            EXPECT_EQ(cp932_to_utf8(slot), cat.utf8_names[k - 1]);
        }
        EXPECT_EQ(longest, c.longest);
        EXPECT_EQ(solidus, c.solidus_names);
    }
}

}  // namespace
