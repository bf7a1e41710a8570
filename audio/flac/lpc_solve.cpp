// From sums of products to predictors: Levinson-Durbin for a window's
// lags, least squares for the whole block's covariance, the order to keep
// and its coefficients quantised.
#include "audio/flac/lpc_solve.h"

#include "audio/flac/numeric.h"

// Quantises the predictor a[1..order] at lpc_precision bits: the largest
// shift that keeps every coefficient within the precision, the rounding
// error of each carried into the next. False when none is usable.
bool quantise_lpc(const double* a, int32_t order, lpc_choice* choice)
{
    double cmax = 0.0;
    for (int32_t j = 1; j <= order; j++) {
        double c = a[j] < 0 ? -a[j] : a[j];
        if (c > cmax)
            cmax = c;
    }
    if (!(cmax > 0.0))
        return false;
    int32_t shift = lpc_precision - 1;
    double limit = static_cast<double>(1 << (lpc_precision - 1));
    double scale = static_cast<double>(1 << shift);
    while (shift > 0 && cmax * scale >= limit) {
        shift--;
        scale /= 2.0;
    }
    if (cmax * scale >= limit)
        return false;
    while (shift < flac_max_qlp_shift && cmax * scale * 2.0 < limit) {
        shift++;
        scale *= 2.0;
    }
    int32_t qmax = (1 << (lpc_precision - 1)) - 1;
    int32_t qmin = -(1 << (lpc_precision - 1));
    double carry = 0.0;
    for (int32_t j = 1; j <= order; j++) {
        double v = a[j] * scale + carry;
        int32_t q = static_cast<int32_t>(v >= 0.0 ? v + 0.5 : v - 0.5);
        if (q > qmax)
            q = qmax;
        if (q < qmin)
            q = qmin;
        carry = v - static_cast<double>(q);
        choice->coef[j - 1] = q;
    }
    choice->order = order;
    choice->shift = shift;
    return true;
}

// The order whose residual and coefficients are estimated to take the
// fewest bits, from the squared error err[o] each order leaves over
// `count` samples: half a bit per doubling of the mean.
int32_t best_order(const double* err, int32_t top, double count, int32_t n, int32_t bps)
{
    int32_t best = 0;
    double best_bits = 0.0;
    for (int32_t o = 1; o <= top; o++) {
        double mean = err[o] / count;
        double per_sample = mean > 1.0 ? 0.5 * log2_of(mean) : 0.0;
        double bits = per_sample * static_cast<double>(n - o) + static_cast<double>(o * (lpc_precision + bps));
        if (best == 0 || bits < best_bits) {
            best = o;
            best_bits = bits;
        }
    }
    return best;
}

// Levinson-Durbin on the lags acf of a windowed block: the predictor of
// every order, a[o][1..o], and the error each leaves. Returns the highest
// order solved, 0 when none is.
int32_t levinson(const double* acf, double a[lag_count][lag_count], double err[lag_count])
{
    if (!(acf[0] > 0.0))
        return 0;
    double cur[lag_count] = {};
    double e = acf[0];
    err[0] = e;
    int32_t top = 0;
    for (int32_t o = 1; o <= max_lpc_order; o++) {
        double k = acf[o];
        for (int32_t j = 1; j < o; j++)
            k -= cur[j] * acf[o - j];
        k /= e;
        double next[lag_count];
        for (int32_t j = 1; j < o; j++)
            next[j] = cur[j] - k * cur[o - j];
        next[o] = k;
        for (int32_t j = 1; j <= o; j++)
            cur[j] = next[j];
        e *= 1.0 - k * k;
        for (int32_t j = 1; j <= o; j++)
            a[o][j] = cur[j];
        err[o] = e;
        top = o;
        if (e <= 0.0)
            break;
    }
    return top;
}

// The least-squares predictors of every order for the sums of products c
// (c[i][j] = the sum of x[n-i] x[n-j] over the samples predicted, only
// j <= i read), through
// c[1..][1..] = L D L^T: a[o][1..o] for the order wanted, the squared
// residual err[o] that every order leaves. Returns the highest order
// solved; solve_order then gives the predictor of any order up to it.
int32_t least_squares(const double c[lag_count][lag_count], double l[lag_count][lag_count], double dg[lag_count],
                      double y[lag_count], double err[lag_count])
{
    err[0] = c[0][0];
    int32_t top = 0;
    for (int32_t k = 1; k < lag_count; k++) {
        // A slight lift of the diagonal keeps the system solvable for
        // signals that repeat exactly.
        double dk = c[k][k] + c[k][k] * (1.0 / 1048576.0) + 1.0;
        for (int32_t j = 1; j < k; j++) {
            double v = c[k][j];
            for (int32_t m = 1; m < j; m++)
                v -= l[k][m] * l[j][m] * dg[m];
            l[k][j] = v / dg[j];
            dk -= l[k][j] * l[k][j] * dg[j];
        }
        if (!(dk > 0.0))
            break;
        dg[k] = dk;
        double v = c[k][0];
        for (int32_t m = 1; m < k; m++)
            v -= l[k][m] * y[m];
        y[k] = v;
        err[k] = err[k - 1] - y[k] * y[k] / dk;
        top = k;
    }
    return top;
}

// The order-k solution of the system least_squares factored: L^T a = D^-1 y
// over the first k unknowns, from the last one back.
void solve_order(const double l[lag_count][lag_count], const double dg[lag_count], const double y[lag_count],
                 int32_t k, double a[lag_count])
{
    for (int32_t j = k; j >= 1; j--) {
        double v = y[j] / dg[j];
        for (int32_t m = j + 1; m <= k; m++)
            v -= l[m][j] * a[m];
        a[j] = v;
    }
}
