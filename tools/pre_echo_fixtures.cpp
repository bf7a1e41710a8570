// pre_echo_fixtures: writes the two signals on which the benchmark measures
// pre-echo (the coding error just before an attack), each as a 16-bit stereo
// WAV file at 44100 Hz with a list of its onsets (a frame number a line):
//   burst.wav, burst.onsets  a 0.2 s white-noise burst after 1 s of silence
//   kicks.wav, kicks.onsets  a 60 Hz decaying-sine kick every 0.5 s under
//                            high-passed noise hi-hats 20 dB lower
// usage: pre_echo_fixtures FOLDER
// Every parameter is fixed here, and the noise comes from a seeded generator
// of its own, so the files are the same bytes everywhere.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t sample_rate = 44100;
constexpr double pi = 3.14159265358979323846;

// The burst: silence, then noise of this peak, then silence again.
constexpr double burst_start_s = 1.0;
constexpr double burst_length_s = 0.2;
constexpr double burst_tail_s = 0.8;
constexpr double burst_peak = 0.5;  // of full scale: -6 dBFS

// The kicks: from 0.5 s on, every 0.5 s, a sine starting at phase 0.
constexpr double kick_first_s = 0.5;
constexpr double kick_every_s = 0.5;
constexpr int32_t kick_count = 7;
constexpr double kicks_length_s = 4.0;
constexpr double kick_hz = 60;
constexpr double kick_peak = 0.5;
constexpr double kick_decay_s = 0.1;  // time constant: -43 dB by the next kick

// The hi-hats: on every kick and halfway between, noise through a
// second-order high-pass, decaying fast; 20 dB under the kick in the 20 ms
// that follow an onset.
constexpr double hat_every_s = 0.25;
constexpr double hat_high_pass_hz = 7000;
constexpr double hat_decay_s = 0.02;
constexpr double hat_below_kick_db = 20;
constexpr double level_window_s = 0.02;

// splitmix64, for noise that is the same on every system.
struct noise_source {
    uint64_t state;
};

double uniform(noise_source* n)
{
    uint64_t z = (n->state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) / 9007199254740992.0 * 2 - 1;  // [-1, 1)
}

struct stereo {
    std::vector<double> left, right;
};

stereo silence(double seconds)
{
    size_t frames = static_cast<size_t>(std::llround(seconds * sample_rate));
    return {std::vector<double>(frames), std::vector<double>(frames)};
}

int32_t frame_at(double seconds)
{
    return static_cast<int32_t>(std::llround(seconds * sample_rate));
}

// A high-passed noise decaying from its onset, of unit energy over the level window.
std::vector<double> hat(noise_source* n, size_t frames)
{
    // The high-pass biquad of a Butterworth response (Q = 1/sqrt 2).
    double w = 2 * pi * hat_high_pass_hz / sample_rate;
    double alpha = std::sin(w) / std::sqrt(2.0);
    double a0 = 1 + alpha;
    double b0 = (1 + std::cos(w)) / 2 / a0, b1 = -(1 + std::cos(w)) / a0, b2 = b0;
    double a1 = -2 * std::cos(w) / a0, a2 = (1 - alpha) / a0;
    std::vector<double> out(frames);
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t i = 0; i < frames; i++) {
        double x = uniform(n) * std::exp(-static_cast<double>(i) / (hat_decay_s * sample_rate));
        double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        out[i] = y;
    }
    double energy = 0;
    for (int32_t i = 0; i < frame_at(level_window_s); i++)
        energy += out[i] * out[i];
    for (double& v : out)
        v /= std::sqrt(energy);
    return out;
}

void put_le(std::FILE* f, uint32_t v, int32_t bytes)
{
    for (int32_t i = 0; i < bytes; i++)
        std::fputc(static_cast<int>((v >> (8 * i)) & 0xff), f);
}

bool write_fixture(const std::string& folder, const char* name, const stereo& s, const std::vector<int32_t>& onsets)
{
    std::string wav = folder + "/" + name + ".wav", list = folder + "/" + name + ".onsets";
    std::FILE* f = std::fopen(wav.c_str(), "wb");
    if (f == nullptr) {
        std::perror(wav.c_str());
        return false;
    }
    uint32_t data_bytes = static_cast<uint32_t>(s.left.size() * 4);
    std::fputs("RIFF", f);
    put_le(f, 36 + data_bytes, 4);  // the rest of the file
    std::fputs("WAVEfmt ", f);
    put_le(f, 16, 4);                // fmt body size
    put_le(f, 1, 2);                 // PCM
    put_le(f, 2, 2);                 // channels
    put_le(f, sample_rate, 4);       // frames a second
    put_le(f, sample_rate * 4, 4);   // bytes a second
    put_le(f, 4, 2);                 // bytes a frame
    put_le(f, 16, 2);                // bits a sample
    std::fputs("data", f);
    put_le(f, data_bytes, 4);
    for (size_t i = 0; i < s.left.size(); i++)
        for (double v : {s.left[i], s.right[i]}) {
            long q = std::lround(v * 32767);
            q = q > 32767 ? 32767 : q < -32768 ? -32768 : q;
            put_le(f, static_cast<uint32_t>(q) & 0xffff, 2);
        }
    bool ok = std::fflush(f) == 0 && !std::ferror(f);
    ok = std::fclose(f) == 0 && ok;
    std::FILE* g = std::fopen(list.c_str(), "w");
    if (g == nullptr) {
        std::perror(list.c_str());
        return false;
    }
    for (int32_t t : onsets)
        std::fprintf(g, "%d\n", t);
    ok = std::fclose(g) == 0 && ok;
    if (!ok)
        std::fprintf(stderr, "pre_echo_fixtures: cannot write %s\n", name);
    return ok;
}

stereo burst()
{
    stereo s = silence(burst_start_s + burst_length_s + burst_tail_s);
    noise_source n{1};
    for (int32_t i = frame_at(burst_start_s); i < frame_at(burst_start_s + burst_length_s); i++) {
        s.left[i] = burst_peak * uniform(&n);
        s.right[i] = burst_peak * uniform(&n);
    }
    return s;
}

stereo kicks(std::vector<int32_t>* onsets)
{
    stereo s = silence(kicks_length_s);
    int32_t kick_frames = frame_at(kick_every_s);
    std::vector<double> kick(kick_frames);
    for (int32_t i = 0; i < kick_frames; i++) {
        double t = static_cast<double>(i) / sample_rate;
        kick[i] = kick_peak * std::exp(-t / kick_decay_s) * std::sin(2 * pi * kick_hz * t);
    }
    double kick_energy = 0;
    for (int32_t i = 0; i < frame_at(level_window_s); i++)
        kick_energy += kick[i] * kick[i];
    double hat_gain = std::sqrt(kick_energy) * std::pow(10, -hat_below_kick_db / 20);
    noise_source n{2};
    for (int32_t k = 0; k < kick_count; k++) {
        int32_t at = frame_at(kick_first_s + k * kick_every_s);
        onsets->push_back(at);
        for (int32_t i = 0; i < kick_frames; i++) {
            s.left[at + i] += kick[i];
            s.right[at + i] += kick[i];
        }
    }
    int32_t hat_frames = frame_at(hat_every_s);
    for (int32_t h = 0; h < 2 * kick_count; h++) {
        int32_t at = frame_at(kick_first_s + h * hat_every_s);
        std::vector<double> l = hat(&n, hat_frames), r = hat(&n, hat_frames);
        for (int32_t i = 0; i < hat_frames; i++) {
            s.left[at + i] += hat_gain * l[i];
            s.right[at + i] += hat_gain * r[i];
        }
    }
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: pre_echo_fixtures FOLDER\n");
        return 2;
    }
    std::vector<int32_t> kick_onsets;
    bool ok = write_fixture(argv[1], "burst", burst(), {frame_at(burst_start_s)});
    ok = write_fixture(argv[1], "kicks", kicks(&kick_onsets), kick_onsets) && ok;
    return ok ? 0 : 1;
}
