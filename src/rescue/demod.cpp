#include "rescue/demod.h"

#include "rescue/filter.h"

#include <algorithm>
#include <cmath>

const double bankSpeed[toneBanks] = {0.85, 1.0, 1.15};

double phasorMagnitude(Phasor c) { return std::sqrt(c.re * c.re + c.im * c.im); }

void demodStart(Demod *d, double r)
{
    d->r = r;
    d->n = 0;
    d->sums.assign(static_cast<std::size_t>(ringSize * ringRowWidth), 0.0);
    for (int k = 0; k < mixerCount; k++) {
        double f = (k % 2 == 0 ? 1200 : 2400) * bankSpeed[k / 2];
        double w = 2 * rescuePi * f / r;
        d->phase[k] = {1, 0};
        d->turn[k] = {std::cos(w), std::sin(w)};
        d->run[k] = {0, 0};
    }
    d->energy = 0;
    d->clicks = 0;
    d->envelope = 0;
    d->envelopeDecay = std::exp(-1 / (0.2 * r));
    d->above = 0;
    d->aboveDecay = std::exp(-1 / (2 * r / 1200));
    d->bank = 1;
    d->bankOnly = false;
    for (long &m : d->mixedFrom)
        m = -1;
}

void demodMixBankOnly(Demod *d, bool only, long from)
{
    if (only == d->bankOnly)
        return;
    if (only) {
        for (int k = 0; k < toneBanks; k++)
            d->mixedFrom[k] = k == d->bank ? -1 : d->n;
        d->bankOnly = true;
        return;
    }
    // Each bank left out, mixed again from a sum of its own: only the
    // differences of sums are ever read.
    from = std::max(from, d->n - ringSize + 1);
    for (int k = 0; k < toneBanks; k++) {
        if (d->mixedFrom[k] < 0)
            continue;
        long start = std::max(from, d->mixedFrom[k]);
        for (int tone = 0; tone < 2; tone++) {
            int mixer = 2 * k + tone;
            double w = std::atan2(d->turn[mixer].im, d->turn[mixer].re);
            double re = 0, im = 0, pr = std::cos(w * static_cast<double>(start)), pi = std::sin(w * static_cast<double>(start));
            const double tr = d->turn[mixer].re, ti = d->turn[mixer].im;
            for (long n = start; n < d->n; n++) {
                double *row = &d->sums[static_cast<std::size_t>((n & ringMask) * ringRowWidth)];
                row[2 * mixer] = re;
                row[2 * mixer + 1] = im;
                double v = row[2 * mixerCount + 2];
                re += v * pr;
                im -= v * pi;
                double nr = pr * tr - pi * ti;
                pi = pr * ti + pi * tr;
                pr = nr;
            }
            d->run[mixer] = {re, im};
            double end = w * static_cast<double>(d->n);
            d->phase[mixer] = {std::cos(end), std::sin(end)};
        }
        d->mixedFrom[k] = -1;
    }
    d->bankOnly = false;
}

void demodPush(Demod *d, const double *y, const double *rawPeak, std::size_t count)
{
    // In locals for the whole run of samples, so that the compiler knows
    // the ring does not overlap them.
    double re[mixerCount], im[mixerCount], pr[mixerCount], pi[mixerCount], tr[mixerCount], ti[mixerCount];
    for (int k = 0; k < mixerCount; k++) {
        re[k] = d->run[k].re;
        im[k] = d->run[k].im;
        pr[k] = d->phase[k].re;
        pi[k] = d->phase[k].im;
        tr[k] = d->turn[k].re;
        ti[k] = d->turn[k].im;
    }
    double energy = d->energy, clicks = d->clicks, envelope = d->envelope, above = d->above;
    const double aboveDecay = d->aboveDecay, envelopeDecay = d->envelopeDecay, longest = 0.8 * d->r / 1200;
    long n = d->n;
    const int first = d->bankOnly ? 2 * d->bank : 0, last = d->bankOnly ? 2 * d->bank + 2 : mixerCount;
    for (std::size_t s = 0; s < count; s++) {
        double *row = &d->sums[static_cast<std::size_t>((n & ringMask) * ringRowWidth)];
        const double v = y[s];
        row[2 * mixerCount + 2] = v;
        for (int k = first; k < last; k++) {
            row[2 * k] = re[k];
            row[2 * k + 1] = im[k];
            // Mixed with e^(-i w n): the phase turns back as n grows.
            re[k] += v * pr[k];
            im[k] -= v * pi[k];
            double nr = pr[k] * tr[k] - pi[k] * ti[k];
            pi[k] = pr[k] * ti[k] + pi[k] * tr[k];
            pr[k] = nr;
        }
        row[2 * mixerCount] = energy;
        energy += v * v;
        // A click stands far above the peak that the recording held over
        // the last fraction of a second, for less than a bit cell; what
        // stands there longer is the signal getting louder, and moves that
        // peak.
        row[2 * mixerCount + 1] = clicks;
        double size = rawPeak[s];
        bool over = size > 2 * envelope;
        above = above * aboveDecay + (over ? 1 : 0);
        if (over && above > longest)
            envelope = size;
        else if (over)
            clicks += 1;
        else
            envelope = std::max(size, envelope * envelopeDecay);
        n++;
        if ((n & 4095) == 0) {
            for (int k = 0; k < mixerCount; k++) {
                double m = std::sqrt(pr[k] * pr[k] + pi[k] * pi[k]);
                pr[k] /= m;
                pi[k] /= m;
            }
        }
    }
    for (int k = 0; k < mixerCount; k++) {
        d->run[k] = {re[k], im[k]};
        d->phase[k] = {pr[k], pi[k]};
    }
    d->energy = energy;
    d->clicks = clicks;
    d->envelope = envelope;
    d->above = above;
    d->n = n;
}

Cell correlate(const Demod *d, double from, double length)
{
    Cell c;
    c.c0 = toneWindow(d, 2 * d->bank, from + d->channel.skew, from + d->channel.skew + length);
    c.c1 = toneWindow(d, 2 * d->bank + 1, from, from + length);
    c.m0 = phasorMagnitude(c.c0);
    c.m1 = phasorMagnitude(c.c1);
    c.level = std::max(c.m0 / (d->channel.amp0 * length / 2), c.m1 / (d->channel.amp1 * length / 2));
    c.llr = 0;
    return c;
}

// A 1200 Hz tone of that strength against a 2400 Hz one, in the noise.
// Each tone's correlation is the tone's strength with noise added (a
// Rician magnitude) when the tone is sent, and noise alone when the other
// is: the likelihoods of the two readings, which a window that straddles
// two cells fits badly. The noise of each bin is learned for each reading,
// since a strong tone leaks into the other's bin more than a weak one.
// The noise of the recording stays when the signal drops out; what the
// signal brings with it (its own leakage and distortion) drops with it.
void judge(const Demod *d, Cell *c, double length, double g, double ring)
{
    double s0 = g * d->channel.amp0 * length / 2, s1 = g * d->channel.amp1 * length / 2;
    // No recording is cleaner than 30 dB below its signal in a cell; silence
    // must not look like a certain bit.
    double least = 1e-3 * (d->channel.amp0 * d->channel.amp0 + d->channel.amp1 * d->channel.amp1) / 2;
    double floor = std::max(std::min(d->channel.floor, d->channel.noise), least);
    auto variance = [&](double learned) { return length * (floor + g * g * std::max(learned - floor, 0.0)); };
    double v00 = variance(d->channel.v00), v01 = variance(d->channel.v01), v10 = variance(d->channel.v10), v11 = variance(d->channel.v11);
    // No model of a cell is better than this: the tone that is sent may be
    // 10 % off its level, and either bin may hold a tenth of the stronger
    // tone, its own cell's or what a neighbouring cell leaves ringing in
    // the filters of the tape and the player.
    double strong = ring * std::max(d->channel.amp0, d->channel.amp1) * length / 2;
    v00 = std::max(v00, 0.02 * s0 * s0);
    v11 = std::max(v11, 0.02 * s1 * s1);
    v01 = std::max(v01, 0.01 * strong * strong);
    v10 = std::max(v10, 0.01 * strong * strong);
    double m0 = c->m0, m1 = c->m1;
    double r00 = 1 / v00, r01 = 1 / v01, r10 = 1 / v10, r11 = 1 / v11;
    LogTerm i0 = logI0(2 * m0 * s0 * r00), i1 = logI0(2 * m1 * s1 * r11);
    double q0 = r00 * r01, q1 = r11 * r10;
    double zero = -(m0 * m0 + s0 * s0) * r00 - m1 * m1 * r01 + i0.a + 0.5 * std::log(i0.b2 * q0 * q0);
    double one = -(m1 * m1 + s1 * s1) * r11 - m0 * m0 * r10 + i1.a + 0.5 * std::log(i1.b2 * q1 * q1);
    c->l0 = zero;
    c->l1 = one;
    c->llr = one - zero;
    // The bin of the tone not sent should hold noise, the other the tone's
    // strength: far more in either is a click, a reflection or another
    // sound in the cell, which neither reading explains.
    c->surprise = one > zero ? m0 * m0 * r10 + (m1 - s1) * (m1 - s1) * r11
                             : m1 * m1 * r01 + (m0 - s0) * (m0 - s0) * r00;
}

Cell weigh(const Demod *d, double from, double length)
{
    Cell c = correlate(d, from, length);
    judge(d, &c, length, c.level, c.level);
    return c;
}

namespace {

// The cells' correlations and levels, end to end.
void correlateByte(const Demod *d, double start, double length, Cell cells[byteCells])
{
    Phasor edge0[byteCells + 1], edge1[byteCells + 1];
    for (int i = 0; i <= byteCells; i++) {
        double t = start + (i - 1) * length;
        edge0[i] = sumAt(d, 2 * d->bank, t + d->channel.skew);
        edge1[i] = sumAt(d, 2 * d->bank + 1, t);
    }
    double unit0 = 2 / (d->channel.amp0 * length), unit1 = 2 / (d->channel.amp1 * length);
    for (int i = 0; i < byteCells; i++) {
        Cell &c = cells[i];
        c.c0 = {edge0[i + 1].re - edge0[i].re, edge0[i + 1].im - edge0[i].im};
        c.c1 = {edge1[i + 1].re - edge1[i].re, edge1[i + 1].im - edge1[i].im};
        c.m0 = phasorMagnitude(c.c0);
        c.m1 = phasorMagnitude(c.c1);
        c.level = std::max(c.m0 * unit0, c.m1 * unit1);
        c.llr = 0;
    }
}

// Cell i judged at the level of the cells around it.
void judgeAmong(const Demod *d, Cell cells[byteCells], int i, double length)
{
    double a = cells[i > 0 ? i - 1 : i].level, b = cells[i].level;
    double c = cells[i < byteCells - 1 ? i + 1 : i].level;
    double median = std::max(std::min(a, b), std::min(std::max(a, b), c));
    double g = std::min(std::max(median, 0.02), 4.0);
    double loud = std::max(a, c);
    judge(d, &cells[i], length, g, loud > 2 * g ? std::min(loud, 4.0) : g);
}

} // namespace

unsigned char dataValue(const Demod *d, double start, double length)
{
    Cell cells[byteCells];
    correlateByte(d, start, length, cells);
    unsigned char value = 0;
    for (int i = 2; i < 10; i++) {
        judgeAmong(d, cells, i, length);
        if (cells[i].llr > 0)
            value |= static_cast<unsigned char>(1 << (i - 2));
    }
    return value;
}

void weighByte(const Demod *d, double start, double length, Cell cells[byteCells])
{
    // The cells lie end to end: each edge's running sums serve two.
    correlateByte(d, start, length, cells);
    for (int i = 0; i < byteCells; i++)
        judgeAmong(d, cells, i, length);
}

void residuals(const Demod *d, double start, double length, const Cell cells[byteCells], double out[byteCells])
{
    // Over a cell's whole cycles the two tones are orthogonal: each takes
    // 2 |c|^2 / length of its energy.
    double edge = energyAt(d, start - length);
    for (int i = 0; i < byteCells; i++) {
        double next = energyAt(d, start + i * length);
        double energy = next - edge;
        edge = next;
        double explained = 2 * (cells[i].m0 * cells[i].m0 + cells[i].m1 * cells[i].m1) / length;
        out[i] = energy > 0 ? std::max(0.0, 1 - explained / energy) : 0;
    }
}
