// The run: settings first, then the archive, then one file per selected track.
#include "cli/driver.h"

#include <cstdio>
#include <cstring>
#include <span>

#include "audio/io.h"
#include "cli/archive.h"
#include "cli/arguments.h"
#include "cli/console.h"
#include "cli/listing.h"
#include "cli/output_file.h"
#include "cli/paths.h"
#include "cli/temporary_file.h"

static void report_settings_error(settings_error err, int32_t track_count)
{
    switch (err) {
    case bad_length:
        say("length must be 0:01 to 6:00:00 (seconds, M:SS or H:MM:SS)\n");
        break;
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

// The longest word a note shows whole; a longer one is cut at a character's
// start and marked, so that a pasted paragraph does not flood the console.
constexpr size_t longest_noted_word = 40;

// Says of every word without a number which setting it sets to 0, since the
// grammar reads a missing number as 0 without a complaint of its own.
static void print_notes(int argc, char** argv)
{
    for (int i = 1; i < argc; i++) {
        const char* setting = setting_read_as_zero(argv[i]);
        if (setting == nullptr)
            continue;
        size_t n = std::strlen(argv[i]);
        const char* more = "";
        if (n > longest_noted_word) {
            n = longest_noted_word;
            // Back to the first byte of the character that would be cut.
            while (n > 0 && (static_cast<unsigned char>(argv[i][n]) & 0xc0) == 0x80)
                n--;
            more = "...";
        }
        const char* meant = near_miss_of(argv[i]);
        say("note: \"%.*s%s\" is read as %s 0%s%s%s\n", static_cast<int>(n), argv[i], more, setting,
            meant != nullptr ? "; did you mean " : "", meant != nullptr ? meant : "", meant != nullptr ? "?" : "");
    }
}

// Says why a track failed; true when the run cannot go on, since the next
// track would only fail the same way. A file that cannot be created may be
// a single name's problem (a directory in its place).
static bool report_track_failure(const char* archive, const char* name, const track_result& t)
{
    bool stop = true;
    switch (t.status) {
    case track_written:
        stop = false;
        break;
    case track_not_created:
        say("cannot create %s: %s\n", name, io_error_text(t.error));
        stop = false;
        break;
    case track_write_failed:
        say("cannot write %s: %s\n", name, io_error_text(t.error));
        break;
    case track_read_failed:
        say("cannot read %s: %s\n", archive, io_error_text(t.error));
        break;
    case track_archive_ended:
        say("cannot read %s: it ends at byte %lld\n", archive, static_cast<long long>(t.ended_at));
        break;
    }
    if (t.remove_error != 0)
        say("cannot remove %s: %s\n", t.leftover, io_error_text(t.remove_error));
    return stop;
}

// Track k's title, as its file name has it between the number and the
// extension, with the piece's suffix.
static void track_title(const edition_catalogue& cat, int32_t k, track_piece piece, char* out, size_t size)
{
    const char* name = cat.utf8_names[k - 1];
    std::snprintf(out, size, "%.*s%s", static_cast<int>(std::strlen(name)) - 3 - 4, name + 3, piece_suffix(piece));
}

static int rip_tracks(const edition_catalogue& cat, const run_settings& s, const archive_check& a)
{
    static const track_piece whole[] = {whole_track};
    static const track_piece split[] = {intro_piece, loop_piece};
    int status = 0;
    for (int32_t k = s.first_track; k <= s.last_track; k++) {
        for (track_piece piece : s.split ? std::span<const track_piece>(split) : std::span<const track_piece>(whole)) {
            char name[160], title[160];
            track_file_name(cat, k, s.flac, piece, name, sizeof name);
            track_title(cat, k, piece, title, sizeof title);
            say("Create %s ...\n", name);
            track_tags tags = {title, cat.album, k, cat.track_count};
            piece_plan plan = plan_piece(cat.entries[k - 1], s, piece);
            track_result t = write_track_file(a.handle, name, plan.e, plan.s, tags);
            if (t.status != track_written || t.remove_error != 0)
                status = 1;
            if (report_track_failure(a.path, name, t))
                return status;
        }
    }
    return status;
}

// A program started by a drop onto it rips the dropped archive where it
// lies: its console closes at the end, and the user looks for the files
// beside the archive. The path is the word as given without its file name;
// a root keeps its separator ("/", "F:\").
static bool enter_archive_folder(const archive_check& a)
{
    char folder[4096];
    size_t n = folder_length(a.path);
    if (n == 0 || n >= sizeof folder)
        return true;
    std::memcpy(folder, a.path, n);
    folder[n] = '\0';
    io_error err = 0;
    if (!enter_folder(folder, &err)) {
        say("cannot write into %s: %s\n", folder, io_error_text(err));
        return false;
    }
    bool root = n == 1 || (n == 3 && folder[1] == ':');
    if (!root && (folder[n - 1] == '/' || folder[n - 1] == '\\'))
        folder[n - 1] = '\0';
    say("Writing into %s\n", folder);
    return true;
}

static int rip(const edition_catalogue& cat, const run_settings& s, const char* word, bool own_console)
{
    archive_check a = check_archive(cat, word);
    int status = 1;
    if (a.state == archive_missing) {
        report_missing_archive(cat, a);
    } else if (a.state != archive_usable) {
        report_archive_problem(cat, a);
    } else if (!own_console || !a.named || enter_archive_folder(a)) {
        bool swept = temporary_sweep();
        status = rip_tracks(cat, s, a);
        if (!swept)
            status = 1;
    }
    release_archive(a);
    return status;
}

int run_program(edition_catalogue& cat, int argc, char** argv, bool own_console)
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
    print_notes(argc, argv);
    run_settings s = parse_arguments(argc, argv, cat.track_count);
    if (split_refused(argc, argv, s)) {
        say("--split writes each track's intro and loop once: leave out the repeat count, the length and the fade\n");
        return 1;
    }
    settings_error err = validate_settings(s, cat.track_count);
    if (err != settings_ok) {
        report_settings_error(err, cat.track_count);
        return 1;
    }
    if (int32_t k = track_with_faded_loop(cat, s)) {
        say("loop points need an unfaded first loop (track %d): raise the %s, "
            "or fade after the last pass with F\n", k, s.length > 0 ? "length" : "repeat count");
        return 1;
    }
    const char* word = archive_word(argc, argv);
    if (mode == mode_list) {
        print_listing(cat, s, word);
        return 0;
    }
    char settings[128];
    settings_text(s, settings, sizeof settings);
    say("track=%d-%d , %s\n", s.first_track, s.last_track, settings);
    return rip(cat, s, word, own_console);
}

int run_main(edition_catalogue& cat, int argc, char** argv)
{
    console_start();
    // Asked once, before anything is printed: a program alone in its console
    // writes beside a dropped archive and keeps the window open at the end.
    bool own_console = console_is_own();
    int status = run_program(cat, argc, argv, own_console);
    if (own_console)
        console_pause();
    if (!console_finish()) {
        console_complain("cannot write standard output\n");
        status = 1;
    }
    return status;
}
