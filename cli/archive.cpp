// The archive's checks before a rip or a listing: present, readable, the
// right edition's, long enough.
#include "cli/archive.h"

#include "cli/console.h"

archive_check check_archive(const edition_catalogue& cat)
{
    archive_check a = {archive_unreadable, no_handle, 0, 0, nullptr};
    open_status opened;
    a.handle = io_open_read(cat.archive_name, &opened, &a.error);
    if (opened == open_missing)
        a.state = archive_missing;
    if (opened != open_ok)
        return a;
    a.size = io_file_size(a.handle, &a.error);
    if (a.size < 0)
        return a;
    // Another edition's archive of the same name is refused even when it
    // is long enough: its tracks lie elsewhere.
    a.other = other_edition_of_size(cat, a.size);
    if (a.other != nullptr)
        a.state = archive_other_edition;
    else if (a.size < archive_extent(cat))
        a.state = archive_too_short;
    else
        a.state = archive_usable;
    return a;
}

void report_archive_problem(const edition_catalogue& cat, const archive_check& a)
{
    switch (a.state) {
    case archive_unreadable:
        say("cannot read %s: %s\n", cat.archive_name, io_error_text(a.error));
        break;
    case archive_too_short:
        say("%s is too short: %lld bytes, this edition needs %lld\n", cat.archive_name,
            static_cast<long long>(a.size), static_cast<long long>(archive_extent(cat)));
        break;
    case archive_other_edition:
        say("%s has the size of %s's archive (%lld bytes); run %s instead\n", cat.archive_name,
            a.other->program_name, static_cast<long long>(a.size), a.other->program_name);
        break;
    case archive_missing:
    case archive_usable:
        break;
    }
}

void release_archive(archive_check& a)
{
    // Only read from, so a failing close loses nothing.
    io_error ignored;
    if (a.handle != no_handle)
        io_close(a.handle, &ignored);
    a.handle = no_handle;
}
