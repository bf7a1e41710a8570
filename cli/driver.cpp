// The run: settings first, then the archive, then one file per selected track.
#include "cli/driver.h"

#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "audio/io.h"
#include "cli/arguments.h"
#include "cli/listing.h"
#include "cli/output_file.h"

void say(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
}

static void report_settings_error(settings_error err, int32_t track_count)
{
    switch (err) {
    case bad_repeat:
        say("repeat must be 1-10\n");
        break;
    case bad_fade:
        say("fade must be 0-30\n");
        break;
    case bad_pattern:
        say("fade pattern must be 0-3\n");
        break;
    case bad_track:
        say("track number must be 1-%d\n", track_count);
        break;
    case settings_ok:
        break;
    }
}

// Writes the selected tracks; stops at a read or write failure, which would
// only repeat for the next track, but goes on past a file it cannot create.
static int rip_tracks(const edition_catalogue& cat, const run_settings& s, int archive_fd)
{
    int status = 0;
    for (int32_t k = s.first_track; k <= s.last_track; k++) {
        const char* name = cat.utf8_names[k - 1];
        say("Create %s ...\n", name);
        switch (write_track_file(archive_fd, name, cat.entries[k - 1], s)) {
        case track_written:
            continue;
        case track_not_created:
            say("cannot create %s\n", name);
            status = 1;
            continue;
        case track_write_failed:
            say("cannot write %s\n", name);
            return 1;
        case track_read_failed:
            say("cannot read %s\n", cat.archive_name);
            return 1;
        }
    }
    return status;
}

archive_check check_archive(const edition_catalogue& cat)
{
    // Without O_NONBLOCK a named pipe would hang the open; regular files and
    // devices read the same either way, and anything else fails the size check.
    int fd = open(cat.archive_name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {archive_missing, -1, 0};
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    int64_t size = io_archive_size(fd);
    if (size < 0)
        return {archive_unreadable, fd, 0};
    return {size < archive_extent(cat) ? archive_too_short : archive_usable, fd, size};
}

static int rip(const edition_catalogue& cat, const run_settings& s)
{
    archive_check a = check_archive(cat);
    int status = 1;
    switch (a.state) {
    case archive_missing:
        say("%s not found.", cat.archive_name);
        return 1;
    case archive_unreadable:
        say("cannot read %s\n", cat.archive_name);
        break;
    case archive_too_short:
        say("%s is too short: %lld bytes, this edition needs %lld\n", cat.archive_name,
            static_cast<long long>(a.size), static_cast<long long>(archive_extent(cat)));
        break;
    case archive_usable:
        status = rip_tracks(cat, s, a.fd);
        break;
    }
    close(a.fd);
    return status;
}

int run_program(edition_catalogue& cat, int argc, char** argv)
{
    derive_positions(cat);
    // Before the first line is printed: standard output may be a file under
    // a size limit too.
    install_cleanup_handlers();
    run_mode mode = find_mode(argc, argv);
    if (mode == mode_help) {
        print_help(cat);
        return 0;
    }
    if (mode == mode_version) {
        print_version(cat);
        return 0;
    }
    run_settings s = parse_arguments(argc, argv, cat.track_count);
    settings_error err = validate_settings(s, cat.track_count);
    if (err != settings_ok) {
        report_settings_error(err, cat.track_count);
        return 1;
    }
    if (mode == mode_list) {
        print_listing(cat, s);
        return 0;
    }
    say("track=%d-%d , repeat=%d , fade=%d , fade pattern=%d\n", s.first_track, s.last_track,
        s.repeat, s.fade, s.pattern);
    return rip(cat, s);
}
