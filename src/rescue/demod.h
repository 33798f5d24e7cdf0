// The recovery decoder's correlator: the filtered signal mixed with 1200 Hz
// and 2400 Hz at three tape speeds, kept as running sums in a ring of the
// last samples, so that its correlation with either tone over any window
// costs two look-ups; and the likelihood of a bit cell, a 0 (one cycle of
// 1200 Hz) against a 1 (two cycles of 2400 Hz), given the steady levels of
// the tones and of the noise that the decoder learns.
#ifndef P6TAPE_RESCUE_DEMOD_H
#define P6TAPE_RESCUE_DEMOD_H

#include "rescue/channel.h"

#include <cmath>
#include <cstddef>
#include <vector>

struct Phasor {
    double re, im;
};

double phasorMagnitude(Phasor c);

// Tones are looked for at three tape speeds; a tone between two of them
// still loses less than a tenth of its strength in a bit cell.
const int toneBanks = 3;
extern const double bankSpeed[toneBanks];
const int mixerCount = 2 * toneBanks; // 1200 Hz and 2400 Hz at each speed

// A row of the ring: the mixers' running sums, complex, then the square's
// and the count of clicks so far, and the sample itself.
const int ringRowWidth = 2 * mixerCount + 3;

const int ringBits = 15;
const long ringSize = 1L << ringBits;
const long ringMask = ringSize - 1;

struct Demod {
    double r; // samples a second
    long n;   // samples so far

    std::vector<double> sums; // rows of ringRowWidth
    Phasor phase[mixerCount], turn[mixerCount], run[mixerCount];
    double energy;
    // Clicks: samples far louder than the signal's own peak, which follows
    // the level of the recording.
    double clicks;
    double envelope, envelopeDecay;
    double above; // samples over twice that peak lately
    double aboveDecay;

    int bank;  // the speed whose mixers are used
    // Only the bank in use is mixed, while a block is read: the others'
    // sums are made again from the samples kept when they are wanted.
    bool bankOnly;
    long mixedFrom[toneBanks]; // the first sample a bank has not mixed, or -1
    ChannelModel channel;
};

// A correlator for r samples a second.
void demodStart(Demod *d, double r);

// Takes the next count filtered samples, and for each the loudest of the
// input samples it was made of.
void demodPush(Demod *d, const double *y, const double *rawPeak, std::size_t count);

// Mixes only the bank in use from now on, or every bank again; the banks
// left out are made whole from the ring's samples as far back as from.
void demodMixBankOnly(Demod *d, bool only, long from);

// How many click samples lie between two places.
inline double clicksBetween(const Demod *d, double from, double to)
{
    auto at = [d](double t) {
        long i = static_cast<long>(std::ceil(t));
        return d->sums[static_cast<std::size_t>((i & ringMask) * ringRowWidth + 2 * mixerCount + 1)];
    };
    return at(to) - at(from);
}

// The running sum of a mixer, or of the square, at a fractional sample
// position, and a mixer's correlation over a window.
inline Phasor sumAt(const Demod *d, int mixer, double t)
{
    long i = static_cast<long>(std::floor(t));
    double f = t - static_cast<double>(i);
    const double *a = &d->sums[static_cast<std::size_t>((i & ringMask) * ringRowWidth + 2 * mixer)];
    const double *b = &d->sums[static_cast<std::size_t>(((i + 1) & ringMask) * ringRowWidth + 2 * mixer)];
    return {a[0] + f * (b[0] - a[0]), a[1] + f * (b[1] - a[1])};
}

inline double energyAt(const Demod *d, double t)
{
    long i = static_cast<long>(std::floor(t));
    double f = t - static_cast<double>(i);
    double a = d->sums[static_cast<std::size_t>((i & ringMask) * ringRowWidth + 2 * mixerCount)];
    double b = d->sums[static_cast<std::size_t>(((i + 1) & ringMask) * ringRowWidth + 2 * mixerCount)];
    return a + f * (b - a);
}

inline Phasor toneWindow(const Demod *d, int mixer, double from, double to)
{
    Phasor a = sumAt(d, mixer, from), b = sumAt(d, mixer, to);
    return {b.re - a.re, b.im - a.im};
}


// One bit cell weighed: its log-likelihood ratio of a 1 against a 0, and
// its level against the steady level of the block.
struct Cell {
    double llr;      // ln p(1) - ln p(0)
    double l0, l1;   // ln p(0) and ln p(1), less what both share
    double level;
    Phasor c0, c1;  // the correlations with the two tones
    double m0, m1;   // and their magnitudes
    double surprise; // how badly the likelier reading fits, in units of the
                     // noise: a few where it fits, far more where something
                     // else stands in the cell
};

// Correlates a cell with both tones.
Cell correlate(const Demod *d, double from, double length);

// The likelihood ratio of a correlated cell at a level g of the steady one,
// with ring the level a neighbouring cell may leave ringing in it.
void judge(const Demod *d, Cell *c, double length, double g, double ring);

// A cell correlated and judged at its own level.
Cell weigh(const Demod *d, double from, double length);

// The cell before the start bit, then start, 8 data, 2 stops.
const int byteCells = 12;

// The byte the data cells of a byte whose start bit begins at start spell,
// as weighByte would weigh them: only its data cells are judged.
unsigned char dataValue(const Demod *d, double start, double length);

// The share of each cell's energy that neither tone explains, for the
// cells of a byte whose start bit begins at start.
void residuals(const Demod *d, double start, double length, const Cell cells[byteCells], double out[byteCells]);

// Weighs the cells of a byte whose start bit begins at start, each at the
// level of the cells around it, so that a dropout scales what is expected.
void weighByte(const Demod *d, double start, double length, Cell cells[byteCells]);

#endif
