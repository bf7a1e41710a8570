// The argument grammar: each argument's first byte says which setting it sets.
#include "cli/arguments.h"

#include <cstdio>
#include <cstring>

#include "audio/renderer.h"
#include "cli/paths.h"

static bool is_blank(unsigned char c)
{
    return c == ' ' || (c >= 9 && c <= 13);
}

static bool is_digit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

int32_t value_of_text(const char* text)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (is_blank(*p))
        p++;
    bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        p++;
    // Counting up to 2^31 and no further is enough to saturate either sign.
    int64_t v = 0;
    for (; is_digit(*p); p++) {
        v = v * 10 + (*p - '0');
        if (v > 2147483648LL)
            v = 2147483648LL;
    }
    if (negative)
        return static_cast<int32_t>(-v);
    return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

static const char* const exact_words[] = {"--help", "-h", "--version", "--list", "--loop-points", "--flac",
                                          "--ogg", "--split", "--replaygain", "--json"};

bool is_exact_word(const char* arg)
{
    for (const char* word : exact_words)
        if (std::strcmp(arg, word) == 0)
            return true;
    return false;
}

// Where the number value_of_text reads ends: the byte after its last
// digit; nullptr when there is no digit after the blanks and one sign.
static const char* end_of_number(const char* text)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (is_blank(*p))
        p++;
    if (*p == '+' || *p == '-')
        p++;
    if (!is_digit(*p))
        return nullptr;
    while (is_digit(*p))
        p++;
    return reinterpret_cast<const char*>(p);
}

static bool has_number(const char* text)
{
    return end_of_number(text) != nullptr;
}

// The fade an F word sets: minus its value, where the most negative value,
// which has no opposite, stays out of range as the largest.
static int32_t appended_fade(int32_t v)
{
    return v == INT32_MIN ? INT32_MAX : -v;
}

bool is_length_word(const char* arg)
{
    return std::strncmp(arg, "--length", 8) == 0;
}

// Reads "D", "M:SS" or "H:MM:SS" from p on: the first field 1 to 5 digits,
// every later one two digits below 60. -1 when the text is anything else.
static int32_t seconds_of_time(const char* p)
{
    int32_t total = 0;
    for (int field = 0; field < 3; field++) {
        int digits = 0;
        int32_t v = 0;
        for (; is_digit(static_cast<unsigned char>(*p)) && digits < 6; p++, digits++)
            v = v * 10 + (*p - '0');
        if (field == 0 ? digits < 1 || digits > 5 : digits != 2 || v > 59)
            return -1;
        total = total * 60 + v;
        if (*p == '\0')
            return total;
        if (*p != ':')
            return -1;
        p++;
    }
    return -1;
}

static const char ogg_quality_prefix[] = "--ogg=";
constexpr size_t ogg_quality_prefix_length = sizeof ogg_quality_prefix - 1;
constexpr int32_t most_ogg_quality_decimals = 2;

bool is_ogg_quality_word(const char* arg)
{
    return std::strncmp(arg, ogg_quality_prefix, ogg_quality_prefix_length) == 0;
}

int32_t ogg_quality_of_word(const char* arg)
{
    if (!is_ogg_quality_word(arg))
        return ogg_quality_malformed;
    const char* q = arg + ogg_quality_prefix_length;
    // The whole part: one digit, or 10 (so no leading zero).
    if (!is_digit(static_cast<unsigned char>(q[0])))
        return ogg_quality_malformed;
    int32_t whole = q[0] - '0';
    q++;
    if (whole == 1 && *q == '0') {
        whole = 10;
        q++;
    }
    int32_t hundredths = whole * 100;
    if (*q == '.') {
        q++;
        int32_t decimals = 0;
        for (int32_t step = 10; is_digit(static_cast<unsigned char>(*q)) && decimals < most_ogg_quality_decimals;
             step /= 10, q++, decimals++)
            hundredths += (*q - '0') * step;
        if (decimals == 0)
            return ogg_quality_malformed;
    }
    if (*q != '\0' || hundredths > highest_ogg_quality)
        return ogg_quality_malformed;
    return hundredths;
}

void ogg_quality_text(int32_t quality, char* out, size_t size)
{
    int32_t whole = quality / 100;
    int32_t part = quality % 100;
    if (part == 0)
        std::snprintf(out, size, "%d", static_cast<int>(whole));
    else if (part % 10 == 0)
        std::snprintf(out, size, "%d.%d", static_cast<int>(whole), static_cast<int>(part / 10));
    else
        std::snprintf(out, size, "%d.%02d", static_cast<int>(whole), static_cast<int>(part));
}

int32_t length_of_word(const char* arg)
{
    if (!is_length_word(arg) || arg[8] != '=')
        return length_malformed;
    int32_t seconds = seconds_of_time(arg + 9);
    return seconds >= 1 && seconds <= longest_length ? seconds : length_malformed;
}

// The setting the grammar gives a word by its first byte, and the text its
// value is read from.
struct grammar_reading {
    const char* setting;
    const char* value_text;
};

static grammar_reading reading_of(const char* arg)
{
    switch (arg[0]) {
    case 'F':
    case 'f':
        return {"fade", arg + 1};
    case 'P':
    case 'p':
        return {"fade pattern", arg + 1};
    case 'T':
    case 't':
        return {"track", arg + 1};
    default:
        return {"repeat", arg};
    }
}

// The setting a word sets to 0 for want of a number; nullptr when it has one.
static const char* grammar_zero(const char* arg)
{
    grammar_reading r = reading_of(arg);
    return has_number(r.value_text) ? nullptr : r.setting;
}

// An archive's file name as people type it: a word ending in ".dat" in any
// case, which the grammar could only read as 0.
static bool is_dat_name(const char* arg)
{
    size_t n = std::strlen(arg);
    if (n < 4 || grammar_zero(arg) == nullptr)
        return false;
    const char* tail = arg + n - 4;
    return tail[0] == '.' && (tail[1] | 0x20) == 'd' && (tail[2] | 0x20) == 'a' && (tail[3] | 0x20) == 't';
}

bool names_archive(const char* arg)
{
    return !is_exact_word(arg) && !is_length_word(arg) && !is_ogg_quality_word(arg) &&
           (names_a_file(arg) || is_dat_name(arg));
}

// Arguments that the value grammar reads.
static bool is_setting(const char* arg)
{
    return !is_exact_word(arg) && !is_length_word(arg) && !is_ogg_quality_word(arg) && !names_archive(arg);
}

static bool is_repeat_word(const char* arg)
{
    return is_setting(arg) && (arg[0] == '\0' || std::strchr("FfPpTt", arg[0]) == nullptr);
}

const char* archive_word(int argc, char** argv)
{
    const char* word = nullptr;
    for (int i = 1; i < argc; i++)
        if (names_archive(argv[i]))
            word = argv[i];
    return word;
}

word_note note_of_word(const char* arg)
{
    word_note n = {no_note, nullptr, 0};
    if (!is_setting(arg))
        return n;
    grammar_reading r = reading_of(arg);
    const char* end = end_of_number(r.value_text);
    if (end != nullptr && *end == '\0')
        return n;
    n.setting = r.setting;
    if (end == nullptr) {
        // Only the repeat count's words start with a dash.
        n.kind = arg[0] == '-' ? note_no_option : note_without_number;
        return n;
    }
    n.kind = note_after_number;
    int32_t v = value_of_text(r.value_text);
    n.value = arg[0] == 'F' ? appended_fade(v) : v;
    return n;
}

// The words a near miss is measured against, in the order a tie is settled,
// with the letters compared and what is suggested.
struct known_word {
    const char* letters;
    const char* suggestion;
};

static const known_word known_words[] = {
    {"flac", "--flac"}, {"list", "--list"}, {"split", "--split"}, {"loop-points", "--loop-points"},
    {"help", "--help"}, {"version", "--version"}, {"length", "--length=TIME"}, {"ogg", "--ogg"},
    {"replaygain", "--replaygain"}, {"json", "--json"},
};

constexpr int longest_known_letters = 11;  // "loop-points"
constexpr int farthest_near_miss = 2;

// Single-letter insertions, deletions and substitutions that turn a (n
// bytes, ASCII case folded) into b; anything above farthest_near_miss counts
// as farthest_near_miss + 1.
static int edit_distance(const char* a, size_t n, const char* b)
{
    size_t m = std::strlen(b);
    if (n > m + farthest_near_miss)
        return farthest_near_miss + 1;
    int row[longest_known_letters + 1];
    for (size_t j = 0; j <= m; j++)
        row[j] = static_cast<int>(j);
    for (size_t i = 1; i <= n; i++) {
        int diagonal = row[0];
        row[0] = static_cast<int>(i);
        unsigned char c = static_cast<unsigned char>(a[i - 1]);
        if (c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char>(c - 'A' + 'a');
        for (size_t j = 1; j <= m; j++) {
            int above = row[j];
            int best = diagonal + (c == static_cast<unsigned char>(b[j - 1]) ? 0 : 1);
            best = above + 1 < best ? above + 1 : best;
            best = row[j - 1] + 1 < best ? row[j - 1] + 1 : best;
            row[j] = best;
            diagonal = above;
        }
    }
    return row[m] > farthest_near_miss ? farthest_near_miss + 1 : row[m];
}

const char* near_miss_of(const char* arg)
{
    while (*arg == '-')
        arg++;
    const char* equals = std::strchr(arg, '=');
    size_t n = equals != nullptr ? static_cast<size_t>(equals - arg) : std::strlen(arg);
    const char* best = nullptr;
    int best_distance = farthest_near_miss + 1;
    for (const known_word& w : known_words) {
        int d = edit_distance(arg, n, w.letters);
        if (d < best_distance) {
            best_distance = d;
            best = w.suggestion;
        }
    }
    return best;
}

// The longest word a note shows whole; a longer one is cut at a character's
// start and marked, so that a pasted paragraph does not flood the console.
constexpr size_t longest_noted_word = 40;

bool word_note_text(const char* program, const char* arg, char* out, size_t size)
{
    word_note note = note_of_word(arg);
    if (note.kind == no_note)
        return false;
    size_t n = std::strlen(arg);
    const char* more = "";
    if (n > longest_noted_word) {
        n = longest_noted_word;
        // Back to the first byte of the character that would be cut.
        while (n > 0 && (static_cast<unsigned char>(arg[n]) & 0xc0) == 0x80)
            n--;
        more = "...";
    }
    int shown = static_cast<int>(n);
    int used = 0;
    if (note.kind == note_no_option)
        used = std::snprintf(out, size, "note: \"%.*s%s\" is not an option of %s (see --help); it is read as %s 0",
                             shown, arg, more, program, note.setting);
    else
        used = std::snprintf(out, size, "note: \"%.*s%s\" is read as %s %d", shown, arg, more, note.setting,
                             note.kind == note_after_number ? note.value : 0);
    const char* meant = near_miss_of(arg);
    if (meant != nullptr && used >= 0 && static_cast<size_t>(used) < size)
        std::snprintf(out + used, size - static_cast<size_t>(used), "; did you mean %s?", meant);
    return true;
}

const char* settings_note(const run_settings& s)
{
    if (s.replaygain && !s.flac && !s.ogg)
        return "note: --replaygain tags FLAC and Ogg Vorbis files only; the WAV files are written without it";
    return nullptr;
}

int note_after(const char* program, int argc, char** argv, const run_settings& s, int at, char* out, size_t size)
{
    for (; at < argc; at++)
        if (word_note_text(program, argv[at], out, size))
            return at + 1;
    const char* note = settings_note(s);
    if (at == argc && note != nullptr) {
        std::snprintf(out, size, "%s", note);
        return argc + 1;
    }
    return 0;
}

static bool has_word(int argc, char** argv, const char* word)
{
    for (int i = 1; i < argc; i++)
        if (std::strcmp(argv[i], word) == 0)
            return true;
    return false;
}

bool json_asked(int argc, char** argv)
{
    return has_word(argc, argv, "--json");
}

run_mode find_mode(int argc, char** argv)
{
    if (has_word(argc, argv, "--help") || has_word(argc, argv, "-h"))
        return mode_help;
    if (has_word(argc, argv, "--version"))
        return mode_version;
    if (has_word(argc, argv, "--list"))
        return mode_list;
    return mode_rip;
}

run_settings parse_arguments(int argc, char** argv, int32_t track_count)
{
    run_settings s = {2, 0, 0, 1, track_count, false, false, 0, false, false, default_ogg_quality};
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (is_exact_word(arg)) {
            s.loop_points = s.loop_points || std::strcmp(arg, "--loop-points") == 0;
            s.split = s.split || std::strcmp(arg, "--split") == 0;
            s.replaygain = s.replaygain || std::strcmp(arg, "--replaygain") == 0;
            // The last format word sets the format, as the later of a repeat
            // count and a length sets the running time.
            if (std::strcmp(arg, "--flac") == 0) {
                s.flac = true;
                s.ogg = false;
            } else if (std::strcmp(arg, "--ogg") == 0) {
                s.flac = false;
                s.ogg = true;
                s.ogg_quality = default_ogg_quality;
            }
            continue;
        }
        // A length and a repeat count set the same thing: the later one counts.
        if (is_length_word(arg)) {
            s.length = length_of_word(arg);
            continue;
        }
        if (is_ogg_quality_word(arg)) {
            s.flac = false;
            s.ogg = true;
            s.ogg_quality = ogg_quality_of_word(arg);
            continue;
        }
        if (names_archive(arg))
            continue;
        switch (arg[0]) {
        case 'F':
            s.fade = appended_fade(value_of_text(arg + 1));
            break;
        case 'f':
            s.fade = value_of_text(arg + 1);
            break;
        case 'P':
        case 'p':
            s.pattern = value_of_text(arg + 1);
            break;
        case 'T':
        case 't':
            s.first_track = s.last_track = value_of_text(arg + 1);
            break;
        default:
            s.repeat = value_of_text(arg);
            s.length = 0;
            break;
        }
    }
    return s;
}

bool split_refused(int argc, char** argv, const run_settings& s)
{
    if (!s.split)
        return false;
    for (int i = 1; i < argc; i++)
        if (is_repeat_word(argv[i]) || is_length_word(argv[i]))
            return true;
    return s.fade != 0;
}

settings_error validate_settings(const run_settings& s, int32_t track_count)
{
    if (s.length == length_malformed)
        return bad_length;
    if (s.length == 0 && (s.repeat < 1 || s.repeat > 10))
        return bad_repeat;
    if (s.fade < -30 || s.fade > 30)
        return bad_fade;
    if (s.pattern < 0 || s.pattern > 3)
        return bad_pattern;
    if (s.ogg && (s.ogg_quality < 0 || s.ogg_quality > highest_ogg_quality))
        return bad_ogg_quality;
    if (s.first_track < 1 || s.last_track > track_count)
        return bad_track;
    return settings_ok;
}

int32_t track_with_faded_loop(const edition_catalogue& cat, const run_settings& s)
{
    for (int32_t k = s.first_track; s.loop_points && k <= s.last_track; k++)
        if (fade_reaches_first_loop(cat.entries[k - 1], s))
            return k;
    return 0;
}
