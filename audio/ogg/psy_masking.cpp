// The masking model: partitions of about half a Bark, each a masker whose
// level is its mean energy less an offset that grows with its tonality,
// spread to the others by slopes in dB per Bark; the threshold of hearing at
// each bin's own frequency, floating with the block's loudest bin; and the
// floor points' targets as weighted means of the result over their spans.
#include "audio/ogg/psy_masking.h"

#include <cassert>

#include "audio/ogg/mdct.h"
#include "audio/ogg/psy_offsets.h"

namespace {

constexpr int32_t max_partitions = 128;
constexpr int32_t max_bins = 1024;

// The threshold of hearing, in dB above its least value, by frequency.
struct ath_point {
    double hz;
    double db;
};
constexpr ath_point ath_curve[] = {{0, 80},     {20, 70},    {50, 40},    {100, 25},   {200, 14},
                                   {500, 6},    {1000, 4},   {2000, 1},   {3500, 0},   {5000, 1},
                                   {8000, 8},   {10000, 12}, {12000, 15}, {14000, 20}, {16000, 30},
                                   {18000, 45}, {20000, 60}, {22050, 70}};

// Below this no bin masks: a DC offset or rumble is not heard, and must not
// lift the floor over the bass.
constexpr double masker_lowest_hz = 25.0;
// However quiet the block, no bin needs less noise than this (dB of a
// bin's energy; 0 is a full-scale sine's).
constexpr double ath_lowest_db = -125.0;
// How far in dB a partition's loudest bin stands over its mean, for a
// noise (at or below the first) and for a tone (at or above the second).
constexpr double noisy_peak_db = 6.0;
constexpr double tonal_peak_db = 18.0;
// The floor's level scale: each level two steps of the decoder's table,
// which spans 20 log10(1 / 1.0649863e-07) dB in 255 steps.
constexpr double level_step_db = 139.452 / 255.0 * 2.0;

struct size_tables {
    int32_t half;
    int32_t partitions;
    int32_t part_from[max_partitions + 1];  // bins of each partition
    double part_bark[max_partitions];       // centre of each
    double bin_bark[max_bins];
    double ath_db[max_bins];                // relative threshold of hearing at each bin
    int32_t bin_part[max_bins];             // the partition centre at or below each bin (-1: below the first)
    int32_t first_masker;                   // the first bin that masks
};

// The Bark scale by Traunmüller's rational formula.
double bark_of(double hz)
{
    return 26.81 * hz / (1960.0 + hz) - 0.53;
}

double ath_at(double hz)
{
    int32_t i = 1;
    while (ath_curve[i].hz < hz && i < static_cast<int32_t>(sizeof ath_curve / sizeof ath_curve[0]) - 1)
        i++;
    const ath_point& a = ath_curve[i - 1];
    const ath_point& b = ath_curve[i];
    return a.db + (b.db - a.db) * (hz - a.hz) / (b.hz - a.hz);
}

void make_size(size_tables* s, int32_t half)
{
    assert(half <= max_bins);
    s->half = half;
    s->first_masker = half;
    for (int32_t k = 0; k < half; k++) {
        double hz = (k + 0.5) * 22050.0 / half;
        s->bin_bark[k] = bark_of(hz);
        s->ath_db[k] = ath_at(hz);
        if (hz >= masker_lowest_hz && s->first_masker == half)
            s->first_masker = k;
    }
    int32_t p = 0;
    int32_t k = 0;
    while (k < half) {
        s->part_from[p] = k;
        int32_t end = k + 1;
        while (end < half && s->bin_bark[end] - s->bin_bark[k] < 0.5)
            end++;
        s->part_bark[p] = (s->bin_bark[k] + s->bin_bark[end - 1]) / 2.0;
        p++;
        assert(p < max_partitions);
        k = end;
    }
    s->part_from[p] = half;
    s->partitions = p;
    int32_t at = -1;
    for (int32_t b = 0; b < half; b++) {
        while (at + 1 < p && s->part_bark[at + 1] <= s->bin_bark[b])
            at++;
        s->bin_part[b] = at;
    }
}

struct psy_tables {
    size_tables size[2];
};

psy_tables* make_tables()
{
    static psy_tables t;
    make_size(&t.size[0], vorbis_short_block / 2);
    make_size(&t.size[1], vorbis_long_block / 2);
    return &t;
}

psy_tables* const tables = make_tables();

double region_offset(const psy_target* t, double z)
{
    if (z <= psy_region_bark[0])
        return t->region_db[0];
    for (int32_t i = 1; i < psy_regions; i++)
        if (z < psy_region_bark[i]) {
            double f = (z - psy_region_bark[i - 1]) / (psy_region_bark[i] - psy_region_bark[i - 1]);
            return t->region_db[i - 1] + f * (t->region_db[i] - t->region_db[i - 1]);
        }
    return t->region_db[psy_regions - 1];
}

// Per quality 0 to 10 (the floor's offset itself is psy_offsets_db's): the
// threshold of hearing's depth below the loudest bin, deep even at low
// qualities, where a shallow one leaves quiet passages' highs out; how much further
// short blocks lie below it, since an attack masks little of the noise
// before it; the offset by region, the bass given more of the bits and the
// top less up to Q 8, where the noise is far over the mask everywhere, and
// the top more at Q 10; where the residues round up.
struct schedule_row {
    double ath_depth_db;
    double short_db;
    double region_db[psy_regions];
    double rounding;
};
constexpr schedule_row schedule[11] = {
    {90.0, -3.0, {-10.0, -8.0, -3.0, 0.0, 0.0, 1.0, 2.0}, 0.6},
    {92.0, -3.0, {-10.0, -8.0, -3.0, 0.0, 0.0, 1.0, 2.0}, 0.6},
    {94.0, -3.0, {-10.0, -8.0, -3.0, 0.0, 0.0, 1.0, 2.0}, 0.6},
    {95.0, -3.0, {-10.0, -8.0, -3.0, 0.0, 0.0, 1.0, 2.0}, 0.6},
    {96.0, -3.0, {-10.0, -8.0, -3.0, 0.0, 0.0, 1.0, 2.0}, 0.6},
    {96.0, -3.0, {-10.0, -8.0, -3.0, 0.0, 0.0, 1.0, 2.0}, 0.6},
    {96.0, -3.0, {-10.0, -8.0, -3.0, 0.0, 0.0, 1.0, 2.0}, 0.6},
    {99.5, -3.0, {-10.0, -8.0, -3.0, 0.0, 0.0, 1.0, 2.0}, 0.6},
    {103.0, -3.0, {-10.0, -8.0, -3.0, 0.0, 0.0, 1.0, 2.0}, 0.6},
    {106.5, -3.0, {-7.5, -5.5, -1.5, 0.0, 0.0, 2.0, 3.5}, 0.55},
    {110.0, -3.0, {-5.0, -3.0, 0.0, 0.0, 0.0, 3.0, 5.0}, 0.5},
};
constexpr double tone_db = 0.0;
constexpr double slope_up_db = 12.0;
constexpr double slope_down_db = 25.0;

}  // namespace

psy_target psy_target_for(int32_t quality, int32_t block)
{
    assert(quality >= 0 && quality <= 10 * quality_hundredths);
    int32_t below = quality / quality_hundredths;
    int32_t part = quality % quality_hundredths;
    const schedule_row& r = schedule[below];
    // Between two integer qualities each value lies on the straight line
    // from one's to the next's, by the hundredths: a product of two
    // integers below 2^53 and one division, each rounded as IEEE arithmetic
    // rounds it, so every system gets the same bits; an integer quality
    // takes its own row untouched.
    const schedule_row& n = schedule[part == 0 ? below : below + 1];
    auto along = [part](double from, double to) {
        return part == 0 ? from : (from * (quality_hundredths - part) + to * part) / quality_hundredths;
    };
    double offset = along(psy_offsets_db[below], psy_offsets_db[part == 0 ? below : below + 1]);
    psy_target t{};
    t.offset_db = offset + (block == 0 ? along(r.short_db, n.short_db) : 0.0);
    for (int32_t i = 0; i < psy_regions; i++)
        t.region_db[i] = along(r.region_db[i], n.region_db[i]);
    t.ath_depth_db = along(r.ath_depth_db, n.ath_depth_db);
    t.tone_db = tone_db;
    t.slope_up_db = slope_up_db;
    t.slope_down_db = slope_down_db;
    t.rounding = along(r.rounding, n.rounding);
    t.cutoff_bin = 0;
    return t;
}

double psy_db(double e)
{
    if (!(e > 1.0e-300))
        return -3000.0;
    // e = m 2^x with m in [sqrt(1/2), sqrt(2)): ln m by the series of atanh,
    // whose terms past the ninth power fall below 1e-10.
    int32_t x = 0;
    while (e >= 1.4142135623730951) {
        e *= 0.5;
        x++;
        if (e >= 1048576.0) {
            e *= 1.0 / 1048576.0;
            x += 20;
        }
    }
    while (e < 0.7071067811865476) {
        e *= 2.0;
        x--;
        if (e < 1.0 / 1048576.0) {
            e *= 1048576.0;
            x -= 20;
        }
    }
    double z = (e - 1.0) / (e + 1.0);
    double z2 = z * z;
    double series = 1.0 + z2 * (1.0 / 3.0 + z2 * (1.0 / 5.0 + z2 * (1.0 / 7.0 + z2 * (1.0 / 9.0))));
    double ln = 2.0 * z * series + x * 0.6931471805599453;
    return ln * 4.342944819032518;
}

void psy_floor_targets(const floor1_config* c, const psy_target* t, const double* energy, int32_t* levels)
{
    const size_tables* s = &tables->size[c->half == vorbis_long_block / 2 ? 1 : 0];
    assert(s->half == c->half);
    int32_t half = s->half;
    double peak = 0.0;
    for (int32_t k = s->first_masker; k < half; k++)
        peak = energy[k] > peak ? energy[k] : peak;
    double peak_db = psy_db(peak);

    // Each partition's mean and loudest bin; the tonality is judged over
    // the partition and its neighbours, so that even one bin wide it sees
    // whether a peak stands out.
    double sum[max_partitions];
    double loudest[max_partitions];
    for (int32_t p = 0; p < s->partitions; p++) {
        double e = 0.0;
        double m = 0.0;
        for (int32_t k = s->part_from[p]; k < s->part_from[p + 1]; k++) {
            double v = k >= s->first_masker ? energy[k] : 0.0;
            e += v;
            m = v > m ? v : m;
        }
        sum[p] = e;
        loudest[p] = m;
    }
    double mask[max_partitions];
    for (int32_t p = 0; p < s->partitions; p++) {
        int32_t from = p > 0 ? p - 1 : 0;
        int32_t to = p + 1 < s->partitions ? p + 1 : p;
        double e = 0.0;
        double m = 0.0;
        for (int32_t q = from; q <= to; q++) {
            e += sum[q];
            m = loudest[q] > m ? loudest[q] : m;
        }
        int32_t bins = s->part_from[to + 1] - s->part_from[from];
        double stand = psy_db(m * bins) - psy_db(e);
        double tonal = (stand - noisy_peak_db) / (tonal_peak_db - noisy_peak_db);
        tonal = tonal < 0.0 ? 0.0 : tonal > 1.0 ? 1.0 : tonal;
        int32_t own = s->part_from[p + 1] - s->part_from[p];
        mask[p] = psy_db(sum[p] / own) - tonal * t->tone_db;
    }
    // The spread: each partition masks the others less the further away in
    // Bark; the largest of them is kept.
    for (int32_t p = 1; p < s->partitions; p++) {
        double from = mask[p - 1] - t->slope_up_db * (s->part_bark[p] - s->part_bark[p - 1]);
        mask[p] = mask[p] > from ? mask[p] : from;
    }
    for (int32_t p = s->partitions - 2; p >= 0; p--) {
        double from = mask[p + 1] - t->slope_down_db * (s->part_bark[p + 1] - s->part_bark[p]);
        mask[p] = mask[p] > from ? mask[p] : from;
    }
    // Each bin's allowed level: the mask between partition centres, or the
    // threshold of hearing there, raised by the offsets.
    double ath_base = peak_db - t->ath_depth_db;
    ath_base = ath_base > ath_lowest_db ? ath_base : ath_lowest_db;
    double allowed[max_bins];
    for (int32_t k = 0; k < half; k++) {
        int32_t p = s->bin_part[k];
        double m;
        if (p < 0)
            m = mask[0];
        else if (p + 1 >= s->partitions)
            m = mask[s->partitions - 1];
        else {
            double f = (s->bin_bark[k] - s->part_bark[p]) / (s->part_bark[p + 1] - s->part_bark[p]);
            m = mask[p] + f * (mask[p + 1] - mask[p]);
        }
        double ath = s->ath_db[k] + ath_base;
        m = m > ath ? m : ath;
        allowed[k] = m + t->offset_db + region_offset(t, s->bin_bark[k]);
    }
    // A point's target: the allowed levels around it, weighted as the lines
    // from its neighbours weigh it.
    for (int32_t sorted = 0; sorted < c->values; sorted++) {
        int32_t i = c->sorted[sorted];
        int32_t x = c->x[i];
        int32_t lo = sorted > 0 ? c->x[c->sorted[sorted - 1]] : x;
        int32_t hi = sorted + 1 < c->values ? c->x[c->sorted[sorted + 1]] : x;
        double wsum = 0.0;
        double vsum = 0.0;
        for (int32_t k = lo + 1; k < hi; k++) {
            if (k >= half)
                break;
            double w = k < x ? static_cast<double>(k - lo) / (x - lo)
                             : k > x ? static_cast<double>(hi - k) / (hi - x) : 1.0;
            wsum += w;
            vsum += w * allowed[k];
        }
        double db = wsum > 0.0 ? vsum / wsum : allowed[x < half ? x : half - 1];
        double level = db / level_step_db + 127.5;
        int32_t y = level <= 0.0 ? 0 : level >= floor1_range - 1 ? floor1_range - 1 : static_cast<int32_t>(level + 0.5);
        levels[i] = y;
    }
}
