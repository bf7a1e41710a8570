// The argument grammar: each argument's first byte says which setting it sets.
#include "cli/arguments.h"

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

static const char* const exact_words[] = {"--help", "-h", "--version", "--list", "--loop-points", "--flac"};

bool is_exact_word(const char* arg)
{
    for (const char* word : exact_words)
        if (std::strcmp(arg, word) == 0)
            return true;
    return false;
}

// What value_of_text reads: after the blanks and one sign, a digit.
static bool has_number(const char* text)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (is_blank(*p))
        p++;
    if (*p == '+' || *p == '-')
        p++;
    return is_digit(*p);
}

// Arguments that the value grammar reads: neither exact words nor paths.
static bool is_setting(const char* arg)
{
    return !is_exact_word(arg) && !names_a_file(arg);
}

const char* archive_word(int argc, char** argv)
{
    const char* word = nullptr;
    for (int i = 1; i < argc; i++)
        if (!is_exact_word(argv[i]) && names_a_file(argv[i]))
            word = argv[i];
    return word;
}

const char* setting_read_as_zero(const char* arg)
{
    if (!is_setting(arg))
        return nullptr;
    switch (arg[0]) {
    case 'F':
    case 'f':
        return has_number(arg + 1) ? nullptr : "fade";
    case 'P':
    case 'p':
        return has_number(arg + 1) ? nullptr : "fade pattern";
    case 'T':
    case 't':
        return has_number(arg + 1) ? nullptr : "track";
    default:
        return has_number(arg) ? nullptr : "repeat";
    }
}

static bool has_word(int argc, char** argv, const char* word)
{
    for (int i = 1; i < argc; i++)
        if (std::strcmp(argv[i], word) == 0)
            return true;
    return false;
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
    run_settings s = {2, 0, 0, 1, track_count, false, false};
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (is_exact_word(arg)) {
            s.loop_points = s.loop_points || std::strcmp(arg, "--loop-points") == 0;
            s.flac = s.flac || std::strcmp(arg, "--flac") == 0;
            continue;
        }
        if (names_a_file(arg))
            continue;
        switch (arg[0]) {
        case 'F': {
            int32_t v = value_of_text(arg + 1);
            s.fade = v == INT32_MIN ? INT32_MAX : -v;
            break;
        }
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
            break;
        }
    }
    return s;
}

settings_error validate_settings(const run_settings& s, int32_t track_count)
{
    if (s.repeat < 1 || s.repeat > 10)
        return bad_repeat;
    if (s.fade < -30 || s.fade > 30)
        return bad_fade;
    if (s.pattern < 0 || s.pattern > 3)
        return bad_pattern;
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
