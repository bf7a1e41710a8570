// Positions derived from the stored catalogue rows, and lookups shared by every edition.
#include "catalogue/catalogue.h"

#include <cstring>

// The extents are the sums of every track's length plus the 16 bytes before
// the first; a test checks them against the four tables.
const edition_identity known_editions[edition_count] = {
    {"bgmrip-a", "kosnd.dat", 155417296},
    {"bgmrip-b", "kosnd_tr.dat", 126579408},
    {"bgmrip-c", "kosnd.dat", 403789620},
    {"bgmrip-d", "ursnd.dat", 92476188},
};

void derive_positions(edition_catalogue& cat)
{
    for (int32_t i = 0; i < cat.track_count; i++) {
        track_entry& e = cat.entries[i];
        e.loop = e.start + e.intro;
        e.end = e.start + e.total;
    }
}

const char* name_slot(const edition_catalogue& cat, int32_t k)
{
    return cat.names + static_cast<long>(k - 1) * cat.name_slot_width;
}

int32_t archive_extent(const edition_catalogue& cat)
{
    int32_t extent = 0;
    for (int32_t i = 0; i < cat.track_count; i++) {
        const track_entry& e = cat.entries[i];
        if (e.start + e.total > extent)
            extent = e.start + e.total;
    }
    return extent;
}

static const edition_identity* other_of_size(const edition_catalogue& cat, int64_t size, bool any_name)
{
    if (size == archive_extent(cat))
        return nullptr;
    for (const edition_identity& id : known_editions)
        if (std::strcmp(id.program_name, cat.program_name) != 0 && id.extent == size
            && (any_name || std::strcmp(id.archive_name, cat.archive_name) == 0))
            return &id;
    return nullptr;
}

const edition_identity* other_edition_of_size(const edition_catalogue& cat, int64_t size)
{
    return other_of_size(cat, size, false);
}

const edition_identity* any_other_edition_of_size(const edition_catalogue& cat, int64_t size)
{
    return other_of_size(cat, size, true);
}
