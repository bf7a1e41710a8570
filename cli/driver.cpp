// The run: settings first, then the archive, then one file per selected track.
#include "cli/driver.h"

#include <cstdio>
#include <cstring>
#include <span>

#include "audio/io.h"
#include "audio/replaygain.h"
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
    case bad_ogg_quality:
        say("ogg quality must be 0-10\n");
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
    case track_in_use:
        say("cannot replace %s: it is open in another program; close it and run again\n", name);
        stop = false;
        break;
    case track_folder_refused:
        // Said by the caller, of the folder.
        break;
    case track_write_failed:
        say("cannot write %s: %s\n", name, io_error_text(t.error));
        break;
    // The file is complete under its name, but a step that would make it
    // last failed: the disk is as suspect as after a failed write.
    case track_named_unsynced:
        say("wrote %s, but cannot sync the folder: %s\n", name, io_error_text(t.error));
        break;
    case track_named_unclosed:
        say("wrote %s, but cannot close it: %s\n", name, io_error_text(t.error));
        break;
    case track_read_failed:
        report_read_failure(archive, -1, t.error);
        break;
    case track_archive_ended:
        report_read_failure(archive, t.ended_at, 0);
        break;
    // Rewritten by another program while it was read: the file would hold
    // a mix of two versions of the music, or tags measured from another.
    case track_archive_changed:
        say("cannot read %s: it changed while it was read\n", archive);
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

// Says that the current folder takes no file, with its absolute path.
static void report_folder_refused(io_error err)
{
    char folder[4096];
    if (!current_folder(folder, sizeof folder))
        std::snprintf(folder, sizeof folder, ".");
    say("cannot write into %s: %s\n", folder, io_error_text(err));
}

// A program started from Explorer whose folder takes no file (a game under
// Program Files, a disc) writes into an album folder in the user's Music
// folder instead, where the user finds music.
static bool enter_album_folder(const edition_catalogue& cat)
{
    char folder[4096];
    io_error ignored;
    if (!enter_music_folder(cat.album, folder, sizeof folder, &ignored))
        return false;
    say("Writing into %s\n", folder);
    return true;
}

static const track_piece whole[] = {whole_track};
static const track_piece split[] = {intro_piece, loop_piece};

// What the measuring pass found, for the tags of a run that writes them.
struct run_loudness {
    bool measured;
    track_loudness tracks[catalogue_max_tracks];
    album_loudness album;
};

static int rip_files(const edition_catalogue& cat, const run_settings& s, const archive_check& a,
                     bool own_console, const run_loudness& loudness)
{
    int status = 0;
    bool first_file = true;
    for (int32_t k = s.first_track; k <= s.last_track; k++) {
        for (track_piece piece : s.split ? std::span<const track_piece>(split) : std::span<const track_piece>(whole)) {
            char name[160], title[160];
            track_file_name(cat, k, file_extension(s), piece, name, sizeof name);
            track_title(cat, k, piece, title, sizeof title);
            say("Create %s ...\n", name);
            track_tags tags = {title, cat.album, k, cat.track_count};
            replaygain_comments gains;
            if (loudness.measured) {
                // Both files of a split track carry the whole track's figures.
                const track_loudness& t = loudness.tracks[k - 1];
                replaygain_comments_of(t, loudness.album, &gains);
                tags.gains = gains.list;
                tags.gain_count = gains.count;
                tags.measured = &t.check[piece == loop_piece ? 1 : 0];
            }
            piece_plan plan = plan_piece(cat.entries[k - 1], s, piece);
            track_result t = write_track_file(a.handle, name, plan.e, plan.s, tags);
            // Where the album's folder cannot be made, the first folder's refusal is said.
            if (t.status == track_folder_refused && own_console && first_file && enter_album_folder(cat)) {
                if (!temporary_sweep())
                    status = 1;
                say("Create %s ...\n", name);
                t = write_track_file(a.handle, name, plan.e, plan.s, tags);
            }
            first_file = false;
            if (t.status != track_written || t.remove_error != 0)
                status = 1;
            if (t.status == track_folder_refused) {
                // Every other track would fail the same way.
                report_folder_refused(t.error);
                return status;
            }
            if (report_track_failure(a.path, name, t))
                return status;
        }
    }
    return status;
}

// The files of the run, announced to the renderer in their order, so that
// what it can make of them ahead (a FLAC file's MD5) is made meanwhile.
static int rip_tracks(const edition_catalogue& cat, const run_settings& s, const archive_check& a,
                      bool own_console, const run_loudness& loudness)
{
    static piece_plan files[render_ahead_capacity];
    int32_t count = 0;
    for (int32_t k = s.first_track; k <= s.last_track; k++)
        for (track_piece piece : s.split ? std::span<const track_piece>(split) : std::span<const track_piece>(whole))
            if (count < render_ahead_capacity)
                files[count++] = plan_piece(cat.entries[k - 1], s, piece);
    render_ahead_begin(a.handle, files, count);
    int status = rip_files(cat, s, a, own_console, loudness);
    render_ahead_end();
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

// Says why the archive cannot be ripped; in a window of its own, a missing
// archive also says how to give it.
static void report_unusable_archive(const edition_catalogue& cat, const archive_check& a, bool own_console)
{
    if (a.state != archive_missing) {
        report_archive_problem(cat, a);
        return;
    }
    if (!report_missing_archive(cat, a) && own_console)
        say(" Drop %s onto %s.exe, or put %s.exe in the folder that holds it.\n", cat.archive_name,
            cat.program_name, cat.program_name);
}

// Whether the settings' files take ReplayGain tags: FLAC and Ogg Vorbis.
static bool writes_gain_tags(const run_settings& s)
{
    return s.replaygain && (s.flac || s.ogg);
}

// The loudness of every track, read from the archive before the first file
// is begun, since each file's head holds the album's figures; false, said
// so, when the archive cannot be read.
static bool measure_run(const edition_catalogue& cat, const run_settings& s, const archive_check& a,
                        run_loudness* loudness)
{
    render_result r = measure_album(a.handle, cat, s, loudness->tracks, &loudness->album);
    if (r.status != render_ok)
        report_read_failure(a.path, r.status == render_archive_ended ? r.ended_at : -1, r.error);
    loudness->measured = r.status == render_ok;
    return loudness->measured;
}

static int rip(const edition_catalogue& cat, const run_settings& s, const char* word, bool own_console)
{
    archive_check a = check_archive(cat, word);
    int status = 1;
    if (a.state != archive_usable) {
        report_unusable_archive(cat, a, own_console);
    } else if (!own_console || !a.named || enter_archive_folder(a)) {
        run_loudness loudness = {};
        if (writes_gain_tags(s))
            say("Measure loudness of %d tracks ...\n", cat.track_count);
        // A failed measure leaves the folder as it was, leftovers and all.
        if (!writes_gain_tags(s) || measure_run(cat, s, a, &loudness)) {
            bool swept = temporary_sweep();
            status = rip_tracks(cat, s, a, own_console, loudness);
            if (!swept)
                status = 1;
        }
    }
    release_archive(a);
    return status;
}

// What the words of a run come to before the archive is opened.
enum words_outcome {
    words_rip,         // the notes and summary line are shown: rip with the settings
    words_shown,       // the usage text, the version or the listing is shown
    words_refused,     // a setting is refused, and said so
    words_unmeasured,  // the listing is shown, but the archive could not be measured for its gains
};

// The line that says which tracks a rip writes and how.
static void print_summary(const run_settings& s)
{
    char settings_shown[128];
    settings_text(s, settings_shown, sizeof settings_shown);
    say("track=%d-%d , %s\n", s.first_track, s.last_track, settings_shown);
}

static words_outcome take_words(edition_catalogue& cat, int argc, char** argv, run_settings* settings)
{
    run_mode mode = find_mode(argc, argv);
    if (mode == mode_help) {
        print_help(cat);
        return words_shown;
    }
    if (mode == mode_version) {
        print_version(cat);
        return words_shown;
    }
    print_notes(argc, argv);
    run_settings s = parse_arguments(argc, argv, cat.track_count);
    if (s.replaygain && !s.flac && !s.ogg)
        say("note: --replaygain tags FLAC and Ogg Vorbis files only; the WAV files are written without it\n");
    if (split_refused(argc, argv, s)) {
        say("--split writes each track's intro and loop once: leave out the repeat count, the length and the fade\n");
        return words_refused;
    }
    settings_error err = validate_settings(s, cat.track_count);
    if (err != settings_ok) {
        report_settings_error(err, cat.track_count);
        return words_refused;
    }
    if (int32_t k = track_with_faded_loop(cat, s)) {
        say("loop points need an unfaded first loop (track %d): raise the %s, "
            "or fade after the last pass with F\n", k, s.length > 0 ? "length" : "repeat count");
        return words_refused;
    }
    const char* word = archive_word(argc, argv);
    if (mode == mode_list)
        return print_listing(cat, s, word) ? words_shown : words_unmeasured;
    print_summary(s);
    *settings = s;
    return words_rip;
}

int32_t typed_words(const char* line, char* text, char** words)
{
    int32_t count = 0;
    char* end = text;  // where the next byte of a word goes
    bool in_word = false, quoted = false;
    for (const char* c = line; *c != '\0'; c++) {
        if (!in_word && *c != ' ' && *c != '\t')
            words[count++] = end;
        if (*c == '"') {
            quoted = !quoted;
            in_word = true;
        } else if ((*c == ' ' || *c == '\t') && !quoted) {
            if (in_word)
                *end++ = '\0';
            in_word = false;
        } else {
            *end++ = *c;
            in_word = true;
        }
    }
    if (in_word)
        *end = '\0';
    return count;
}

// Says what Enter at the next question does, after a typed line that started
// no rip pushed the summary line out of sight: the settings of the words the
// program was given, and those words as they would be typed (a word with a
// blank in quotes), since the summary line names neither the format (but
// for an Ogg Vorbis file's quality) nor the loop marks.
static void print_what_enter_does(int argc, char** argv, words_outcome given, const run_settings& s)
{
    if (given != words_rip) {
        say("Enter closes without ripping\n");
        return;
    }
    print_summary(s);
    say("Enter rips with:");
    if (argc < 2)
        say(" the defaults");
    for (int i = 1; i < argc; i++) {
        const char* quote = argv[i][0] == '\0' || std::strpbrk(argv[i], " \t") != nullptr ? "\"" : "";
        say(" %s%s%s", quote, argv[i], quote);
    }
    say("\n");
}

// A program in a window of its own (started from Explorer) shows what its
// words come to and lets the user type settings to add to them before it
// starts, since there is no command line to give them on.
static int ask_in_window(edition_catalogue& cat, int argc, char** argv, words_outcome given,
                         const run_settings& s)
{
    const char* word = archive_word(argc, argv);
    if (given == words_rip) {
        // Nothing to ask when there is nothing to rip.
        archive_check a = check_archive(cat, word);
        bool usable = a.state == archive_usable;
        if (!usable)
            report_unusable_archive(cat, a, true);
        release_archive(a);
        if (!usable)
            return 1;
    }
    for (;;) {
        // The words of the line go after the program's own, as if they had
        // been given with a dropped archive: room for those a command line
        // can hold (each takes a UTF-16 unit and a blank) and those of a line.
        static char line[console_line_capacity], text[console_line_capacity];
        static char* words[32768 / 2 + console_line_capacity / 2 + 2];
        constexpr size_t room = sizeof words / sizeof words[0];
        if (!console_ask("Type settings such as 3 F10 --flac, or press Enter to start: ", line)
            || static_cast<size_t>(argc) + std::strlen(line) / 2 + 2 > room) {
            say("\ncannot read the settings typed\n");
            return 1;
        }
        for (int i = 0; i < argc; i++)
            words[i] = argv[i];
        int32_t typed = typed_words(line, text, words + argc);
        if (typed == 0) {
            if (given == words_rip)
                return rip(cat, s, word, true);
            return given == words_shown ? 0 : 1;
        }
        int n = argc + typed;
        words[n] = nullptr;
        run_settings typed_settings;
        if (take_words(cat, n, words, &typed_settings) == words_rip)
            return rip(cat, typed_settings, archive_word(n, words), true);
        // Shown or refused: the settings stay as they were, and the user may type again.
        print_what_enter_does(argc, argv, given, s);
    }
}

int run_program(edition_catalogue& cat, int argc, char** argv, bool own_console)
{
    derive_positions(cat);
    // Before the first line is printed: standard output may be a file under
    // a size limit too.
    install_cleanup_handlers();
    run_settings s;
    words_outcome o = take_words(cat, argc, argv, &s);
    if (own_console)
        return ask_in_window(cat, argc, argv, o, s);
    if (o != words_rip)
        return o == words_shown ? 0 : 1;
    return rip(cat, s, archive_word(argc, argv), false);
}

int run_main(edition_catalogue& cat, int argc, char** argv)
{
    console_start();
    // Asked once, before anything is printed: a program alone in its console
    // asks for settings, writes beside a dropped archive and keeps the window
    // open at the end.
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
