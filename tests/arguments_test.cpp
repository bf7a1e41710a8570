// The argument grammar, the value of a text and the order of the checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/arguments.h"

namespace {

struct grammar_case {
    std::vector<std::string> args;  // after the program name
    run_settings expected;          // repeat, fade, pattern, first, last, loop points
    settings_error error;           // with a track count of 7
};

// Each row: an argument list, the settings it leaves, and the first failing check.
const grammar_case grammar_cases[] = {
    {{}, {2, 0, 0, 1, 7, false, false, 0, false}, settings_ok},                        // defaults: every track
    {{"t3"}, {2, 0, 0, 3, 3, false, false, 0, false}, settings_ok},
    {{"T3"}, {2, 0, 0, 3, 3, false, false, 0, false}, settings_ok},
    {{"3", "f10", "p3", "t2"}, {3, 10, 3, 2, 2, false, false, 0, false}, settings_ok},  // the typical run
    {{"3", "t2", "5"}, {5, 0, 0, 2, 2, false, false, 0, false}, settings_ok},           // the later argument wins
    {{"t0"}, {2, 0, 0, 0, 0, false, false, 0, false}, bad_track},
    {{"T"}, {2, 0, 0, 0, 0, false, false, 0, false}, bad_track},
    {{"t-1"}, {2, 0, 0, -1, -1, false, false, 0, false}, bad_track},
    {{"t8"}, {2, 0, 0, 8, 8, false, false, 0, false}, bad_track},
    {{"t7"}, {2, 0, 0, 7, 7, false, false, 0, false}, settings_ok},
    {{"F30"}, {2, -30, 0, 1, 7, false, false, 0, false}, settings_ok},
    {{"f30"}, {2, 30, 0, 1, 7, false, false, 0, false}, settings_ok},
    {{"F31"}, {2, -31, 0, 1, 7, false, false, 0, false}, bad_fade},
    {{"f31"}, {2, 31, 0, 1, 7, false, false, 0, false}, bad_fade},
    {{"f-5"}, {2, -5, 0, 1, 7, false, false, 0, false}, settings_ok},                 // like F5
    {{"F-5"}, {2, 5, 0, 1, 7, false, false, 0, false}, settings_ok},                  // like f5
    {{"f12s"}, {2, 12, 0, 1, 7, false, false, 0, false}, settings_ok},                // digits up to the first other byte
    {{"11"}, {11, 0, 0, 1, 7, false, false, 0, false}, bad_repeat},
    {{"0"}, {0, 0, 0, 1, 7, false, false, 0, false}, bad_repeat},
    {{"x"}, {0, 0, 0, 1, 7, false, false, 0, false}, bad_repeat},
    {{""}, {0, 0, 0, 1, 7, false, false, 0, false}, bad_repeat},                      // the terminating zero picks repeat
    {{"-t5"}, {0, 0, 0, 1, 7, false, false, 0, false}, bad_repeat},                   // a minus not followed by a digit
    {{"+4"}, {4, 0, 0, 1, 7, false, false, 0, false}, settings_ok},
    {{"--4"}, {0, 0, 0, 1, 7, false, false, 0, false}, bad_repeat},                   // one sign only
    {{"/3"}, {2, 0, 0, 1, 7, false, false, 0, false}, settings_ok},                   // a slash: the archive's path
    {{"\xe3\x81\x82" "3"}, {0, 0, 0, 1, 7, false, false, 0, false}, bad_repeat},      // bytes above 0x7f are no digits
    {{"p4"}, {2, 0, 4, 1, 7, false, false, 0, false}, bad_pattern},
    {{"P3"}, {2, 0, 3, 1, 7, false, false, 0, false}, settings_ok},
    {{"p-1"}, {2, 0, -1, 1, 7, false, false, 0, false}, bad_pattern},                 // checked even without a fade
    {{"f", "10"}, {10, 0, 0, 1, 7, false, false, 0, false}, settings_ok},             // f alone reads its empty rest as 0
    {{" 3"}, {3, 0, 0, 1, 7, false, false, 0, false}, settings_ok},                   // a leading blank is skipped
    {{"\t\n\v\f\r 3"}, {3, 0, 0, 1, 7, false, false, 0, false}, settings_ok},         // bytes 9 to 13 and 32
    {{"f 5"}, {2, 5, 0, 1, 7, false, false, 0, false}, settings_ok},
    {{"\xa0" "3"}, {0, 0, 0, 1, 7, false, false, 0, false}, bad_repeat},              // 0xa0 is not white space
    {{"2147483647"}, {2147483647, 0, 0, 1, 7, false, false, 0, false}, bad_repeat},
    {{"99999999999"}, {2147483647, 0, 0, 1, 7, false, false, 0, false}, bad_repeat},  // saturates
    {{"-99999999999"}, {-2147483647 - 1, 0, 0, 1, 7, false, false, 0, false}, bad_repeat},
    {{"f99999999999"}, {2, 2147483647, 0, 1, 7, false, false, 0, false}, bad_fade},
    {{"f-99999999999"}, {2, -2147483647 - 1, 0, 1, 7, false, false, 0, false}, bad_fade},
    {{"F99999999999"}, {2, -2147483647, 0, 1, 7, false, false, 0, false}, bad_fade},
    {{"F-99999999999"}, {2, 2147483647, 0, 1, 7, false, false, 0, false}, bad_fade},  // negated without overflow
    {{"F-2147483648"}, {2, 2147483647, 0, 1, 7, false, false, 0, false}, bad_fade},
    {{"11", "f40"}, {11, 40, 0, 1, 7, false, false, 0, false}, bad_repeat},           // only the first failure counts
    {{"f40", "p9", "t0"}, {2, 40, 9, 0, 0, false, false, 0, false}, bad_fade},
    {{"p9", "t0"}, {2, 0, 9, 0, 0, false, false, 0, false}, bad_pattern},
    {{"--list", "3", "F10"}, {3, -10, 0, 1, 7, false, false, 0, false}, settings_ok}, // mode words set nothing
    {{"--json", "t2"}, {2, 0, 0, 2, 2, false, false, 0, false}, settings_ok},
    {{"-help"}, {0, 0, 0, 1, 7, false, false, 0, false}, bad_repeat},                 // near misses are ordinary arguments
    {{"--HELP"}, {0, 0, 0, 1, 7, false, false, 0, false}, bad_repeat},
    {{"--list5"}, {0, 0, 0, 1, 7, false, false, 0, false}, bad_repeat},
    {{"--loop-points"}, {2, 0, 0, 1, 7, true, false, 0, false}, settings_ok},
    {{"3", "--loop-points", "F5", "t2"}, {3, -5, 0, 2, 2, true, false, 0, false}, settings_ok},
    {{"--loop-point"}, {0, 0, 0, 1, 7, false, false, 0, false}, bad_repeat},    // a near miss is a repeat count
    {{"--loop-points=1"}, {0, 0, 0, 1, 7, false, false, 0, false}, bad_repeat},
    {{"--flac", "t3"}, {2, 0, 0, 3, 3, false, true, 0, false}, settings_ok},
    // A word with a slash names the archive and sets nothing, whatever its first byte.
    {{"/media/game/kosnd.dat"}, {2, 0, 0, 1, 7, false, false, 0, false}, settings_ok},
    {{"3", "t2/x", "f/5", "./F9"}, {3, 0, 0, 1, 7, false, false, 0, false}, settings_ok},
    // A length and a repeat count set the same thing: the later word wins,
    // and a malformed length counts only where it is in force, in the
    // repeat count's place among the checks.
    {{"--length=10:00"}, {2, 0, 0, 1, 7, false, false, 600, false}, settings_ok},
    {{"--length=10:00", "3"}, {3, 0, 0, 1, 7, false, false, 0, false}, settings_ok},
    {{"3", "--length=10:00"}, {3, 0, 0, 1, 7, false, false, 600, false}, settings_ok},
    {{"0", "--length=1:00:00"}, {0, 0, 0, 1, 7, false, false, 3600, false}, settings_ok},
    {{"--length=1:00:00", "0"}, {0, 0, 0, 1, 7, false, false, 0, false}, bad_repeat},
    {{"--length=bad", "3"}, {3, 0, 0, 1, 7, false, false, 0, false}, settings_ok},
    {{"3", "--length=bad"}, {3, 0, 0, 1, 7, false, false, -1, false}, bad_length},
    {{"--length=bad", "f40", "p9"}, {2, 40, 9, 1, 7, false, false, -1, false}, bad_length},
    {{"--length=600", "f40"}, {2, 40, 0, 1, 7, false, false, 600, false}, bad_fade},
    {{"--length"}, {2, 0, 0, 1, 7, false, false, -1, false}, bad_length},
    {{"--length/kosnd.dat"}, {2, 0, 0, 1, 7, false, false, -1, false}, bad_length},  // a length word first
    {{"--lenght=10:00"}, {0, 0, 0, 1, 7, false, false, 0, false}, bad_repeat},       // a near miss is not
    {{"--LENGTH=10:00"}, {0, 0, 0, 1, 7, false, false, 0, false}, bad_repeat},
    {{"--split", "t2"}, {2, 0, 0, 2, 2, false, false, 0, true}, settings_ok},
    // A word ending in ".dat" that the grammar could only read as 0 names
    // the archive; one with a number keeps it.
    {{"kosnd.dat"}, {2, 0, 0, 1, 7, false, false, 0, false}, settings_ok},
    {{"KOSND_TR.DAT", "t.Dat", "f.dat", "p.dAT", ".dat"}, {2, 0, 0, 1, 7, false, false, 0, false}, settings_ok},
    {{"3.dat"}, {3, 0, 0, 1, 7, false, false, 0, false}, settings_ok},
    {{"f5.dat", "t2.dat"}, {2, 5, 0, 2, 2, false, false, 0, false}, settings_ok},
    {{"kosnd.data"}, {0, 0, 0, 1, 7, false, false, 0, false}, bad_repeat},
    {{"dat"}, {0, 0, 0, 1, 7, false, false, 0, false}, bad_repeat},
    // The last of --flac, --ogg and --ogg=Q sets the format and the
    // quality; a bad Q counts only while its word is that last one, and is
    // checked after the fade curve and before the track.
    {{"--ogg"}, {2, 0, 0, 1, 7, false, false, 0, false, true, 600}, settings_ok},
    {{"--ogg=0", "t3"}, {2, 0, 0, 3, 3, false, false, 0, false, true, 0}, settings_ok},
    {{"--ogg=10"}, {2, 0, 0, 1, 7, false, false, 0, false, true, 1000}, settings_ok},
    // Q as oggenc takes it, kept in hundredths: a digit or 10, then one or
    // two decimals, at most 10.
    {{"--ogg=4.5"}, {2, 0, 0, 1, 7, false, false, 0, false, true, 450}, settings_ok},
    {{"--ogg=4.50"}, {2, 0, 0, 1, 7, false, false, 0, false, true, 450}, settings_ok},
    {{"--ogg=7.25"}, {2, 0, 0, 1, 7, false, false, 0, false, true, 725}, settings_ok},
    {{"--ogg=0.05"}, {2, 0, 0, 1, 7, false, false, 0, false, true, 5}, settings_ok},
    {{"--ogg=1.5"}, {2, 0, 0, 1, 7, false, false, 0, false, true, 150}, settings_ok},
    {{"--ogg=10.0"}, {2, 0, 0, 1, 7, false, false, 0, false, true, 1000}, settings_ok},
    {{"--ogg=10.00"}, {2, 0, 0, 1, 7, false, false, 0, false, true, 1000}, settings_ok},
    {{"--ogg=10.01"}, {2, 0, 0, 1, 7, false, false, 0, false, true, -1}, bad_ogg_quality},
    {{"--ogg=10.5"}, {2, 0, 0, 1, 7, false, false, 0, false, true, -1}, bad_ogg_quality},
    {{"--ogg=4."}, {2, 0, 0, 1, 7, false, false, 0, false, true, -1}, bad_ogg_quality},
    {{"--ogg=.5"}, {2, 0, 0, 1, 7, false, false, 0, false, true, -1}, bad_ogg_quality},
    {{"--ogg=4.567"}, {2, 0, 0, 1, 7, false, false, 0, false, true, -1}, bad_ogg_quality},
    {{"--ogg=4,5"}, {2, 0, 0, 1, 7, false, false, 0, false, true, -1}, bad_ogg_quality},
    {{"--ogg=07"}, {2, 0, 0, 1, 7, false, false, 0, false, true, -1}, bad_ogg_quality},  // a digit or 10
    {{"--ogg=100"}, {2, 0, 0, 1, 7, false, false, 0, false, true, -1}, bad_ogg_quality},
    {{"--ogg=11"}, {2, 0, 0, 1, 7, false, false, 0, false, true, -1}, bad_ogg_quality},
    {{"--ogg=x"}, {2, 0, 0, 1, 7, false, false, 0, false, true, -1}, bad_ogg_quality},
    {{"--ogg="}, {2, 0, 0, 1, 7, false, false, 0, false, true, -1}, bad_ogg_quality},
    {{"--ogg=010"}, {2, 0, 0, 1, 7, false, false, 0, false, true, -1}, bad_ogg_quality},
    {{"--ogg=5 "}, {2, 0, 0, 1, 7, false, false, 0, false, true, -1}, bad_ogg_quality},
    {{"--ogg=-1"}, {2, 0, 0, 1, 7, false, false, 0, false, true, -1}, bad_ogg_quality},
    {{"--ogg=/a.dat"}, {2, 0, 0, 1, 7, false, false, 0, false, true, -1}, bad_ogg_quality},  // never an archive
    {{"--ogg=11", "--flac"}, {2, 0, 0, 1, 7, false, true, 0, false, false, -1}, settings_ok},
    {{"--ogg=11", "--ogg"}, {2, 0, 0, 1, 7, false, false, 0, false, true, 600}, settings_ok},
    {{"--flac", "--ogg=3"}, {2, 0, 0, 1, 7, false, false, 0, false, true, 300}, settings_ok},
    {{"--ogg", "--flac"}, {2, 0, 0, 1, 7, false, true, 0, false, false, 600}, settings_ok},
    {{"--ogg=11", "f40"}, {2, 40, 0, 1, 7, false, false, 0, false, true, -1}, bad_fade},
    {{"--ogg=11", "p9"}, {2, 0, 9, 1, 7, false, false, 0, false, true, -1}, bad_pattern},
    {{"t9", "--ogg=11"}, {2, 0, 0, 9, 9, false, false, 0, false, true, -1}, bad_ogg_quality},
    {{"--OGG"}, {0, 0, 0, 1, 7, false, false, 0, false}, bad_repeat},  // a near miss is a repeat count
    {{"ogg"}, {0, 0, 0, 1, 7, false, false, 0, false}, bad_repeat},
    {{"--replaygain"}, {2, 0, 0, 1, 7, false, false, 0, false, false, 600, true}, settings_ok},
    {{"--replaygain", "--ogg=3", "t2"}, {2, 0, 0, 2, 2, false, false, 0, false, true, 300, true}, settings_ok},
    {{"--flac", "--replaygain", "--split"}, {2, 0, 0, 1, 7, false, true, 0, true, false, 600, true}, settings_ok},
    {{"replaygain"}, {0, 0, 0, 1, 7, false, false, 0, false}, bad_repeat},  // a near miss is a repeat count
    {{"--replaygain=1"}, {0, 0, 0, 1, 7, false, false, 0, false}, bad_repeat},
};


std::vector<char*> argv_of(std::vector<std::string>& args)
{
    std::vector<char*> argv{const_cast<char*>("bgmrip-a")};
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

TEST(arguments, grammar_table)
{
    for (const grammar_case& c : grammar_cases) {
        std::vector<std::string> args = c.args;
        std::vector<char*> argv = argv_of(args);
        int argc = static_cast<int>(argv.size()) - 1;
        std::string label = "args:";
        for (const std::string& a : c.args)
            label += " [" + a + "]";
        SCOPED_TRACE(label);
        run_settings s = parse_arguments(argc, argv.data(), 7);
        EXPECT_EQ(s.repeat, c.expected.repeat);
        EXPECT_EQ(s.fade, c.expected.fade);
        EXPECT_EQ(s.pattern, c.expected.pattern);
        EXPECT_EQ(s.first_track, c.expected.first_track);
        EXPECT_EQ(s.last_track, c.expected.last_track);
        EXPECT_EQ(s.loop_points, c.expected.loop_points);
        EXPECT_EQ(s.flac, c.expected.flac);
        EXPECT_EQ(s.length, c.expected.length);
        EXPECT_EQ(s.split, c.expected.split);
        EXPECT_EQ(s.ogg, c.expected.ogg);
        EXPECT_EQ(s.ogg_quality, c.expected.ogg_quality);
        EXPECT_EQ(s.replaygain, c.expected.replaygain);
        EXPECT_EQ(validate_settings(s, 7), c.error);
    }
}

TEST(arguments, a_quality_is_shown_without_trailing_zeros)
{
    const struct {
        int32_t hundredths;
        const char* shown;
    } cases[] = {{600, "6"}, {0, "0"}, {1000, "10"}, {450, "4.5"}, {725, "7.25"}, {5, "0.05"}, {401, "4.01"},
                 {410, "4.1"}};
    for (const auto& c : cases) {
        char text[16];
        ogg_quality_text(c.hundredths, text, sizeof text);
        EXPECT_STREQ(text, c.shown) << c.hundredths;
    }
}

struct mode_case {
    std::vector<std::string> args;
    run_mode mode;
};

const mode_case mode_cases[] = {
    {{"--help"}, mode_help},
    {{"-h"}, mode_help},
    {{"3", "t2", "-h"}, mode_help},          // anywhere on the line
    {{"--version"}, mode_version},
    {{"f5", "--version", "x"}, mode_version},
    {{"--list"}, mode_list},
    {{"3", "--list", "F10"}, mode_list},
    {{"--list", "--help"}, mode_help},       // help wins over the others
    {{"--version", "--list"}, mode_version},
    {{"-help"}, mode_rip},
    {{"--HELP"}, mode_rip},
    {{"--list5"}, mode_rip},
    {{"-H"}, mode_rip},
    {{"--help=1"}, mode_rip},
    {{"--loop-points"}, mode_rip},
    {{"--loop-points", "--list"}, mode_list},
    {{"--replaygain", "--list"}, mode_list},
};

TEST(arguments, mode_words)
{
    for (const mode_case& c : mode_cases) {
        std::vector<std::string> args = c.args;
        std::vector<char*> argv = argv_of(args);
        SCOPED_TRACE(c.args.back());
        EXPECT_EQ(find_mode(static_cast<int>(argv.size()) - 1, argv.data()), c.mode);
    }
}

struct note_case {
    const char* arg;
    word_note_kind kind;
    const char* setting;  // nullptr: no note
    int32_t value;        // as the setting takes it, after a number
};

// Words whose value text is no number after the blanks and the sign, or a
// number with more after its digits; and words that get no note.
const note_case note_cases[] = {
    {"F", note_without_number, "fade", 0}, {"f", note_without_number, "fade", 0},
    {"fade=10", note_without_number, "fade", 0}, {"F-", note_without_number, "fade", 0},
    {"f +", note_without_number, "fade", 0}, {"p", note_without_number, "fade pattern", 0},
    {"P x", note_without_number, "fade pattern", 0}, {"t", note_without_number, "track", 0},
    {"T+", note_without_number, "track", 0}, {"", note_without_number, "repeat", 0},
    {"x", note_without_number, "repeat", 0}, {"+-3", note_without_number, "repeat", 0},
    {"\xe3\x81\x82", note_without_number, "repeat", 0}, {"dat", note_without_number, "repeat", 0},
    {"ogg", note_without_number, "repeat", 0},
    // A dash first: meant as an option, which it is not.
    {"--lsit", note_no_option, "repeat", 0}, {"-t5", note_no_option, "repeat", 0},
    {"-v", note_no_option, "repeat", 0}, {"--mp3", note_no_option, "repeat", 0},
    {"--quality=4", note_no_option, "repeat", 0}, {"-o", note_no_option, "repeat", 0},
    {"--4", note_no_option, "repeat", 0}, {"-", note_no_option, "repeat", 0},
    {"--lenght=10:00", note_no_option, "repeat", 0}, {"--og", note_no_option, "repeat", 0},
    // Any byte after the digits: read as the number, which the note gives.
    {"t2-5", note_after_number, "track", 2}, {"t2,5", note_after_number, "track", 2},
    {"F5x", note_after_number, "fade", -5}, {"F-5x", note_after_number, "fade", 5},
    {"10:00", note_after_number, "repeat", 10}, {"f12s", note_after_number, "fade", 12},
    {"3 ", note_after_number, "repeat", 3}, {"-5x", note_after_number, "repeat", -5},
    {"p 2.5", note_after_number, "fade pattern", 2}, {"3.dat", note_after_number, "repeat", 3},
    {"F99999999999x", note_after_number, "fade", -2147483647},
    {"F-2147483648x", note_after_number, "fade", 2147483647},
    // A number alone.
    {"3", no_note, nullptr, 0}, {" 3", no_note, nullptr, 0}, {"+5", no_note, nullptr, 0},
    {"-5", no_note, nullptr, 0}, {"t\t-1", no_note, nullptr, 0}, {"F 8", no_note, nullptr, 0},
    {"p0", no_note, nullptr, 0}, {"99999999999", no_note, nullptr, 0},
    // Words the value grammar does not read.
    {"--list", no_note, nullptr, 0}, {"--flac", no_note, nullptr, 0}, {"--loop-points", no_note, nullptr, 0},
    {"-h", no_note, nullptr, 0}, {"a/b", no_note, nullptr, 0}, {"/", no_note, nullptr, 0},
    {"--split", no_note, nullptr, 0}, {"--length", no_note, nullptr, 0}, {"--length=x", no_note, nullptr, 0},
    {"--lengthy", no_note, nullptr, 0}, {"kosnd.dat", no_note, nullptr, 0}, {"F.DAT", no_note, nullptr, 0},
    {"--ogg", no_note, nullptr, 0}, {"--ogg=x", no_note, nullptr, 0}, {"--ogg=", no_note, nullptr, 0},
    {"--replaygain", no_note, nullptr, 0}, {"replaygain", note_without_number, "repeat", 0},
    {"--ReplayGain", note_no_option, "repeat", 0}, {"--json", no_note, nullptr, 0},
    {"--jsno", note_no_option, "repeat", 0},
};

TEST(arguments, words_noted)
{
    for (const note_case& c : note_cases) {
        SCOPED_TRACE(c.arg);
        word_note got = note_of_word(c.arg);
        EXPECT_EQ(got.kind, c.kind);
        if (c.setting == nullptr) {
            EXPECT_EQ(got.setting, nullptr);
            continue;
        }
        EXPECT_STREQ(got.setting, c.setting);
        if (c.kind == note_after_number) {
            EXPECT_EQ(got.value, c.value);
        }
    }
}

struct split_case {
    std::vector<std::string> args;
    bool refused;
};

// --split writes each piece once: any repeat count or length word on the
// line, or a fade left in force, is refused; a curve and a fade of 0 are not.
const split_case split_cases[] = {
    {{"--split"}, false},
    {{"--split", "p3", "t2", "--flac", "--loop-points"}, false},
    {{"--split", "--ogg=4", "--ogg=x"}, false},  // quality words are no repeat counts
    {{"--split", "f5", "F0"}, false},
    {{"--split", "kosnd.dat", "game/kosnd.dat"}, false},  // archive words
    {{"3", "--split"}, true},
    {{"--split", "3", "--length=10:00", "3"}, true},
    {{"--split", "x"}, true},           // read as repeat 0
    {{"--split", ""}, true},
    {{"--split", "--length=10:00"}, true},
    {{"--split", "--length=bad"}, true},
    {{"--split", "f5"}, true},
    {{"--split", "F0", "F5"}, true},
    {{"3"}, false},                     // without --split, nothing to refuse
};

TEST(arguments, what_split_refuses)
{
    for (const split_case& c : split_cases) {
        std::vector<std::string> args = c.args;
        std::vector<char*> argv = argv_of(args);
        int argc = static_cast<int>(argv.size()) - 1;
        SCOPED_TRACE(c.args.back());
        EXPECT_EQ(split_refused(argc, argv.data(), parse_arguments(argc, argv.data(), 7)), c.refused);
    }
}

TEST(arguments, the_last_archive_word_names_the_archive)
{
    std::vector<std::string> none = {"3", "t2", "--list"};
    std::vector<std::string> two = {"a/kosnd.dat", "3", "b/c/kosnd.dat", "t1"};
    std::vector<std::string> bare = {"b/c/kosnd.dat", "KOSND.DAT", "3.dat", "--length=1.dat"};
    std::vector<char*> argv = argv_of(none);
    EXPECT_EQ(archive_word(static_cast<int>(argv.size()) - 1, argv.data()), nullptr);
    argv = argv_of(two);
    EXPECT_STREQ(archive_word(static_cast<int>(argv.size()) - 1, argv.data()), "b/c/kosnd.dat");
    argv = argv_of(bare);
    EXPECT_STREQ(archive_word(static_cast<int>(argv.size()) - 1, argv.data()), "KOSND.DAT");
}

}  // namespace
