// The tones archive: a short tune per track, computed sample by sample from the
// frame index, so any stretch of the archive can be produced on its own.
#include "tools/archive_content.h"

#include <cmath>

namespace {

constexpr double frames_per_second = 44100.0;
constexpr int phrase_length = 8;   // notes in a melodic phrase
constexpr int bar_length = 4;      // melody notes under one bass note
constexpr int bass_cycle = 16;     // melody notes before the bass line repeats
constexpr int64_t no_end = INT64_MAX;

// Per-track choices, all drawn from one seed so every track sounds different.
struct track_style {
    int root;                          // MIDI note of the key
    int64_t loop_note;                 // nominal frames per loop note
    int64_t intro_note;                // nominal frames per intro note, always longer
    int loop_phrase[phrase_length];    // pentatonic degrees above the root
    int intro_phrase[phrase_length];
    int question;                      // last loop note of the first phrase of a bass cycle
    int answer;                        // last loop note of the second, always a tonic
    int rest_at;                       // loop phrase position left silent, or -1
    int bass_line[bass_cycle / bar_length];
};

// One note of one section, or a silent stretch between tracks, with
// everything needed to synthesise any of its frames.
struct note_span {
    int64_t begin;       // first frame
    int64_t end;         // frame after the last
    int kind;            // 0 silence, 1 intro (sustained chord), 2 loop (plucked melody and bass)
    bool rest;
    double freq[3];      // intro: three chord voices; loop: freq[0] is the melody
    int64_t bass_begin;  // loop only: the bass note under this melody note
    int64_t bass_end;
    double bass_freq;
};

uint64_t mix(uint64_t seed, uint64_t n)
{
    return noise_hash(static_cast<int64_t>(seed + n * 0xD1B54A32D192ED03ull));
}

// Semitones above the root of pentatonic degree d (five degrees per octave).
int pentatonic(int d)
{
    static constexpr int steps[5] = {0, 2, 4, 7, 9};
    int octave = d >= 0 ? d / 5 : -((-d + 4) / 5);
    return 12 * octave + steps[d - 5 * octave];
}

double midi_frequency(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

int clamp_degree(int d, int lo, int hi)
{
    // Reflect rather than stick at the edge, so the melody keeps moving.
    if (d < lo)
        return lo + (lo - d);
    if (d > hi)
        return hi - (d - hi);
    return d;
}

// A step of a melodic walk; never a repeated note, which a walk reflected
// off the edge of its range would otherwise sometimes give.
int next_degree(int d, int step, int lo, int hi)
{
    int next = clamp_degree(d + step, lo, hi);
    return next != d ? next : clamp_degree(d - step, lo, hi);
}

track_style style_of(const track_entry& e, int32_t k)
{
    uint64_t seed = noise_hash(e.start) ^ noise_hash(static_cast<int64_t>(e.total) * 131 + k);
    track_style s{};
    uint64_t h = mix(seed, 0);
    s.root = 60 + static_cast<int>(h % 8);
    static constexpr double note_seconds[5] = {0.16, 0.18, 0.2, 0.22, 0.25};
    s.loop_note = static_cast<int64_t>(note_seconds[(h >> 8) % 5] * frames_per_second);
    s.intro_note = s.loop_note * (2 + static_cast<int64_t>((h >> 16) % 2));
    s.rest_at = ((h >> 20) & 1) ? 3 + 2 * static_cast<int>((h >> 21) & 1) : -1;

    // The loop melody walks in small steps; of the two phrases over one bass
    // cycle the first ends open and the second comes home to the tonic.
    static constexpr int loop_steps[8] = {-3, -2, -1, -1, 1, 1, 2, 3};
    static constexpr int starts[4] = {0, 2, 4, 5};
    h = mix(seed, 1);
    int d = starts[h & 3];
    for (int i = 0; i < phrase_length; i++) {
        s.loop_phrase[i] = d;
        d = next_degree(d, loop_steps[(h >> (2 + 3 * i)) & 7], 0, 9);
    }
    s.question = 2 + static_cast<int>((h >> 40) % 3);
    s.answer = ((h >> 42) & 1) ? 0 : 5;

    // The intro leaps, an arpeggio rather than a tune, in a higher register.
    static constexpr int intro_steps[8] = {-3, -2, -2, 2, 2, 3, 3, 4};
    h = mix(seed, 2);
    d = 3 + static_cast<int>(h % 4);
    for (int i = 0; i < phrase_length; i++) {
        s.intro_phrase[i] = d;
        d = next_degree(d, intro_steps[(h >> (4 + 3 * i)) & 7], 2, 11);
    }

    static constexpr int bass_degrees[4] = {0, 3, 4, 1};  // I, V, VI, II of the pentatonic
    h = mix(seed, 3);
    s.bass_line[0] = 0;
    for (int b = 1; b < bass_cycle / bar_length; b++)
        s.bass_line[b] = bass_degrees[(h >> (2 * b)) & 3];
    return s;
}

// How many notes a section of `frames` frames holds, given the nominal note
// length and the pattern length the count should be a multiple of.
int64_t note_count(int64_t frames, int64_t nominal, int64_t multiple)
{
    int64_t groups = (frames + nominal * multiple / 2) / (nominal * multiple);
    int64_t count = groups * multiple;
    if (count == 0)
        count = (frames + nominal / 2) / nominal;
    if (count < 1)
        count = 1;
    if (count > frames)
        count = frames;
    return count;
}

// Note i of count spans [first + i*frames/count, first + (i+1)*frames/count):
// the notes fill the section exactly, the last one ending on its last frame.
int64_t note_start(int64_t first, int64_t frames, int64_t count, int64_t i)
{
    return first + i * frames / count;
}

note_span find_note(const edition_catalogue& cat, int64_t frame)
{
    note_span n{};
    n.begin = frame;
    n.end = no_end;
    for (int32_t t = 0; t < cat.track_count; t++) {
        const track_entry& e = cat.entries[t];
        int64_t first = e.start / 4;
        int64_t loop = (static_cast<int64_t>(e.start) + e.intro) / 4;
        int64_t last = (static_cast<int64_t>(e.start) + e.total) / 4;
        if (frame < first) {
            if (first < n.end)
                n.end = first;
            continue;
        }
        if (frame >= last)
            continue;

        track_style s = style_of(e, t + 1);
        bool in_loop = frame >= loop;
        int64_t base = in_loop ? loop : first;
        int64_t frames = in_loop ? last - loop : loop - first;
        int64_t count = in_loop ? note_count(frames, s.loop_note, bass_cycle)
                                : note_count(frames, s.intro_note, 1);
        // The largest i whose note starts at or before frame.
        int64_t i = ((frame - base + 1) * count - 1) / frames;
        n.begin = note_start(base, frames, count, i);
        n.end = note_start(base, frames, count, i + 1);
        int p = static_cast<int>(i % phrase_length);
        if (!in_loop) {
            n.kind = 1;
            int d = s.intro_phrase[p];
            n.freq[0] = midi_frequency(s.root + pentatonic(d));
            n.freq[1] = midi_frequency(s.root + pentatonic(d + 2));
            n.freq[2] = midi_frequency(s.root + pentatonic(d - 5));
        } else {
            n.kind = 2;
            n.rest = p == s.rest_at;
            int d = s.loop_phrase[p];
            if (p == phrase_length - 1)
                d = i % bass_cycle < phrase_length ? s.question : s.answer;
            n.freq[0] = midi_frequency(s.root + pentatonic(d));
            int64_t bar = i / bar_length;
            n.bass_begin = note_start(base, frames, count, bar * bar_length);
            int64_t bar_end = bar * bar_length + bar_length;
            n.bass_end = note_start(base, frames, count, bar_end < count ? bar_end : count);
            int b = static_cast<int>(bar % (bass_cycle / bar_length));
            n.bass_freq = midi_frequency(s.root - 24 + pentatonic(s.bass_line[b]));
        }
        return n;
    }
    return n;
}

// sin(2 pi x) for x >= 0: a polynomial good to a few parts per million,
// several times faster than the library sine, which matters at 40 million frames.
double sin_cycles(double x)
{
    // Truncation rounds here since x >= 0; it is inline, where floor is a library call.
    double r = x - static_cast<double>(static_cast<int64_t>(x + 0.5));  // [-0.5, 0.5)
    if (r > 0.25)
        r = 0.5 - r;
    else if (r < -0.25)
        r = -0.5 - r;
    double z = r * 6.283185307179586;
    double z2 = z * z;
    return z * (1.0 + z2 * (-1.0 / 6 + z2 * (1.0 / 120 + z2 * (-1.0 / 5040 + z2 * (1.0 / 362880)))));
}

double smooth_step(double x)
{
    if (x <= 0)
        return 0;
    if (x >= 1)
        return 1;
    return x * x * (3 - 2 * x);
}

// Zero on the first and the last frame of the note, so notes join without a click.
double envelope(int64_t t, int64_t len, int64_t attack, int64_t release, double decay)
{
    double a = attack > 0 ? smooth_step(static_cast<double>(t) / attack) : 1.0;
    double r = release > 0 ? smooth_step(static_cast<double>(len - 1 - t) / release) : 1.0;
    return a * r * (1.0 - decay * static_cast<double>(t) / static_cast<double>(len));
}

int16_t to_sample(double v)
{
    double s = v * 32767.0;
    long q = s >= 0 ? static_cast<long>(s + 0.5) : -static_cast<long>(-s + 0.5);
    if (q > 32767)
        q = 32767;
    if (q < -32768)
        q = -32768;
    return static_cast<int16_t>(q);
}

void render_frame(const note_span& n, int64_t frame, int16_t* lr)
{
    if (n.kind == 0) {
        lr[0] = lr[1] = 0;
        return;
    }
    int64_t len = n.end - n.begin;
    int64_t t = frame - n.begin;
    double sec = static_cast<double>(t) / frames_per_second;
    if (n.kind == 1) {
        double env = envelope(t, len, len / 3, len / 3, 0.0);
        double v0 = 0.26 * sin_cycles(n.freq[0] * sec);
        double v1 = 0.18 * sin_cycles(n.freq[1] * sec);
        double v2 = 0.155 * sin_cycles(n.freq[2] * sec);
        lr[0] = to_sample(env * (v0 + 0.7 * v1 + v2));
        lr[1] = to_sample(env * (0.7 * v0 + v1 + v2));
        return;
    }
    double mel = 0;
    if (!n.rest) {
        double env = envelope(t, len, len / 4 < 220 ? len / 4 : 220, len / 4 < 1800 ? len / 4 : 1800, 0.6);
        double ph = n.freq[0] * sec;
        mel = env * (0.29 * sin_cycles(ph) + 0.095 * sin_cycles(2 * ph) + 0.047 * sin_cycles(3 * ph));
    }
    int64_t blen = n.bass_end - n.bass_begin;
    int64_t bt = frame - n.bass_begin;
    double benv = envelope(bt, blen, blen / 8 < 300 ? blen / 8 : 300, blen / 4 < 2500 ? blen / 4 : 2500, 0.5);
    double bph = n.bass_freq * (static_cast<double>(bt) / frames_per_second);
    double bass = benv * (0.19 * sin_cycles(bph) + 0.06 * sin_cycles(2 * bph));
    lr[0] = to_sample(0.8 * mel + bass);
    lr[1] = to_sample(mel + 0.8 * bass);
}

void frame_bytes(const int16_t* lr, unsigned char* b)
{
    uint16_t l = static_cast<uint16_t>(lr[0]);
    uint16_t r = static_cast<uint16_t>(lr[1]);
    b[0] = static_cast<unsigned char>(l & 0xFF);
    b[1] = static_cast<unsigned char>(l >> 8);
    b[2] = static_cast<unsigned char>(r & 0xFF);
    b[3] = static_cast<unsigned char>(r >> 8);
}

}  // namespace

void tones_bytes(const edition_catalogue& cat, unsigned char* out, int64_t pos, int64_t n)
{
    note_span note{};
    note.end = -1;  // forces a lookup for the first frame
    int64_t i = 0;
    while (i < n) {
        int64_t p = pos + i;
        int64_t frame = p >> 2;
        if (frame < note.begin || frame >= note.end)
            note = find_note(cat, frame);
        int16_t lr[2];
        render_frame(note, frame, lr);
        int off = static_cast<int>(p & 3);
        if (off == 0 && n - i >= 4) {
            frame_bytes(lr, out + i);
            i += 4;
            continue;
        }
        unsigned char b[4];
        frame_bytes(lr, b);
        for (int k = off; k < 4 && i < n; k++)
            out[i++] = b[k];
    }
}
