// The edition tables: how the tracks tile each archive, and the rules for their names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "tests/shift_jis.h"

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

// One row of the independent copy of the four track tables.
struct layout_row {
    int32_t track, start, intro, total;
};

std::vector<layout_row> layout_of(char edition)
{
    std::ifstream in(BGMRIP_EDITION_NUMBERS);
    EXPECT_TRUE(in.good()) << BGMRIP_EDITION_NUMBERS;
    std::vector<layout_row> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        char letter;
        layout_row r;
        if (line.empty() || line[0] == '#' || !(fields >> letter >> r.track >> r.start >> r.intro >> r.total))
            continue;
        if (letter == edition)
            rows.push_back(r);
    }
    return rows;
}

// The independent copy of the four editions' file names, beside that of the
// layouts: edition, track, then the UTF-8 name to the end of the line.
std::vector<std::string> names_of(char edition)
{
    std::string path = BGMRIP_EDITION_NUMBERS;
    path = path.substr(0, path.find_last_of("/\\") + 1) + "edition_names.txt";
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    std::vector<std::string> names;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream fields(line);
        char letter;
        int32_t track;
        std::string name;
        if (line.empty() || line[0] == '#' || !(fields >> letter >> track >> std::ws) || !std::getline(fields, name))
            continue;
        if (letter != edition)
            continue;
        EXPECT_EQ(track, static_cast<int32_t>(names.size()) + 1) << line;
        names.push_back(name);
    }
    return names;
}

int64_t extent_of(const std::vector<layout_row>& rows)
{
    int64_t extent = 0;
    for (const layout_row& r : rows)
        extent = std::max(extent, int64_t{r.start} + r.total);
    return extent;
}

TEST(catalogue, tables_match_the_archive_layouts)
{
    for (const edition_case& c : editions) {
        SCOPED_TRACE(c.program);
        std::vector<layout_row> rows = layout_of(c.program[7]);
        ASSERT_EQ(static_cast<int32_t>(rows.size()), c.cat->track_count);
        for (size_t i = 0; i < rows.size(); i++) {
            const track_entry& e = c.cat->entries[i];
            SCOPED_TRACE(rows[i].track);
            EXPECT_EQ(rows[i].track, static_cast<int32_t>(i) + 1);
            EXPECT_EQ(e.start, rows[i].start);
            EXPECT_EQ(e.intro, rows[i].intro);
            EXPECT_EQ(e.total, rows[i].total);
        }
    }
}

TEST(catalogue, every_program_knows_all_four_archives)
{
    for (int i = 0; i < edition_count; i++) {
        const edition_case& c = editions[i];
        SCOPED_TRACE(c.program);
        EXPECT_STREQ(known_editions[i].program_name, c.program);
        EXPECT_STREQ(known_editions[i].archive_name, c.archive);
        EXPECT_EQ(known_editions[i].extent, extent_of(layout_of(c.program[7])));
        // The extent needs only the stored rows: the archive generator reads
        // it without deriving loop and end.
        std::vector<track_entry> stored(c.cat->entries, c.cat->entries + c.cat->track_count);
        for (track_entry& e : stored)
            e.loop = e.end = 0;
        edition_catalogue underived = *c.cat;
        underived.entries = stored.data();
        EXPECT_EQ(archive_extent(underived), known_editions[i].extent);
    }
}

TEST(catalogue, another_editions_archive_is_told_by_its_size)
{
    const int64_t a = extent_of(layout_of('a')), b = extent_of(layout_of('b'));
    const int64_t c = extent_of(layout_of('c')), d = extent_of(layout_of('d'));
    struct {
        edition_catalogue* cat;
        int64_t size;
        const char* other;  // nullptr: no other edition's archive
    } cases[] = {
        {&catalogue_a, c, "bgmrip-c"},      // both read kosnd.dat
        {&catalogue_c, a, "bgmrip-a"},
        {&catalogue_a, a, nullptr},         // its own
        {&catalogue_c, c, nullptr},
        {&catalogue_a, c + 4, nullptr},     // longer than any: accepted as today
        {&catalogue_a, b, nullptr},         // kosnd_tr.dat is another name
        {&catalogue_b, a, nullptr},
        {&catalogue_d, c, nullptr},
        {&catalogue_c, d, nullptr},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(std::string(t.cat->program_name) + " " + std::to_string(t.size));
        const edition_identity* other = other_edition_of_size(*t.cat, t.size);
        EXPECT_STREQ(other == nullptr ? nullptr : other->program_name, t.other);
    }
}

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

// Both forms of every name against the copy: the UTF-8 written to disk, and the
// Shift-JIS slot read back by the system's own converter.
TEST(catalogue, names_match_the_record)
{
    for (const edition_case& c : editions) {
        SCOPED_TRACE(c.program);
        const edition_catalogue& cat = *c.cat;
        std::vector<std::string> names = names_of(c.program[7]);
        ASSERT_EQ(static_cast<int32_t>(names.size()), cat.track_count);
        for (int32_t k = 1; k <= cat.track_count; k++) {
            SCOPED_TRACE(names[k - 1]);
            EXPECT_EQ(std::string(cat.utf8_names[k - 1]), names[k - 1]);
            EXPECT_EQ(cp932_to_utf8(name_slot(cat, k)), names[k - 1]);
        }
    }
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
