// The two functions of a double the analysis needs, by fixed series, so that
// they round the same from every C library and instruction set.
#include "audio/flac/numeric.h"

#include <cmath>

// log2 of x > 0 to about 1e-5: the exponent as frexp splits it off, then
// the mantissa m by ln m = 2 (s + s^3/3 + s^5/5 + s^7/7), s = (m - 1) / (m + 1).
double log2_of(double x)
{
    int32_t exponent;
    double m = std::frexp(x, &exponent) * 1.4142135623730951;  // in [0.707, 1.414)
    double s = (m - 1.0) / (m + 1.0);
    double s2 = s * s;
    double ln = 2.0 * s * (1.0 + s2 * (1.0 / 3.0 + s2 * (1.0 / 5.0 + s2 * (1.0 / 7.0))));
    return static_cast<double>(exponent) - 0.5 + ln * 1.4426950408889634;
}

// cos(x) for 0 <= x <= pi by its Taylor series, which has converged to the
// last bit of a double by the 30th power there.
double cosine(double x)
{
    double x2 = x * x;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k <= 15; k++) {
        term = -term * x2 / static_cast<double>((2 * k - 1) * (2 * k));
        sum += term;
    }
    return sum;
}
