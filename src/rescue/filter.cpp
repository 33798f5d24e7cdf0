/*
 * Builds second-order low-pass and high-pass sections by the bilinear transform, and works out the
 * phase that such a section turns a steady tone by.
 */
#include "rescue/filter.h"

#include <cmath>

Biquad butterworth(double f, double rate, bool high)
{
    double w = 2 * rescuePi * f / rate, alpha = std::sin(w) / std::sqrt(2.0), c = std::cos(w);
    double a0 = 1 + alpha;
    Biquad q{};
    if (high) {
        q.b0 = (1 + c) / 2 / a0;
        q.b1 = -(1 + c) / a0;
    } else {
        q.b0 = (1 - c) / 2 / a0;
        q.b1 = (1 - c) / a0;
    }
    q.b2 = q.b0;
    q.a1 = -2 * c / a0;
    q.a2 = (1 - alpha) / a0;
    return q;
}

double phaseAt(const Biquad &q, double w)
{
    double re = q.b0 + q.b1 * std::cos(w) + q.b2 * std::cos(2 * w);
    double im = -q.b1 * std::sin(w) - q.b2 * std::sin(2 * w);
    double dre = 1 + q.a1 * std::cos(w) + q.a2 * std::cos(2 * w);
    double dim = -q.a1 * std::sin(w) - q.a2 * std::sin(2 * w);
    // Numerator's angle less denominator's, not wrapped: it may fall outside -pi to pi.
    return std::atan2(im, re) - std::atan2(dim, dre);
}
