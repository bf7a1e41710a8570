// The archive's checks before a rip or a listing: present, readable, the
// right edition's, long enough.
#include "cli/archive.h"

#include <cstdio>
#include <cstring>

#include "cli/console.h"
#include "cli/file_kind.h"
#include "cli/paths.h"

archive_check check_archive(const edition_catalogue& cat, const char* word)
{
    archive_check a = {archive_unreadable, word != nullptr ? word : cat.archive_name, word != nullptr,
                       no_handle, 0, 0, nullptr};
    // Told before the open too, which a device may act on (a tape rewinds)
    // and a socket refuses.
    if (neither_file_nor_disk(a.path, no_handle)) {
        a.state = archive_not_file;
        return a;
    }
    open_status opened;
    a.handle = io_open_read(a.path, &opened, &a.error);
    if (opened == open_missing)
        a.state = archive_missing;
    if (opened != open_ok)
        return a;
    if (neither_file_nor_disk(a.path, a.handle)) {
        a.state = archive_not_file;
        return a;
    }
    a.size = io_file_size(a.handle, &a.error);
    if (a.size < 0)
        return a;
    // Another edition's archive is refused even when it is long enough:
    // its tracks lie elsewhere.
    a.other = a.named ? any_other_edition_of_size(cat, a.size) : other_edition_of_size(cat, a.size);
    if (a.other != nullptr)
        a.state = archive_other_edition;
    else if (a.size < archive_extent(cat))
        a.state = archive_too_short;
    else
        a.state = archive_usable;
    return a;
}

// The first other edition, in the order of the programs, whose archive lies
// in the folder where this one was looked for, with exactly its size.
static const edition_identity* edition_beside(const edition_catalogue& cat, const archive_check& a)
{
    for (const edition_identity& id : known_editions) {
        if (std::strcmp(id.program_name, cat.program_name) == 0)
            continue;
        char path[4096];
        int n = std::snprintf(path, sizeof path, "%.*s%s", static_cast<int>(folder_length(a.path)), a.path,
                              id.archive_name);
        if (n < 0 || static_cast<size_t>(n) >= sizeof path)
            continue;
        open_status opened;
        io_error ignored;
        io_handle h = io_open_read(path, &opened, &ignored);
        if (opened != open_ok)
            continue;
        int64_t size = io_file_size(h, &ignored);
        io_close(h, &ignored);
        if (size == id.extent)
            return &id;
    }
    return nullptr;
}

bool archive_problem_text(const edition_catalogue& cat, const archive_check& a, char* out, size_t size)
{
    out[0] = '\0';
    switch (a.state) {
    case archive_missing: {
        const edition_identity* other = edition_beside(cat, a);
        if (other == nullptr) {
            std::snprintf(out, size, "%s not found.", a.path);
            return false;
        }
        std::snprintf(out, size, "%s not found. The folder holds %s, the archive of %s: run %s instead", a.path,
                      other->archive_name, other->program_name, other->program_name);
        break;
    }
    case archive_unreadable:
        std::snprintf(out, size, "cannot read %s: %s", a.path, io_error_text(a.error));
        break;
    case archive_not_file:
        std::snprintf(out, size, "cannot read %s: not a file or a disk", a.path);
        break;
    case archive_too_short:
        std::snprintf(out, size, "%s is too short: %lld bytes, this edition needs %lld", a.path,
                      static_cast<long long>(a.size), static_cast<long long>(archive_extent(cat)));
        break;
    case archive_other_edition:
        std::snprintf(out, size, "%s has the size of %s's archive (%lld bytes); run %s instead", a.path,
                      a.other->program_name, static_cast<long long>(a.size), a.other->program_name);
        break;
    case archive_usable:
        break;
    }
    return true;
}

// As long as any message say() writes.
constexpr size_t longest_archive_text = longest_message;

bool report_archive_problem(const edition_catalogue& cat, const archive_check& a)
{
    static char text[longest_archive_text];
    bool ended = archive_problem_text(cat, a, text, sizeof text);
    say(ended ? "%s\n" : "%s", text);
    return ended;
}

void read_failure_text(const char* path, int64_t ended_at, io_error err, char* out, size_t size)
{
    if (ended_at >= 0)
        std::snprintf(out, size, "cannot read %s: it ends at byte %lld", path, static_cast<long long>(ended_at));
    else
        std::snprintf(out, size, "cannot read %s: %s", path, io_error_text(err));
}

void report_read_failure(const char* path, int64_t ended_at, io_error err)
{
    static char text[longest_archive_text];
    read_failure_text(path, ended_at, err, text, sizeof text);
    say("%s\n", text);
}

void release_archive(archive_check& a)
{
    // Only read from, so a failing close loses nothing.
    io_error ignored;
    if (a.handle != no_handle)
        io_close(a.handle, &ignored);
    a.handle = no_handle;
}
