// The recovery decoder's filters: second-order sections for the band of
// the two tones, the phase they turn a tone by, and the Bessel function
// that the likelihood of a tone in noise needs.
#ifndef P6TAPE_RESCUE_FILTER_H
#define P6TAPE_RESCUE_FILTER_H


const double rescuePi = 3.14159265358979323846;

// In the transposed second direct form, whose output waits on one multiply
// and add of the last, as the filter runs on every sample of a recording.
struct Biquad {
    double b0, b1, b2, a1, a2;
    double s1, s2;

    double step(double x)
    {
        double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

// A Butterworth low-pass or high-pass section with its corner at f.
Biquad butterworth(double f, double rate, bool high);

// How far the section turns the phase of a tone of w radians a sample.
double phaseAt(const Biquad &q, double w);

// ln I0(z), the modified Bessel function, as the likelihood of a tone of
// known strength in Gaussian noise needs it: given as a + ln(b2) / 2, so
// that a caller can take one logarithm for several such terms (and no
// square root).
struct LogTerm {
    double a, b2;
};

inline LogTerm logI0(double z)
{
    // The polynomials by pairs of terms (Estrin's scheme): this is reckoned
    // for every cell weighed, and the pairs need not wait on one another.
    if (z < 3.75) {
        double t = z * z / 14.0625, t2 = t * t;
        double low = 1 + t * 3.5156229, mid = 3.0899424 + t * 1.2067492, high = 0.2659732 + t * 0.0360768;
        double b = low + t2 * (mid + t2 * (high + t2 * 0.0045813));
        return {0, b * b};
    }
    double inverse = 1 / z, t = 3.75 * inverse, t2 = t * t, t4 = t2 * t2;
    double p01 = 0.39894228 + t * 0.01328592, p23 = 0.00225319 + t * -0.00157565;
    double p45 = 0.00916281 + t * -0.02057706, p67 = 0.02635537 + t * -0.01647633;
    double b = (p01 + t2 * p23) + t4 * ((p45 + t2 * p67) + t4 * 0.00392377);
    return {z, b * b * inverse};
}

#endif
