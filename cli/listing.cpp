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
#include "cli/output_file.h"

void print_help(const edition_catalogue& cat)
{
    const char* p = cat.program_name;
    say("usage: %s [N | --length=TIME] [fN | FN] [pN] [tN] [--loop-points]\n"
        "                [--flac | --ogg[=Q]] [--replaygain] [ARCHIVE]\n"
        "       %s --split [pN] [tN] [--loop-points] [--flac | --ogg[=Q]]\n"
        "                [--replaygain] [ARCHIVE]\n"
        "       %s --list [the same arguments]\n"
        "       %s -h | --help | --version\n"
        "\n",
        p, p, p, p);
    say("rips the %d tracks of the music archive %s, read from the current\n"
        "folder or from the file ARCHIVE names, into wav files (16-bit stereo,\n"
        "44100 hz) in the current folder, one per track, named after it, such as\n"
        "\"%s\".\n"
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
        "  --loop-points  end every file with a smpl chunk that marks the loop,\n"
        "           so that players which understand it loop the track for ever;\n"
        "           a fade must then leave the first loop unfaded\n"
        "  --flac   write lossless flac files instead, tagged with the title,\n"
        "           the album and the track number (and the loop as LOOPSTART\n"
        "           and LOOPLENGTH with --loop-points)\n"
        "  --ogg, --ogg=Q  write ogg vorbis files instead, tagged as flac files\n"
        "           are, at quality Q, 0-10 (default 6), about the size oggenc -q Q\n"
        "           gives; Q may have one or two decimals (4.5, 7.25); the last of\n"
        "           --flac, --ogg and --ogg=Q counts\n"
        "  --split  write each track as two files, \"NN TITLE (intro).wav\" and\n"
        "           \"NN TITLE (loop).wav\", which played in turn are a one-pass rip;\n"
        "           with --loop-points the loop file is marked as looping whole;\n"
        "           takes no N, length or fade\n"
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
        "  -h, --help   show this text, whatever else is on the line\n"
        "  --version    show the version\n"
        "\n"
        "a value is written right after its letter, in the same argument; a word\n"
        "without a number sets its value to 0, and a note says so. when two\n"
        "arguments set the same thing, the later one wins. the manual page\n"
        "(man bgmrip, or bgmrip-manual.txt beside the windows programs) gives\n"
        "every rule of the words and every message.\n"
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

// How the archive would fare, without reading any audio: the last line of
// the listing, which says what a rip would say where it could not go on.
static void print_archive_state(const edition_catalogue& cat, const char* word)
{
    archive_check a = check_archive(cat, word);
    release_archive(a);
    if (a.state == archive_missing) {
        if (!report_missing_archive(cat, a))
            say("\n");
    } else if (a.state == archive_usable) {
        say("%s: present, %lld bytes, long enough\n", a.path, static_cast<long long>(a.size));
    } else {
        report_archive_problem(cat, a);
    }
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
    int n;
    if (s.split)
        n = std::snprintf(out, size, "split into intro and loop");
    else if (s.length > 0)
        n = std::snprintf(out, size, "length=%d , fade=%d , fade pattern=%d", s.length, s.fade, s.pattern);
    else
        n = std::snprintf(out, size, "repeat=%d , fade=%d , fade pattern=%d", s.repeat, s.fade, s.pattern);
    // The quality the files are encoded at, as short as it can be written.
    if (s.ogg && n >= 0 && static_cast<size_t>(n) < size) {
        char quality[16];
        ogg_quality_text(s.ogg_quality, quality, sizeof quality);
        std::snprintf(out + n, size - static_cast<size_t>(n), " , ogg quality=%s", quality);
    }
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
    say("%s: %d tracks; %s\n", cat.program_name, cat.track_count, settings);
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
    // A read that failed while measuring is said in the archive's line.
    if (loudness.failure.status != render_ok)
        report_read_failure(loudness.path, loudness.failure.status == render_archive_ended ? loudness.failure.ended_at : -1,
                            loudness.failure.error);
    else
        print_archive_state(cat, word);
    return !loudness.shown || loudness.measured;
}
