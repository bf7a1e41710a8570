// The run: settings first, then the archive, then one file per selected track.
#include "cli/driver.h"

#include <cstdio>
#include <cstring>

#include "audio/io.h"
#include "cli/archive.h"
#include "cli/arguments.h"
#include "cli/console.h"
#include "cli/listing.h"
#include "cli/output_file.h"
#include "cli/temporary_file.h"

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

// Says why a track failed; true when the run cannot go on, since the next
// track would only fail the same way. A file that cannot be created may be
// a single name's problem (a directory in its place).
static bool report_track_failure(const edition_catalogue& cat, const char* name, const track_result& t)
{
    switch (t.status) {
    case track_written:
        return false;
    case track_not_created:
        say("cannot create %s: %s\n", name, io_error_text(t.error));
        return false;
    case track_write_failed:
        say("cannot write %s: %s\n", name, io_error_text(t.error));
        return true;
    case track_read_failed:
        say("cannot read %s: %s\n", cat.archive_name, io_error_text(t.error));
        return true;
    case track_archive_ended:
        say("cannot read %s: it ends at byte %lld\n", cat.archive_name,
            static_cast<long long>(t.ended_at));
        return true;
    }
    return true;
}

// Track k's file name: its catalogue name, ending in ".flac" for a FLAC file.
static void track_file_name(const edition_catalogue& cat, int32_t k, bool flac, char* out, size_t size)
{
    const char* name = cat.utf8_names[k - 1];
    int stem = static_cast<int>(std::strlen(name)) - 4;  // without ".wav"
    std::snprintf(out, size, "%.*s%s", stem, name, flac ? ".flac" : ".wav");
}

// Track k's title, as its file name has it between the number and the extension.
static void track_title(const edition_catalogue& cat, int32_t k, char* out, size_t size)
{
    const char* name = cat.utf8_names[k - 1];
    std::snprintf(out, size, "%.*s", static_cast<int>(std::strlen(name)) - 3 - 4, name + 3);
}

static int rip_tracks(const edition_catalogue& cat, const run_settings& s, io_handle archive)
{
    int status = 0;
    for (int32_t k = s.first_track; k <= s.last_track; k++) {
        char name[160], title[160];
        track_file_name(cat, k, s.flac, name, sizeof name);
        track_title(cat, k, title, sizeof title);
        say("Create %s ...\n", name);
        track_tags tags = {title, cat.album, k, cat.track_count};
        track_result t = write_track_file(archive, name, cat.entries[k - 1], s, tags);
        if (t.status != track_written)
            status = 1;
        if (report_track_failure(cat, name, t))
            break;
    }
    return status;
}

static int rip(const edition_catalogue& cat, const run_settings& s)
{
    archive_check a = check_archive(cat);
    int status = 1;
    if (a.state == archive_missing)
        say("%s not found.", cat.archive_name);
    else if (a.state == archive_usable)
        status = rip_tracks(cat, s, a.handle);
    else
        report_archive_problem(cat, a);
    release_archive(a);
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
    if (int32_t k = track_with_faded_loop(cat, s)) {
        say("loop points need an unfaded first loop (track %d): raise the repeat count or shorten the fade\n", k);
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

int run_main(edition_catalogue& cat, int argc, char** argv)
{
    console_start();
    int status = run_program(cat, argc, argv);
    if (!console_finish()) {
        console_complain("cannot write standard output\n");
        status = 1;
    }
    return status;
}
