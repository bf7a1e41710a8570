// The floor's points, their fitting and coding, and the curve the decoder
// draws from them, drawn here the same way so that the residue is measured
// against exactly the decoder's floor.
#include "audio/ogg/floor1.h"

#include <cassert>

#include "audio/ogg/codebooks.h"

namespace {

// The points between 0 and the top, in bins of each block size.
constexpr int32_t short_points[] = {1, 2, 4, 6, 9, 13, 18, 25, 34, 46, 62, 86};
constexpr int32_t long_points[] = {2,  4,  6,  9,   12,  16,  20,  25,  31,  38,  46,  55,  66,  79,
                                   94, 112, 133, 158, 188, 223, 265, 315, 374, 444, 527, 626, 743, 882};

// Puts the points between 0 and the top in the order of halving intervals,
// so that each is predicted from close neighbours.
constexpr void order_points(const int32_t* points, int32_t count, int32_t top, floor1_config* c)
{
    int32_t sorted_x[floor1_max_values];
    sorted_x[0] = 0;
    for (int32_t i = 0; i < count; i++)
        sorted_x[i + 1] = points[i];
    sorted_x[count + 1] = top;
    int32_t queue_from[2 * floor1_max_values + 2];
    int32_t queue_to[2 * floor1_max_values + 2];
    int32_t head = 0;
    int32_t tail = 0;
    queue_from[tail] = 0;
    queue_to[tail] = count + 1;
    tail++;
    c->x[0] = 0;
    c->x[1] = top;
    int32_t values = 2;
    while (head < tail) {
        int32_t from = queue_from[head];
        int32_t to = queue_to[head];
        head++;
        if (to - from < 2)
            continue;
        int32_t mid = (from + to) / 2;
        c->x[values++] = sorted_x[mid];
        queue_from[tail] = from;
        queue_to[tail] = mid;
        tail++;
        queue_from[tail] = mid;
        queue_to[tail] = to;
        tail++;
    }
    assert(values == count + 2);
}

constexpr floor1_config make_config(const int32_t* points, int32_t count, int32_t half)
{
    floor1_config c{};
    c.half = half;
    c.rangebits = vorbis_ilog(static_cast<uint32_t>(half)) - 1;
    assert((1 << c.rangebits) == half);
    assert(count % floor1_partition_dimensions == 0);
    c.partitions = count / floor1_partition_dimensions;
    c.values = count + 2;
    order_points(points, count, half, &c);
    for (int32_t i = 0; i < c.values; i++)
        c.sorted[i] = i;
    for (int32_t i = 1; i < c.values; i++)
        for (int32_t j = i; j > 0 && c.x[c.sorted[j - 1]] > c.x[c.sorted[j]]; j--) {
            int32_t t = c.sorted[j];
            c.sorted[j] = c.sorted[j - 1];
            c.sorted[j - 1] = t;
        }
    for (int32_t i = 2; i < c.values; i++) {
        int32_t lo = 0;
        int32_t hi = 1;
        for (int32_t j = 0; j < i; j++) {
            if (c.x[j] < c.x[i] && c.x[j] > c.x[lo])
                lo = j;
            if (c.x[j] > c.x[i] && c.x[j] < c.x[hi])
                hi = j;
        }
        c.low[i] = lo;
        c.high[i] = hi;
    }
    // A point's level is measured from the point below to the one above,
    // which smooths it as the lines between the points do.
    for (int32_t s = 0; s < c.values; s++) {
        int32_t i = c.sorted[s];
        int32_t from = s > 0 ? c.x[c.sorted[s - 1]] : 0;
        int32_t to = s + 1 < c.values ? c.x[c.sorted[s + 1]] : half;
        if (s + 1 == c.values)
            from = c.x[c.sorted[s - 1]];
        if (to > half)
            to = half;
        c.band_from[i] = from;
        c.band_to[i] = to;
    }
    return c;
}

// The floors' layouts and the decoder's tables, made by the compiler.
struct floor_tables {
    floor1_config config[2];
    double amplitude[256];
    // coded_value[p][t]: the coded value that takes prediction p to level t.
    uint8_t coded_value[floor1_range][floor1_range];
};

// The level the decoder arrives at from prediction p and coded value v.
constexpr int32_t decoded_level(int32_t p, int32_t v)
{
    int32_t highroom = floor1_range - p;
    int32_t lowroom = p;
    int32_t room = highroom < lowroom ? highroom * 2 : lowroom * 2;
    if (v == 0)
        return p;
    if (v >= room)
        return highroom > lowroom ? v - lowroom + p : p - v + highroom - 1;
    return (v & 1) != 0 ? p - (v + 1) / 2 : p + v / 2;
}

constexpr floor_tables make_tables()
{
    floor_tables t{};
    t.config[0] = make_config(short_points, static_cast<int32_t>(sizeof short_points / sizeof short_points[0]),
                              128);
    t.config[1] = make_config(long_points, static_cast<int32_t>(sizeof long_points / sizeof long_points[0]),
                              1024);
    // The decoder's table falls geometrically from 1 at index 255 to
    // 1.0649863e-07 at index 0: its ratio by bisection.
    double lo = 1.0;
    double hi = 1.2;
    for (int32_t k = 0; k < 100; k++) {
        double mid = (lo + hi) / 2.0;
        double p = 1.0;
        for (int32_t i = 0; i < 255; i++)
            p *= mid;
        if (p * 1.0649863e-07 > 1.0)
            hi = mid;
        else
            lo = mid;
    }
    double a = 1.0;
    for (int32_t i = 255; i >= 0; i--) {
        t.amplitude[i] = a;
        a /= lo;
    }
    t.amplitude[0] = 1.0649863e-07;
    for (int32_t p = 0; p < floor1_range; p++) {
        for (int32_t v = floor1_range - 1; v >= 0; v--) {
            int32_t level = decoded_level(p, v);
            assert(level >= 0 && level < floor1_range);
            t.coded_value[p][level] = static_cast<uint8_t>(v);
        }
    }
    return t;
}

constexpr floor_tables tables = make_tables();

int32_t render_point(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x)
{
    int32_t dy = y1 - y0;
    int32_t adx = x1 - x0;
    int32_t ady = dy < 0 ? -dy : dy;
    int32_t err = ady * (x - x0);
    int32_t off = err / adx;
    return dy < 0 ? y0 - off : y0 + off;
}

// The decoder's line from (x0, y0) up to x1, in table indices.
void render_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, double* curve)
{
    int32_t dy = y1 - y0;
    int32_t adx = x1 - x0;
    int32_t ady = dy < 0 ? -dy : dy;
    int32_t base = dy / adx;
    int32_t sy = dy < 0 ? base - 1 : base + 1;
    int32_t abase = base < 0 ? -base : base;
    ady -= abase * adx;
    int32_t y = y0;
    int32_t err = 0;
    curve[x0] = tables.amplitude[y];
    for (int32_t x = x0 + 1; x < x1; x++) {
        err += ady;
        if (err >= adx) {
            err -= adx;
            y += sy;
        } else {
            y += base;
        }
        curve[x] = tables.amplitude[y];
    }
}

// How many levels (1.1 dB each) the prediction may lie below a point's
// target, and above it, before the point is coded.
constexpr int32_t line_serves_below = 4;
constexpr int32_t line_serves_above = 2;

}  // namespace

const floor1_config* floor1_configs()
{
    return tables.config;
}

void floor1_fit_block(const floor1_config* c, const int32_t* target, int32_t cutoff_bin, floor1_fit* f,
                      double* curve)
{
    int32_t final_y[floor1_max_values];
    bool used[floor1_max_values];
    f->y0 = target[0];
    f->y1 = target[1];
    final_y[0] = target[0];
    final_y[1] = target[1];
    used[0] = true;
    used[1] = true;
    for (int32_t i = 2; i < c->values; i++) {
        int32_t lo = c->low[i];
        int32_t hi = c->high[i];
        int32_t predicted = render_point(c->x[lo], final_y[lo], c->x[hi], final_y[hi], c->x[i]);
        int32_t want = target[i];
        int32_t d = want - predicted;
        // Near the line, or above the band kept, the line serves: a point
        // costs more bits than a few levels of floor are worth, less so
        // where the line lies over the target and lets more noise in.
        if ((d <= line_serves_below && d >= -line_serves_above) || c->x[i] >= cutoff_bin) {
            f->coded[i] = 0;
            final_y[i] = predicted;
            used[i] = false;
            continue;
        }
        int32_t v = tables.coded_value[predicted][want];
        f->coded[i] = v;
        final_y[i] = decoded_level(predicted, v);
        used[i] = v != 0;
        if (v != 0) {
            used[lo] = true;
            used[hi] = true;
        }
    }
    // The curve: lines between the used points in ascending X.
    int32_t lx = 0;
    int32_t ly = final_y[0] * floor1_multiplier;
    for (int32_t s = 1; s < c->values; s++) {
        int32_t i = c->sorted[s];
        if (!used[i])
            continue;
        int32_t hy = final_y[i] * floor1_multiplier;
        render_line(lx, ly, c->x[i], hy, curve);
        lx = c->x[i];
        ly = hy;
    }
    assert(lx == c->half);
}

void floor1_write(vorbis_bits* w, const floor1_config* c, const floor1_fit* f)
{
    const vorbis_book* b = &vorbis_books[book_floor_y];
    vbits_put(w, 1, 1);                                        // 1: the floor is used
    vbits_put(w, static_cast<uint32_t>(f->y0), floor1_y_bits);  // level at X = 0
    vbits_put(w, static_cast<uint32_t>(f->y1), floor1_y_bits);  // level at the top
    // One class with no subclasses: no class codeword, each value from the
    // floor book.
    for (int32_t i = 2; i < c->values; i++)
        book_put(w, b, f->coded[i]);
}

void floor1_write_setup(vorbis_bits* w, const floor1_config* c)
{
    vbits_put(w, static_cast<uint32_t>(c->partitions), 5);              // 5: partitions
    for (int32_t p = 0; p < c->partitions; p++)
        vbits_put(w, 0, 4);                                              // 4 each: partition's class
    vbits_put(w, floor1_partition_dimensions - 1, 3);                    // 3: class 0's dimensions - 1
    vbits_put(w, 0, 2);                                                  // 2: class 0's subclass bits
    vbits_put(w, book_floor_y + 1, 8);                                   // 8: its one book + 1
    vbits_put(w, floor1_multiplier - 1, 2);                              // 2: multiplier - 1
    vbits_put(w, static_cast<uint32_t>(c->rangebits), 4);                // 4: bits of each X
    for (int32_t i = 2; i < c->values; i++)
        vbits_put(w, static_cast<uint32_t>(c->x[i]), c->rangebits);     // X of each point
}
