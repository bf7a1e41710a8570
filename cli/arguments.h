// Turning the command line into run settings, and checking them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/run_settings.h"
#include "catalogue/catalogue.h"

// A length word that does not read as a time, as parse_arguments leaves it
// in the settings' length: refused by validate_settings unless a later
// repeat count takes its place, so that no track is rendered with it.
constexpr int32_t length_malformed = -1;

enum settings_error { settings_ok, bad_length, bad_repeat, bad_fade, bad_pattern, bad_ogg_quality, bad_track };

// An --ogg=Q word whose Q is not a quality from 0 to 10: refused unless a
// later --flac, --ogg or --ogg=Q takes its place.
constexpr int32_t ogg_quality_malformed = -1;
// Qualities are kept in hundredths, as the word takes them.
constexpr int32_t default_ogg_quality = 600;
constexpr int32_t highest_ogg_quality = 1000;  // Q 10, as oggenc -q; the lowest is 0

// What the line asks for besides ripping; the first word found wins in this order.
enum run_mode { mode_rip, mode_help, mode_version, mode_list };

// The decimal integer at the start of text: blanks (bytes 9 to 13 and 32)
// skipped, one sign, ASCII digits, saturating at the 32-bit limits; 0 when
// there is no digit.
int32_t value_of_text(const char* text);

// Words are read in this order: the exact words, then a length word, then an
// --ogg=Q word, then a word that names the archive, then the grammar of the
// other arguments.

// Whether arg is one of the exact words --help, -h, --version, --list,
// --loop-points, --flac, --ogg, --split, --replaygain and --json.
bool is_exact_word(const char* arg);

// Whether arg starts with "--length" (case-sensitive): a length word, good
// or not, and never a repeat count.
bool is_length_word(const char* arg);

// The seconds of a length word, "--length=TIME" with TIME as D, M:SS or
// H:MM:SS from 1 to longest_length; length_malformed otherwise.
int32_t length_of_word(const char* arg);

// Whether arg starts with "--ogg=": a quality word, good or not, never an
// archive or a repeat count.
bool is_ogg_quality_word(const char* arg);

// The Q of an --ogg=Q word in hundredths: an ASCII digit or 10, then
// optionally a point and one or two digits, at most 10 (4.5, 7.25, 10.00);
// ogg_quality_malformed otherwise.
int32_t ogg_quality_of_word(const char* arg);

// A quality in hundredths as it is shown: without trailing zeros, nor a
// point when nothing follows it (6, 4.5, 7.25, 0.05).
void ogg_quality_text(int32_t quality, char* out, size_t size);

// Whether arg names the archive file: it is a path (see names_a_file), or it
// ends in ".dat" in any case and has no number the grammar would read.
bool names_archive(const char* arg);

// The last argument that names the archive file, or nullptr when none does.
const char* archive_word(int argc, char** argv);

// What a word the value grammar reads is taken as, where its value text is
// more or less than a number: the grammar reads a missing number as 0 and a
// number up to the first byte after its digits, without a complaint of its
// own, so a note says what it made of the word.
enum word_note_kind {
    no_note,              // a number alone, or no word the grammar reads by value
    note_without_number,  // "F", "x": read as 0
    note_no_option,       // "--mp3", "-o": read as repeat 0, though meant as an option
    note_after_number,    // "t2-5", "10:00": read as the number before the other bytes
};

struct word_note {
    word_note_kind kind;
    const char* setting;  // "repeat", "fade", "fade pattern" or "track"; nullptr without a note
    int32_t value;        // note_after_number: as the setting takes it (an F word's negated)
};

word_note note_of_word(const char* arg);

// The note said of arg, without its line end, with the near miss it may be
// (see near_miss_of); a word of more than 40 bytes is shown cut, with
// "...". program is the program's name. False, and out untouched, when arg
// gets no note.
bool word_note_text(const char* program, const char* arg, char* out, size_t size);

// The note the settings get after the words' own, without its line end:
// --replaygain with WAV files, which have no tags for it; nullptr when
// there is none.
const char* settings_note(const run_settings& s);

// Room for any one note: the word it quotes is cut to its first 40 bytes
// bytes.
constexpr size_t note_capacity = 256;

// The notes of a line, one at a time, in the order they are said: each
// word's, then the settings'. Writes the first note at or after position at
// (1 to argc - 1 a word's, argc the settings') into out, without its line
// end, and returns the position to ask for next; 0 when none is left.
int note_after(const char* program, int argc, char** argv, const run_settings& s, int at, char* out, size_t size);

// The word arg was probably meant to be: the nearest of --flac, --list,
// --split, --loop-points, --help, --version, --length=TIME, --ogg,
// --replaygain and --json (the first of them on a tie) within two
// single-letter edits of arg's letters, ASCII case folded, its leading
// dashes and anything from the first "=" on left out; nullptr when none is
// that near.
const char* near_miss_of(const char* arg);

run_mode find_mode(int argc, char** argv);

// Whether --json is on the line, which asks for the listing as JSON.
bool json_asked(int argc, char** argv);

// Applies the arguments after the program name, left to right, to the
// defaults; --loop-points, --split and --replaygain set their flags, the
// last of --flac, --ogg and --ogg=Q the format and the quality, the other
// exact words nothing.
run_settings parse_arguments(int argc, char** argv, int32_t track_count);

// Whether --split is on the line with what it cannot honour: a repeat count
// or a length word anywhere, or a fade other than 0 in force.
bool split_refused(int argc, char** argv, const run_settings& s);

// The first check that fails, in the fixed order length or repeat (whichever
// the later word set), fade, pattern, ogg quality (when Ogg is in force), track.
settings_error validate_settings(const run_settings& s, int32_t track_count);

// With loop points, the first selected track whose fade would reach into the
// loop they mark; 0 when there is none, or without loop points.
int32_t track_with_faded_loop(const edition_catalogue& cat, const run_settings& s);
