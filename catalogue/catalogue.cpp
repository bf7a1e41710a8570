// Positions derived from the stored catalogue rows, and lookups shared by every edition.
#include "catalogue/catalogue.h"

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
