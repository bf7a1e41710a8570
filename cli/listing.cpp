// The usage text, the version line and the catalogue listing.
#include "cli/listing.h"

#include <cstdio>
#include <cstring>
#include <span>

#include "audio/loudness.h"
#include "audio/renderer.h"
#include "audio/replaygain.h"
#include "cli/archive.h"
#include "cli/arguments.h"
#include "cli/console.h"
#include "cli/json.h"
#include "cli/output_file.h"

void print_help(const edition_catalogue& cat)
{
    const char* p = cat.program_name;
    say("usage: %s [N | --length=TIME] [fN | FN] [pN] [tN] [--loop-points]\n"
        "                [--flac | --ogg[=Q]] [--replaygain] [ARCHIVE]\n"
        "       %s --split [pN] [tN] [--loop-points] [--flac | --ogg[=Q]]\n"
        "                [--replaygain] [ARCHIVE]\n"
        "       %s --list [--json] [the same arguments]\n"
        "       %s -h | --help | --version\n"
        "\n",
        p, p, p, p);
    say("rips the %d tracks of the music archive %s, read from the current\n"
        "folder or from the file ARCHIVE names, into wav, flac or ogg vorbis files\n"
        "(16-bit stereo, 44100 hz) in the current folder, one per track, named\n"
        "after it, such as \"%s\".\n"
        "each file holds the intro, then the loop section N times in all, and an\n"
        "optional fade-out. an existing file of that name is replaced once the new\n"
        "one is complete.\n"
        "\n",
        cat.track_count, cat.archive_name, cat.utf8_names[0]);
    say("  N        loop passes, 1-10 (default 2); the first pass plays the intro too\n"
        "  --length=TIME  instead of N: for each track the fewest passes that make\n"
        "           it at least TIME long, TIME as seconds, M:SS or H:MM:SS,\n"
        "           0:01 to 6:00:00; the fades act on them as on N passes\n"
        "  fN       fade out the last N seconds played, 0-30 (default 0: no fade);\n"
        "           the length of the file stays the same\n"
        "  FN       append N seconds after the final pass, replaying the loop\n"
        "           while fading out, 0-30 (shown as fade=-N)\n"
        "  pN, PN   fade curve, 0-3 (default 0): 0 exponential (down to -60 db),\n"
        "           1 linear, 2 the mean of those two, 3 raised cosine\n"
        "  tN, TN   write track N only, 1-%d (default: every track)\n"
        "  --loop-points  mark the loop in every file, a smpl chunk in wav and\n"
        "           LOOPSTART and LOOPLENGTH tags in flac and ogg vorbis, so that\n"
        "           players which understand it loop the track for ever; a fade\n"
        "           must then leave the first loop unfaded\n"
        "  --flac   write lossless flac files instead, tagged with the title,\n"
        "           the album and the track number (and the loop as LOOPSTART\n"
        "           and LOOPLENGTH with --loop-points)\n"
        "  --ogg, --ogg=Q  write ogg vorbis files instead, tagged as flac files\n"
        "           are, at quality Q, 0-10 (default 6), about the size oggenc -q Q\n"
        "           gives; Q may have one or two decimals (4.5, 7.25); the last of\n"
        "           --flac, --ogg and --ogg=Q counts\n"
        "  --split  write each track as two files, \"NN TITLE (intro).wav\" and\n"
        "           \"NN TITLE (loop).wav\" (.flac, .ogg with --flac, --ogg), which\n"
        "           played in turn are a one-pass rip; with --loop-points the loop\n"
        "           file is marked as looping whole; takes no N, length or fade\n"
        "  --replaygain  tag flac and ogg vorbis files with replaygain gains and\n"
        "           peaks, of the track and of the album (every track, whichever\n"
        "           is written), for players that even out loudness; every track\n"
        "           is measured first\n"
        "  ARCHIVE  a word with a slash (on windows also a backslash, or a drive\n"
        "           letter and a colon), or one ending in .dat without a number,\n"
        "           is the path of the archive to read\n"
        "  --list   show each selected track's intro and loop lengths, its loop\n"
        "           start and length in frames, its passes, and the length of the\n"
        "           file the other options would give (of both with --split),\n"
        "           then whether the archive is there; writes nothing (with\n"
        "           --replaygain it measures the archive and shows the gains)\n"
        "  --json   with --list: the listing as one line of JSON, for scripts\n"
        "  -h, --help   show this text, whatever else is on the line\n"
        "  --version    show the version\n"
        "\n"
        "a value is written right after its letter, in the same argument; a word\n"
        "without a number sets its value to 0, one with more after its number is\n"
        "read as that number, and a note says so. when two arguments set the\n"
        "same thing, the later one wins. the manual page (man bgmrip, or\n"
        "bgmrip-manual.txt beside the windows programs) gives every rule of the\n"
        "words and every message.\n"
        "\n",
        cat.track_count);
    say("examples:\n"
        "  %s              every track, the loop played twice, no fade\n"
        "  %s 3 f10 p3 t2  track 2, three passes, the last 10 seconds faded\n"
        "                        with the raised cosine\n"
        "  %s 1 F5 p1      every track once, then 5 more seconds fading out\n"
        "                        linearly\n"
        "  %s --flac --loop-points  every track as a flac file that loops\n"
        "  %s --ogg --loop-points  every track as an ogg vorbis file that loops\n"
        "  %s --length=10:00 F10  every track at least ten minutes long,\n"
        "                        then 10 more seconds fading out\n"
        "  %s --split --loop-points  the intro and the loop as files of\n"
        "                        their own, for a game engine\n"
        "  %s --flac --replaygain  every track as a flac file that a\n"
        "                        library player evens out\n"
        "\n"
        "the exit status is 0 when every selected track was written, 1 otherwise.\n",
        p, p, p, p, p, p, p, p);
}

void print_version(const edition_catalogue& cat)
{
    say("%s %s\n", cat.program_name, BGMRIP_VERSION);
}

// m:ss.mmm of a byte count of audio, or h:mm:ss.mmm from an hour on,
// milliseconds cut, not rounded.
static void duration_text(int64_t bytes, char* out, size_t size)
{
    long long ms = bytes / bytes_per_frame * 1000 / frames_per_second;
    long long minutes = ms / 60000, seconds = ms / 1000 % 60, millis = ms % 1000;
    if (minutes < 60)
        std::snprintf(out, size, "%lld:%02lld.%03lld", minutes, seconds, millis);
    else
        std::snprintf(out, size, "%lld:%02lld:%02lld.%03lld", minutes / 60, minutes % 60, seconds, millis);
}

// A duration right-aligned in a column of width characters.
static void print_duration(int64_t bytes, int width)
{
    char text[32];
    duration_text(bytes, text, sizeof text);
    say("%*s", width, text);
}

// A line of the listing is at most as long as any message say() writes.
constexpr size_t longest_line = longest_message;

// How the archive would fare, without reading any audio, in the words of
// the listing's last line: what a rip would say where it could not go on,
// or that it is there.
static void archive_state_text(const edition_catalogue& cat, const archive_check& a, char* out, size_t size)
{
    if (a.state == archive_usable)
        std::snprintf(out, size, "%s: present, %lld bytes, long enough", a.path, static_cast<long long>(a.size));
    else
        archive_problem_text(cat, a, out, size);
}

// Screen columns of a file name of track k. A Shift-JIS name takes as many
// terminal columns as it has bytes: its double-byte characters are all full
// width, its single bytes half width; the extensions are ASCII.
static int32_t name_columns(const edition_catalogue& cat, int32_t k, const char* extension, track_piece piece)
{
    return static_cast<int32_t>(std::strlen(name_slot(cat, k)) - 4 + std::strlen(piece_suffix(piece)) +
                                std::strlen(extension));  // the name's own extension is ".wav"
}

void settings_text(const run_settings& s, char* out, size_t size)
{
    if (s.split)
        std::snprintf(out, size, "split into intro and loop");
    else if (s.length > 0)
        std::snprintf(out, size, "length=%d , fade=%d , fade pattern=%d", s.length, s.fade, s.pattern);
    else
        std::snprintf(out, size, "repeat=%d , fade=%d , fade pattern=%d", s.repeat, s.fade, s.pattern);
}

bool format_text(const run_settings& s, char* out, size_t size)
{
    if (!s.flac && !s.ogg && !s.loop_points && !s.replaygain)
        return false;
    char quality[16];
    ogg_quality_text(s.ogg_quality, quality, sizeof quality);
    // A WAV file has no tags to carry the gains.
    bool tagged = s.replaygain && (s.flac || s.ogg);
    std::snprintf(out, size, "writing %s files%s%s%s%s", s.flac ? "FLAC" : s.ogg ? "Ogg Vorbis" : "WAV",
                  s.ogg ? " at quality " : "", s.ogg ? quality : "", s.loop_points ? ", loops marked" : "",
                  tagged ? ", with ReplayGain tags" : "");
    return true;
}

// A gain as the listing shows it, "-6.54" ("-" for silence), and a peak.
static void gain_column(double energy, char* out, size_t size)
{
    if (energy <= 0.0) {
        std::snprintf(out, size, "-");
        return;
    }
    replaygain_gain_text(energy, out, size);
    out[std::strlen(out) - 3] = '\0';  // without " dB"
}

// The figures of the rows and the album line: measured, or "-" where the
// archive cannot be.
struct listed_loudness {
    bool shown;             // --replaygain, and files that take its tags
    bool measured;
    render_result failure;  // why a read failed, with the archive open
    const char* path;       // the archive's
    track_loudness tracks[catalogue_max_tracks];
    album_loudness album;
};

static void measure_for_listing(const edition_catalogue& cat, const run_settings& s, const char* word,
                                listed_loudness* l)
{
    l->shown = s.replaygain && (s.flac || s.ogg);
    l->measured = false;
    l->failure = {render_ok, 0, 0};
    if (!l->shown)
        return;
    archive_check a = check_archive(cat, word);
    l->path = a.path;
    if (a.state == archive_usable) {
        l->failure = measure_album(a.handle, cat, s, l->tracks, &l->album);
        l->measured = l->failure.status == render_ok;
    }
    release_archive(a);
}

// The listing's last line, without its line end: how the archive fares,
// or, where a read failed while it was measured, that failure as a rip
// says it.
static void last_line_text(const edition_catalogue& cat, const char* word, const listed_loudness& l, char* out,
                           size_t size)
{
    if (l.failure.status != render_ok) {
        read_failure_text(l.path, l.failure.status == render_archive_ended ? l.failure.ended_at : -1,
                          l.failure.error, out, size);
        return;
    }
    archive_check a = check_archive(cat, word);
    release_archive(a);
    archive_state_text(cat, a, out, size);
}

bool print_listing(const edition_catalogue& cat, const run_settings& s, const char* word)
{
    listed_loudness loudness;
    measure_for_listing(cat, s, word, &loudness);
    static const track_piece whole[] = {whole_track};
    static const track_piece split[] = {intro_piece, loop_piece};
    std::span<const track_piece> pieces = s.split ? std::span<const track_piece>(split)
                                                  : std::span<const track_piece>(whole);
    const char* extension = file_extension(s);
    // A compressed file's size is known only once it is encoded.
    bool sized = !s.flac && !s.ogg;
    int32_t width = 4;  // "name"
    for (int32_t k = s.first_track; k <= s.last_track; k++)
        for (track_piece piece : pieces)
            width = name_columns(cat, k, extension, piece) > width ? name_columns(cat, k, extension, piece) : width;
    char settings[128];
    settings_text(s, settings, sizeof settings);
    char format[128];
    bool said = format_text(s, format, sizeof format);
    say("%s: %d tracks; %s%s%s\n", cat.program_name, cat.track_count, settings, said ? "; " : "",
        said ? format : "");
    // The loop in frames, as loop tags (LOOPSTART, LOOPLENGTH) and engines
    // take it. A split
    // track's files are listed as tracks of their own: the intro with no
    // loop, the loop section with no intro.
    // A file of hours reads h:mm:ss.mmm, hence two more columns for it.
    say("no  %-*s%10s%10s%11s%12s%7s%12s%s%s\n", width, "name", "intro", "loop", "loopstart",
        "looplength", "passes", "file", sized ? "      bytes" : "", loudness.shown ? "    gain      peak" : "");
    for (int32_t k = s.first_track; k <= s.last_track; k++) {
        for (track_piece piece : pieces) {
            piece_plan plan = plan_piece(cat.entries[k - 1], s, piece);
            const track_entry& e = plan.e;
            char name[160];
            track_file_name(cat, k, extension, piece, name, sizeof name);
            int32_t pad = width - name_columns(cat, k, extension, piece);
            say("%2d  %s%*s", k, name, pad, "");
            print_duration(e.intro, 10);
            print_duration(e.total - e.intro, 10);
            // An intro's file has no loop to mark: a figure there would be
            // copied into an engine as if it had one.
            if (piece == intro_piece)
                say("%11s%12s", "-", "-");
            else
                say("%11d%12d", e.intro / bytes_per_frame, (e.total - e.intro) / bytes_per_frame);
            say("%7d", passes_of(e, plan.s));
            print_duration(wav_data_size(e, plan.s), 12);
            if (sized)
                say("%11lld", static_cast<long long>(wav_file_size(e, plan.s)));
            if (loudness.shown) {
                // Both files of a split track carry the whole track's figures.
                char gain[24] = "-", peak[24] = "-";
                if (loudness.measured) {
                    gain_column(loudness.tracks[k - 1].energy, gain, sizeof gain);
                    replaygain_peak_text(loudness.tracks[k - 1].peak, peak, sizeof peak);
                }
                say("%8s%10s", gain, peak);
            }
            say("\n");
        }
    }
    if (loudness.shown) {
        char gain[24] = "-", peak[24] = "-";
        if (loudness.measured) {
            if (loudness.album.energy > 0.0)
                replaygain_gain_text(loudness.album.energy, gain, sizeof gain);
            replaygain_peak_text(loudness.album.peak, peak, sizeof peak);
        }
        say("album: gain %s, peak %s\n", gain, peak);
    }
    static char text[longest_line];
    last_line_text(cat, word, loudness, text, sizeof text);
    say("%s\n", text);
    return !loudness.shown || loudness.measured;
}

static const char* archive_state_name(archive_state state)
{
    switch (state) {
    case archive_missing:
        return "missing";
    case archive_unreadable:
        return "unreadable";
    case archive_not_file:
        return "not_a_file";
    case archive_too_short:
        return "too_short";
    case archive_other_edition:
        return "other_edition";
    case archive_usable:
        break;
    }
    return "usable";
}

// The archive's member: what the listing's last line says, and its parts.
static void json_archive(json_text* out, const edition_catalogue& cat, const char* word,
                         const listed_loudness& loudness)
{
    archive_check a = check_archive(cat, word);
    release_archive(a);
    static char text[longest_line];
    last_line_text(cat, word, loudness, text, sizeof text);
    json_raw(out, "{");
    json_key(out, "name");
    json_string(out, cat.archive_name);
    json_key(out, "path");
    json_string(out, a.path);
    json_key(out, "state");
    json_string(out, archive_state_name(a.state));
    // Known wherever the file could be read as one.
    json_key(out, "bytes");
    bool sized = a.state == archive_usable || a.state == archive_too_short || a.state == archive_other_edition;
    if (sized)
        json_integer(out, a.size);
    else
        json_null(out);
    json_key(out, "message");
    json_string(out, text);
    json_raw(out, "}");
}

static void json_settings(json_text* out, const run_settings& s)
{
    json_raw(out, "{");
    json_key(out, "repeat");
    if (!s.split && s.length == 0)
        json_integer(out, s.repeat);
    else
        json_null(out);
    json_key(out, "length_seconds");
    if (s.length > 0)
        json_integer(out, s.length);
    else
        json_null(out);
    json_key(out, "fade");
    json_integer(out, s.fade);
    json_key(out, "pattern");
    json_integer(out, s.pattern);
    json_key(out, "format");
    json_string(out, s.flac ? "flac" : s.ogg ? "ogg" : "wav");
    json_key(out, "ogg_quality");
    if (s.ogg) {
        // A number as the messages show it.
        char quality[16];
        ogg_quality_text(s.ogg_quality, quality, sizeof quality);
        json_raw(out, quality);
    } else {
        json_null(out);
    }
    json_key(out, "loop_points");
    json_bool(out, s.loop_points);
    json_key(out, "split");
    json_bool(out, s.split);
    json_key(out, "replaygain");
    json_bool(out, s.replaygain);
    json_raw(out, "}");
}

// A gain or peak as the plain listing shows it, as a number; null for its "-".
static void json_figure(json_text* out, const char* text)
{
    if (std::strcmp(text, "-") == 0)
        json_null(out);
    else
        json_raw(out, text);
}

// One file of the listing, with what its row shows in frames.
static void json_file(json_text* out, const edition_catalogue& cat, const run_settings& s, int32_t k,
                      track_piece piece, const listed_loudness& loudness)
{
    piece_plan plan = plan_piece(cat.entries[k - 1], s, piece);
    const track_entry& e = plan.e;
    char name[160];
    track_file_name(cat, k, file_extension(s), piece, name, sizeof name);
    json_raw(out, "{");
    json_key(out, "name");
    json_string(out, name);
    json_key(out, "intro_frames");
    json_integer(out, e.intro / bytes_per_frame);
    json_key(out, "loop_frames");
    json_integer(out, (e.total - e.intro) / bytes_per_frame);
    // An intro's file has no loop to mark, as its row shows.
    json_key(out, "loop_start");
    if (piece == intro_piece)
        json_null(out);
    else
        json_integer(out, e.intro / bytes_per_frame);
    json_key(out, "loop_length");
    if (piece == intro_piece)
        json_null(out);
    else
        json_integer(out, (e.total - e.intro) / bytes_per_frame);
    json_key(out, "passes");
    json_integer(out, passes_of(e, plan.s));
    json_key(out, "frames");
    json_integer(out, wav_data_size(e, plan.s) / bytes_per_frame);
    // A compressed file's size is known only once it is encoded.
    json_key(out, "bytes");
    if (!s.flac && !s.ogg)
        json_integer(out, wav_file_size(e, plan.s));
    else
        json_null(out);
    // Both files of a split track carry the whole track's figures.
    char gain[24] = "-", peak[24] = "-";
    if (loudness.measured) {
        gain_column(loudness.tracks[k - 1].energy, gain, sizeof gain);
        replaygain_peak_text(loudness.tracks[k - 1].peak, peak, sizeof peak);
    }
    json_key(out, "gain");
    json_figure(out, gain);
    json_key(out, "peak");
    json_figure(out, peak);
    json_raw(out, "}");
}

bool print_listing_json(const edition_catalogue& cat, const run_settings& s, const char* word, int argc,
                        char** argv)
{
    listed_loudness loudness;
    measure_for_listing(cat, s, word, &loudness);
    static json_text text;
    json_text* out = &text;
    json_begin(out);
    json_raw(out, "{");
    json_key(out, "format");
    json_integer(out, listing_json_format);
    json_key(out, "program");
    json_string(out, cat.program_name);
    json_key(out, "version");
    json_string(out, BGMRIP_VERSION);
    json_key(out, "notes");
    json_raw(out, "[");
    char note[note_capacity];
    for (int at = 1; (at = note_after(cat.program_name, argc, argv, s, at, note, sizeof note)) != 0;) {
        json_next(out);
        json_string(out, note);
    }
    json_raw(out, "]");
    json_key(out, "archive");
    json_archive(out, cat, word, loudness);
    json_key(out, "settings");
    json_settings(out, s);
    json_key(out, "tracks");
    json_raw(out, "[");
    for (int32_t k = s.first_track; k <= s.last_track; k++) {
        char title[160];
        track_title(cat, k, whole_track, title, sizeof title);
        json_next(out);
        json_raw(out, "{");
        json_key(out, "number");
        json_integer(out, k);
        json_key(out, "title");
        json_string(out, title);
        json_key(out, "files");
        json_raw(out, "[");
        if (s.split) {
            json_file(out, cat, s, k, intro_piece, loudness);
            json_next(out);
            json_file(out, cat, s, k, loop_piece, loudness);
        } else {
            json_file(out, cat, s, k, whole_track, loudness);
        }
        json_raw(out, "]}");
    }
    json_raw(out, "]");
    json_key(out, "album");
    if (loudness.measured) {
        char gain[24] = "-", peak[24];
        gain_column(loudness.album.energy, gain, sizeof gain);
        replaygain_peak_text(loudness.album.peak, peak, sizeof peak);
        json_raw(out, "{");
        json_key(out, "gain");
        json_figure(out, gain);
        json_key(out, "peak");
        json_figure(out, peak);
        json_raw(out, "}");
    } else {
        json_null(out);
    }
    json_raw(out, "}\n");
    json_end(out);
    return !loudness.shown || loudness.measured;
}
