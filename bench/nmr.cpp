// nmr: how far a coded copy's noise stands above the masking threshold of its
// reference, by the FFT ear model of ITU-R BS.1387 (basic version), for the
// benchmark's comparisons of Ogg Vorbis encoders.
//
// usage: nmr [--bands] [--frames] [--onsets FILE] REFERENCE CODED
//
// Both files are at 44100 Hz, one or two channels, the same length and lined
// up sample for sample: WAV of 16-bit or 32-bit float samples, or headerless
// 16-bit stereo when the name ends in .raw. With --frames it first prints
// "frame START DB" for every frame, its worst band's NMR over the channels
// (START its first sample; silent frames too), then
//   frames COUNTED TOTAL
//   total_nmr DB
//   disturbed SHARE
// and, with --bands, a line "band INDEX LOW CENTRE HIGH DB" per band; with
// --onsets (a frame number a line), "pre_echo DB ONSETS".
//
// The model runs at 44.1 kHz as it is described for 48 kHz: the bands keep
// their frequencies, so each holds the FFT lines that fall in it, and the
// time constants are taken per second, not per frame.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t sample_rate = 44100;
constexpr int32_t frame_size = 2048;
constexpr int32_t hop = frame_size / 2;
constexpr int32_t half_spectrum = frame_size / 2 + 1;
constexpr double pi = 3.14159265358979323846;

// The listening level the model assumes: a full-scale sine is 92 dB SPL.
constexpr double full_scale_db = 92;

// Quarter-Bark bands from 80 Hz to 18 kHz on the scale z = 7 asinh(f / 650).
constexpr double band_low_hz = 80;
constexpr double band_high_hz = 18000;
constexpr double band_step_bark = 0.25;
constexpr int32_t band_count = 109;

// Spreading: 27 dB a Bark towards lower bands; towards higher ones
// 24 + 230 / f - 0.2 L dB a Bark, L the band's level in dB. The patterns add
// as powers of 0.4 of their energies.
constexpr double lower_slope_db = 27;
constexpr double spread_power = 0.4;

// Forward masking: the excitation decays with a time constant of 8 ms at high
// frequencies, rising to 30 ms at 100 Hz.
constexpr double tau_min_s = 0.008;
constexpr double tau_100_s = 0.030;

// A frame counts when one channel of either file holds more than this
// energy in the frame's second half: 8000 in 16-bit sample units squared.
constexpr double silence_energy = 8000.0 / (32768.0 * 32768.0);

// A band is disturbed where its noise is more than 1.5 dB above the mask.
constexpr double disturbed_db = 1.5;

// The pre-echo windows, 20 ms on each side of an onset.
constexpr int32_t pre_echo_frames = sample_rate / 50;

static_assert(sizeof(float) == 4, "float WAV samples are read into floats");

struct pcm {
    int32_t channels = 0;
    int64_t frames = 0;
    std::vector<float> samples;  // interleaved, full scale 1
};

struct band_table {
    double low_hz[band_count], centre_hz[band_count], high_hz[band_count];
    // The FFT lines of each band and the share of each line's width inside it.
    int32_t first_line[band_count], line_count[band_count];
    std::vector<double> line_share[band_count];
    double internal_noise[band_count];  // the ear's own noise, an energy
    double mask_gain[band_count];       // 10^(-offset / 10)
    double decay[band_count];           // forward masking, per frame
    double spread_norm[band_count];     // what a flat pattern of 0 dB spreads to
};

struct model {
    band_table bands;
    double window[frame_size];
    double ear_weight[half_spectrum];  // outer and middle ear, on energy, with the level scale
    // The FFT's twiddles and bit-reversed order.
    double cos_table[frame_size / 2], sin_table[frame_size / 2];
    int32_t reversed[frame_size];
};

double bark(double hz)
{
    return 7 * std::asinh(hz / 650);
}

double hz_of_bark(double z)
{
    return 650 * std::sinh(z / 7);
}

// The outer and middle ear's transfer, in dB, at f kHz.
double ear_db(double khz)
{
    return -0.6 * 3.64 * std::pow(khz, -0.8) + 6.5 * std::exp(-0.6 * (khz - 3.3) * (khz - 3.3)) -
           1e-3 * std::pow(khz, 3.6);
}

// Spreads one channel's band energies (the ear's noise already added) over
// the bands: each band's energy is shared out along its two slopes, the
// shares summed as powers of 0.4 in every band.
void spread(const band_table& b, const double* energy, double* out)
{
    const double lower_step = std::pow(10, -lower_slope_db * band_step_bark / 10);
    double weight[band_count], upper_step[band_count];
    for (int32_t k = 0; k < band_count; k++) {
        double level = 10 * std::log10(energy[k]);
        double upper_slope = 24 + 230 / b.centre_hz[k] - 0.2 * level;
        double up = std::pow(10, -upper_slope * band_step_bark / 10);
        // The shares of band k over all bands add up to its energy.
        double below = lower_step * (1 - std::pow(lower_step, k)) / (1 - lower_step);
        double above = (1 - std::pow(up, band_count - k)) / (1 - up);
        weight[k] = std::pow(energy[k] / (below + above), spread_power);
        upper_step[k] = std::pow(up, spread_power);
    }
    double sum[band_count] = {};
    // Upwards: band j >= k gets weight[k] * upper_step[k]^(j - k).
    for (int32_t k = 0; k < band_count; k++) {
        double t = weight[k];
        for (int32_t j = k; j < band_count; j++) {
            sum[j] += t;
            t *= upper_step[k];
        }
    }
    // Downwards with the one slope: a running sum from the top.
    const double down = std::pow(lower_step, spread_power);
    double carried = 0;
    for (int32_t j = band_count - 2; j >= 0; j--) {
        carried = down * (carried + weight[j + 1]);
        sum[j] += carried;
    }
    for (int32_t j = 0; j < band_count; j++)
        out[j] = std::pow(sum[j], 1 / spread_power);
}

void make_model(model* m)
{
    band_table& b = m->bands;
    double z_low = bark(band_low_hz), z_high = bark(band_high_hz);
    int32_t count = static_cast<int32_t>(std::ceil((z_high - z_low) / band_step_bark));
    if (count != band_count) {
        std::fprintf(stderr, "nmr: %d bands, expected %d\n", count, band_count);
        std::exit(1);
    }
    const double line_hz = static_cast<double>(sample_rate) / frame_size;
    for (int32_t k = 0; k < band_count; k++) {
        b.low_hz[k] = hz_of_bark(z_low + k * band_step_bark);
        b.high_hz[k] = std::min(band_high_hz, hz_of_bark(z_low + (k + 1) * band_step_bark));
        b.centre_hz[k] = hz_of_bark(z_low + (k + 0.5) * band_step_bark);
        // Line i covers (i - 1/2, i + 1/2) line widths.
        int32_t first = static_cast<int32_t>(std::floor(b.low_hz[k] / line_hz + 0.5));
        int32_t last = static_cast<int32_t>(std::floor(b.high_hz[k] / line_hz + 0.5));
        b.first_line[k] = first;
        b.line_count[k] = last - first + 1;
        for (int32_t i = first; i <= last; i++) {
            double lo = std::max(b.low_hz[k], (i - 0.5) * line_hz);
            double hi = std::min(b.high_hz[k], (i + 0.5) * line_hz);
            b.line_share[k].push_back(std::max(0.0, hi - lo) / line_hz);
        }
        double khz = b.centre_hz[k] / 1000;
        b.internal_noise[k] = std::pow(10, 0.4 * 0.364 * std::pow(khz, -0.8));
        double bark_above = k * band_step_bark;
        double offset_db = bark_above <= 12 ? 3 : 0.25 * bark_above;
        b.mask_gain[k] = std::pow(10, -offset_db / 10);
        double tau = tau_min_s + 100 / b.centre_hz[k] * (tau_100_s - tau_min_s);
        b.decay[k] = std::exp(-static_cast<double>(hop) / (sample_rate * tau));
    }
    double flat[band_count];
    for (double& e : flat)
        e = 1;
    spread(b, flat, b.spread_norm);

    // A Hann window scaled to keep a signal's power.
    double window_sum = 0;
    for (int32_t n = 0; n < frame_size; n++) {
        m->window[n] = 0.5 * std::sqrt(8.0 / 3) * (1 - std::cos(2 * pi * n / (frame_size - 1)));
        window_sum += m->window[n];
    }
    // The spectrum is divided by the frame size; a full-scale sine on a
    // line's centre then peaks at half the window's mean, and that is 92 dB.
    double peak = 0.5 * window_sum / frame_size;
    double scale = std::pow(10, full_scale_db / 10) / (peak * peak);
    m->ear_weight[0] = 0;
    for (int32_t i = 1; i < half_spectrum; i++)
        m->ear_weight[i] = scale * std::pow(10, ear_db(i * line_hz / 1000) / 10);

    for (int32_t i = 0; i < frame_size / 2; i++) {
        m->cos_table[i] = std::cos(2 * pi * i / frame_size);
        m->sin_table[i] = -std::sin(2 * pi * i / frame_size);
    }
    int32_t bits = 0;
    while ((1 << bits) < frame_size)
        bits++;
    for (int32_t i = 0; i < frame_size; i++) {
        int32_t r = 0;
        for (int32_t j = 0; j < bits; j++)
            r |= ((i >> j) & 1) << (bits - 1 - j);
        m->reversed[i] = r;
    }
}

// In-place radix-2 FFT of frame_size complex values.
void fft(const model& m, double* re, double* im)
{
    for (int32_t i = 0; i < frame_size; i++) {
        int32_t r = m.reversed[i];
        if (r > i) {
            std::swap(re[i], re[r]);
            std::swap(im[i], im[r]);
        }
    }
    for (int32_t size = 2; size <= frame_size; size *= 2) {
        int32_t half = size / 2, stride = frame_size / size;
        for (int32_t start = 0; start < frame_size; start += size) {
            for (int32_t j = 0; j < half; j++) {
                double wr = m.cos_table[j * stride], wi = m.sin_table[j * stride];
                int32_t a = start + j, c = a + half;
                double tr = re[c] * wr - im[c] * wi;
                double ti = re[c] * wi + im[c] * wr;
                re[c] = re[a] - tr;
                im[c] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
            }
        }
    }
}

// The ear-weighted magnitudes of one frame of each channel, from one complex
// FFT that carries the first channel as its real part and the second as its
// imaginary part. Also the energy of each channel's second half.
void weighted_magnitudes(const model& m, const pcm& p, int64_t start, double magnitude[2][half_spectrum],
                         double tail_energy[2])
{
    static thread_local double re[frame_size], im[frame_size];
    tail_energy[0] = tail_energy[1] = 0;
    for (int32_t n = 0; n < frame_size; n++) {
        int64_t at = start + n;
        double x[2] = {0, 0};
        if (at < p.frames)
            for (int32_t c = 0; c < p.channels; c++)
                x[c] = p.samples[at * p.channels + c];
        if (n >= hop) {
            tail_energy[0] += x[0] * x[0];
            tail_energy[1] += x[1] * x[1];
        }
        re[n] = m.window[n] * x[0] / frame_size;
        im[n] = m.window[n] * x[1] / frame_size;
    }
    fft(m, re, im);
    for (int32_t i = 0; i < half_spectrum; i++) {
        int32_t j = (frame_size - i) % frame_size;
        // X = (Z[i] + conj Z[N-i]) / 2, Y = (Z[i] - conj Z[N-i]) / 2i.
        double xr = (re[i] + re[j]) / 2, xi = (im[i] - im[j]) / 2;
        double yr = (im[i] + im[j]) / 2, yi = (re[j] - re[i]) / 2;
        double w = std::sqrt(m.ear_weight[i]);
        magnitude[0][i] = w * std::sqrt(xr * xr + xi * xi);
        magnitude[1][i] = w * std::sqrt(yr * yr + yi * yi);
    }
}

void band_energies(const band_table& b, const double* line_energy, double* out)
{
    for (int32_t k = 0; k < band_count; k++) {
        double e = 0;
        for (int32_t i = 0; i < b.line_count[k]; i++)
            e += b.line_share[k][i] * line_energy[b.first_line[k] + i];
        out[k] = std::max(e, 1e-12);
    }
}

bool ends_with(const std::string& s, const char* tail)
{
    size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

uint32_t le32(const unsigned char* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t le16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

bool fail(const std::string& name, const char* why)
{
    std::fprintf(stderr, "nmr: %s: %s\n", name.c_str(), why);
    return false;
}

bool read_pcm(const std::string& name, pcm* out)
{
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (f == nullptr)
        return fail(name, std::strerror(errno));
    std::vector<unsigned char> bytes;
    unsigned char buffer[1 << 16];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    bool error = std::ferror(f);
    std::fclose(f);
    if (error)
        return fail(name, "cannot be read");
    size_t data = 0, data_bytes = bytes.size();
    out->channels = 2;
    bool floats = false;
    if (!ends_with(name, ".raw")) {
        if (bytes.size() < 12 || std::memcmp(&bytes[0], "RIFF", 4) != 0 || std::memcmp(&bytes[8], "WAVE", 4) != 0)
            return fail(name, "is not a WAV file (a headerless one must end in .raw)");
        bool have_format = false, have_data = false;
        size_t at = 12;
        while (at + 8 <= bytes.size() && !have_data) {
            uint32_t size = le32(&bytes[at + 4]);
            size_t body = at + 8;
            if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && size >= 16 && body + 16 <= bytes.size()) {
                uint16_t format = le16(&bytes[body]);
                out->channels = le16(&bytes[body + 2]);
                uint32_t rate = le32(&bytes[body + 4]);
                uint16_t bits = le16(&bytes[body + 14]);
                // WAVE_FORMAT_EXTENSIBLE names its coding further on: its size says which.
                if (format == 0xfffe && size >= 40 && body + 26 <= bytes.size())
                    format = le16(&bytes[body + 24]);
                floats = format == 3 && bits == 32;
                if (!(floats || (format == 1 && bits == 16)) || rate != sample_rate || out->channels < 1 ||
                    out->channels > 2)
                    return fail(name, "is not 16-bit or float PCM at 44100 Hz in one or two channels");
                have_format = true;
            } else if (std::memcmp(&bytes[at], "data", 4) == 0) {
                data = body;
                // A streamed file may not know its size: the rest is the data.
                data_bytes = std::min<size_t>(size, bytes.size() - body);
                have_data = true;
            }
            at = body + size + (size & 1);
        }
        if (!have_format || !have_data)
            return fail(name, "has no fmt or no data chunk");
    }
    size_t sample_bytes = floats ? 4 : 2;
    out->frames = static_cast<int64_t>(data_bytes / (sample_bytes * out->channels));
    out->samples.resize(out->frames * out->channels);
    for (size_t i = 0; i < out->samples.size(); i++) {
        const unsigned char* at = &bytes[data + sample_bytes * i];
        if (floats) {
            uint32_t bits = le32(at);
            std::memcpy(&out->samples[i], &bits, 4);
        } else {
            out->samples[i] = static_cast<int16_t>(le16(at)) / 32768.0f;
        }
    }
    return true;
}

bool read_onsets(const std::string& name, std::vector<int64_t>* out)
{
    std::FILE* f = std::fopen(name.c_str(), "r");
    if (f == nullptr)
        return fail(name, std::strerror(errno));
    long long v;
    while (std::fscanf(f, "%lld", &v) == 1)
        out->push_back(v);
    bool ok = std::feof(f) && !std::ferror(f);
    std::fclose(f);
    if (!ok)
        return fail(name, "holds something other than frame numbers");
    return true;
}

// Error energy in the 20 ms before each onset over the reference's energy in
// the 20 ms from it, both summed over the onsets and the channels.
double pre_echo_db(const pcm& ref, const pcm& coded, const std::vector<int64_t>& onsets)
{
    double error = 0, signal = 0;
    for (int64_t t : onsets) {
        for (int64_t n = std::max<int64_t>(0, t - pre_echo_frames); n < std::min(t, ref.frames); n++)
            for (int32_t c = 0; c < ref.channels; c++) {
                double d = static_cast<double>(coded.samples[n * ref.channels + c]) - ref.samples[n * ref.channels + c];
                error += d * d;
            }
        for (int64_t n = std::max<int64_t>(0, t); n < std::min(t + pre_echo_frames, ref.frames); n++)
            for (int32_t c = 0; c < ref.channels; c++) {
                double s = ref.samples[n * ref.channels + c];
                signal += s * s;
            }
    }
    return 10 * std::log10(std::max(error, 1e-12) / std::max(signal, 1e-12));
}

int usage()
{
    std::fprintf(stderr, "usage: nmr [--bands] [--frames] [--onsets FILE] REFERENCE CODED\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    bool per_band = false;
    bool per_frame = false;
    std::string onsets_name;
    int arg = 1;
    for (; arg < argc && argv[arg][0] == '-'; arg++) {
        if (std::strcmp(argv[arg], "--bands") == 0)
            per_band = true;
        else if (std::strcmp(argv[arg], "--frames") == 0)
            per_frame = true;
        else if (std::strcmp(argv[arg], "--onsets") == 0 && arg + 1 < argc)
            onsets_name = argv[++arg];
        else
            return usage();
    }
    if (argc - arg != 2)
        return usage();
    pcm ref, coded;
    std::vector<int64_t> onsets;
    if (!read_pcm(argv[arg], &ref) || !read_pcm(argv[arg + 1], &coded) ||
        (!onsets_name.empty() && !read_onsets(onsets_name, &onsets)))
        return 1;
    if (ref.channels != coded.channels || ref.frames != coded.frames) {
        std::fprintf(stderr, "nmr: the reference has %lld frames in %d channel(s), the coded copy %lld in %d\n",
                     static_cast<long long>(ref.frames), ref.channels, static_cast<long long>(coded.frames),
                     coded.channels);
        return 1;
    }

    static model m;
    make_model(&m);
    const band_table& b = m.bands;
    double forward[2][band_count] = {};  // the decaying excitation, per channel
    double band_sum[band_count] = {};    // noise over mask, per band, over the counted frames
    double total_sum = 0;
    int64_t counted = 0, disturbed = 0, frames = 0;
    const double disturbed_ratio = std::pow(10, disturbed_db / 10);
    static double ref_mag[2][half_spectrum], coded_mag[2][half_spectrum], lines[half_spectrum];
    for (int64_t start = 0; start == 0 || start + hop < ref.frames; start += hop) {
        frames++;
        double frame_worst = 0;
        double ref_tail[2], coded_tail[2];
        weighted_magnitudes(m, ref, start, ref_mag, ref_tail);
        weighted_magnitudes(m, coded, start, coded_mag, coded_tail);
        bool loud = false;
        for (int32_t c = 0; c < ref.channels; c++)
            loud = loud || ref_tail[c] > silence_energy || coded_tail[c] > silence_energy;
        for (int32_t c = 0; c < ref.channels; c++) {
            double energy[band_count], noise[band_count], excitation[band_count];
            for (int32_t i = 0; i < half_spectrum; i++)
                lines[i] = ref_mag[c][i] * ref_mag[c][i];
            band_energies(b, lines, energy);
            // The noise is the difference of the magnitudes: the ear model
            // hears no phase.
            for (int32_t i = 0; i < half_spectrum; i++) {
                double d = ref_mag[c][i] - coded_mag[c][i];
                lines[i] = d * d;
            }
            band_energies(b, lines, noise);
            for (int32_t k = 0; k < band_count; k++)
                energy[k] += b.internal_noise[k];
            spread(b, energy, excitation);
            double mean = 0, worst = 0;
            for (int32_t k = 0; k < band_count; k++) {
                double e = excitation[k] / b.spread_norm[k];
                forward[c][k] = b.decay[k] * forward[c][k] + (1 - b.decay[k]) * e;
                double mask = std::max(forward[c][k], e) * b.mask_gain[k];
                double ratio = noise[k] / mask;
                if (loud)
                    band_sum[k] += ratio;
                mean += ratio / band_count;
                worst = std::max(worst, ratio);
            }
            frame_worst = std::max(frame_worst, worst);
            if (loud) {
                counted++;
                total_sum += mean;
                disturbed += worst > disturbed_ratio;
            }
        }
        if (per_frame)
            std::printf("frame %lld %.4f\n", static_cast<long long>(start), 10 * std::log10(std::max(frame_worst, 1e-30)));
    }
    int64_t channel_frames = frames * ref.channels;
    std::printf("frames %lld %lld\n", static_cast<long long>(counted / ref.channels),
                static_cast<long long>(channel_frames / ref.channels));
    if (counted == 0) {
        std::fprintf(stderr, "nmr: every frame is near silence\n");
        return 1;
    }
    std::printf("total_nmr %.4f\n", 10 * std::log10(total_sum / counted));
    std::printf("disturbed %.6f\n", static_cast<double>(disturbed) / counted);
    if (per_band)
        for (int32_t k = 0; k < band_count; k++)
            std::printf("band %d %.1f %.1f %.1f %.4f\n", k, b.low_hz[k], b.centre_hz[k], b.high_hz[k],
                        10 * std::log10(band_sum[k] / counted));
    if (!onsets_name.empty())
        std::printf("pre_echo %.4f %zu\n", pre_echo_db(ref, coded, onsets), onsets.size());
    return 0;
}
