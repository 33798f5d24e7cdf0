#include "recover.h"

#include "tape.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const double pi = 3.14159265358979323846;

// Tones are looked for at three tape speeds; a tone between two of them
// still loses less than a tenth of its strength in a bit cell.
const int speeds = 3;
const double bankSpeed[speeds] = {0.85, 1.0, 1.15};
const int mixers = 2 * speeds; // 1200 Hz and 2400 Hz at each speed

const int ringBits = 15;
const long ringSize = 1L << ringBits;
const long ringMask = ringSize - 1;

struct Biquad {
    double b0, b1, b2, a1, a2;
    double x1, x2, y1, y2;

    double step(double x)
    {
        double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

Biquad butterworth(double f, double rate, bool high)
{
    double w = 2 * pi * f / rate, alpha = std::sin(w) / std::sqrt(2.0), c = std::cos(w);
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

struct Complex {
    double re, im;
};

double magnitude(Complex c) { return std::sqrt(c.re * c.re + c.im * c.im); }

// ln I0(z), the modified Bessel function, as the likelihood of a tone of
// known strength in Gaussian noise needs it: given as a + ln(b2) / 2, so
// that a caller can take one logarithm for several such terms (and no
// square root).
struct LogTerm {
    double a, b2;
};

LogTerm logI0(double z)
{
    if (z < 3.75) {
        double t = z * z / 14.0625;
        double b = 1 + t * (3.5156229 + t * (3.0899424 + t * (1.2067492 + t * (0.2659732 +
                       t * (0.0360768 + t * 0.0045813)))));
        return {0, b * b};
    }
    double inverse = 1 / z, t = 3.75 * inverse;
    double b = 0.39894228 + t * (0.01328592 + t * (0.00225319 + t * (-0.00157565 +
               t * (0.00916281 + t * (-0.02057706 + t * (0.02635537 + t * (-0.01647633 +
               t * 0.00392377)))))));
    return {z, b * b * inverse};
}

// One bit cell weighed: its log-likelihood ratio of a 1 against a 0, and
// its level against the steady level of the block.
struct Cell {
    double llr;     // ln p(1) - ln p(0)
    double l0, l1;  // ln p(0) and ln p(1), less what both share
    double level;
    Complex c0, c1; // the correlations with the two tones
    double m0, m1;  // and their magnitudes
};

struct Measured {
    double start; // decimated samples
    double cell;  // samples a cell
    double trust;
    unsigned char value;
    double level;
    float bits[8];
    double framing;
    bool lost;    // a byte's place in a silence: nothing was heard of it
    bool settled; // its doubts were weighed, as they are once it is followed
};

enum State { searching, onCarrier, inData, lostSignal };

} // namespace

struct RecoveryDecoder {
    long rate;
    int channel;
    int factor;      // input samples to one decimated sample
    double r;        // decimated rate
    Biquad lowPass, highPass1, highPass2;
    double sum;
    int summed;
    long n; // decimated samples so far

    // The ring of recent samples: the filtered signal, and running sums of
    // it mixed with each tone and of its square, so that the correlation
    // over any window costs two look-ups.
    std::vector<double> sums; // per sample: mixers complex, then the square
    Complex phase[mixers], turn[mixers], run[mixers];
    double energy;

    State state;
    double at;        // where the state machine stands, in decimated samples
    int bank;         // the speed whose mixers are used
    double cell;      // samples a cell
    double speed;
    // The carrier search.
    int carrierHops;
    double carrierStart;
    double frequencySum;
    int frequencyCount;
    Complex previous;
    int previousBank;
    // The steady level of each tone and of the noise in a cell.
    double amp0, amp1, noise;
    // The noise per sample in each bin for each reading: v01 is the 2400 Hz
    // bin of a 0, v10 the 1200 Hz bin of a 1, v00 and v11 the spread of the
    // tone that is sent.
    double v00, v01, v10, v11;
    double floor;     // the noise where there is no signal, per sample
    bool amp0Known;
    // The block under way.
    RecoveredBlock block;
    std::vector<Measured> measured;
    // How often each count of stop cells came between two bytes; the last
    // counts the longer gaps.
    static const int gapCounts = 48;
    long gaps[gapCounts];
    long gapsSeen;
    double lastEnd;        // end of the last block, seconds
    double quiet;          // samples with no signal, in a block
    // Where the signal went in the middle of a block: the end of the last
    // byte heard, and how many cells of clear 1s have come since.
    double lostAt;
    double lostOnes;
    int carrierCells;      // of the carrier before the block
    double polaritySum;
    int polarityCount;
    double filterPhase; // how far the filters turn the phase of 1200 Hz
    // How much later 1200 Hz arrives than 2400 Hz, in samples: a tape that
    // loses its highs delays the two tones by different times.
    double skew;
    double snrSignal, snrNoise;
    std::vector<RecoveredBlock> blocks;
};

namespace {

void startBlockState(RecoveryDecoder *d)
{
    d->block = RecoveredBlock{};
    d->measured.clear();
    std::fill(d->gaps, d->gaps + RecoveryDecoder::gapCounts, 0L);
    d->gapsSeen = 0;
    d->polaritySum = 0;
    d->polarityCount = 0;
    d->snrSignal = d->snrNoise = 0;
    d->quiet = 0;
}

// The running sum of a mixer at a fractional sample position.
inline Complex sumAt(const RecoveryDecoder *d, int mixer, double t)
{
    long i = static_cast<long>(std::floor(t));
    double f = t - static_cast<double>(i);
    const double *a = &d->sums[static_cast<std::size_t>((i & ringMask) * (2 * mixers + 1) + 2 * mixer)];
    const double *b = &d->sums[static_cast<std::size_t>(((i + 1) & ringMask) * (2 * mixers + 1) + 2 * mixer)];
    return {a[0] + f * (b[0] - a[0]), a[1] + f * (b[1] - a[1])};
}

inline double energyAt(const RecoveryDecoder *d, double t)
{
    long i = static_cast<long>(std::floor(t));
    double f = t - static_cast<double>(i);
    double a = d->sums[static_cast<std::size_t>((i & ringMask) * (2 * mixers + 1) + 2 * mixers)];
    double b = d->sums[static_cast<std::size_t>(((i + 1) & ringMask) * (2 * mixers + 1) + 2 * mixers)];
    return a + f * (b - a);
}

inline Complex window(const RecoveryDecoder *d, int mixer, double from, double to)
{
    Complex a = sumAt(d, mixer, from), b = sumAt(d, mixer, to);
    return {b.re - a.re, b.im - a.im};
}

// Correlates a cell with both tones.
Cell correlate(const RecoveryDecoder *d, double from, double length)
{
    Cell c;
    c.c0 = window(d, 2 * d->bank, from + d->skew, from + d->skew + length);
    c.c1 = window(d, 2 * d->bank + 1, from, from + length);
    c.m0 = magnitude(c.c0);
    c.m1 = magnitude(c.c1);
    c.level = std::max(c.m0 / (d->amp0 * length / 2), c.m1 / (d->amp1 * length / 2));
    c.llr = 0;
    return c;
}

// The likelihood ratio of a correlated cell at a level g of the steady one:
// a 1200 Hz tone of that strength against a 2400 Hz one, in the noise.
// Each tone's correlation is the tone's strength with noise added (a
// Rician magnitude) when the tone is sent, and noise alone when the other
// is: the likelihoods of the two readings, which a window that straddles
// two cells fits badly. The noise of each bin is learned for each reading,
// since a strong tone leaks into the other's bin more than a weak one.
// The noise of the recording stays when the signal drops out; what the
// signal brings with it (its own leakage and distortion) drops with it.
void judge(const RecoveryDecoder *d, Cell *c, double length, double g, double ring)
{
    double s0 = g * d->amp0 * length / 2, s1 = g * d->amp1 * length / 2;
    // No recording is cleaner than 30 dB below its signal in a cell; silence
    // must not look like a certain bit.
    double least = 1e-3 * (d->amp0 * d->amp0 + d->amp1 * d->amp1) / 2;
    double floor = std::max(std::min(d->floor, d->noise), least);
    auto variance = [&](double learned) { return length * (floor + g * g * std::max(learned - floor, 0.0)); };
    double v00 = variance(d->v00), v01 = variance(d->v01), v10 = variance(d->v10), v11 = variance(d->v11);
    // No model of a cell is better than this: the tone that is sent may be
    // 10 % off its level, and either bin may hold a tenth of the stronger
    // tone, its own cell's or what a neighbouring cell leaves ringing in
    // the filters of the tape and the player.
    double strong = ring * std::max(d->amp0, d->amp1) * length / 2;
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
}

Cell weigh(const RecoveryDecoder *d, double from, double length)
{
    Cell c = correlate(d, from, length);
    judge(d, &c, length, c.level, c.level);
    return c;
}

const int byteCells = 12; // the cell before the start bit, then start, 8 data, 2 stops

// Weighs the cells of a byte whose start bit begins at start, each at the
// level of the cells around it, so that a dropout scales what is expected.
void weighByte(const RecoveryDecoder *d, double start, double length, Cell cells[byteCells])
{
    // The cells lie end to end: each edge's running sums serve two.
    Complex edge0[byteCells + 1], edge1[byteCells + 1];
    for (int i = 0; i <= byteCells; i++) {
        double t = start + (i - 1) * length;
        edge0[i] = sumAt(d, 2 * d->bank, t + d->skew);
        edge1[i] = sumAt(d, 2 * d->bank + 1, t);
    }
    double unit0 = 2 / (d->amp0 * length), unit1 = 2 / (d->amp1 * length);
    for (int i = 0; i < byteCells; i++) {
        Cell &c = cells[i];
        c.c0 = {edge0[i + 1].re - edge0[i].re, edge0[i + 1].im - edge0[i].im};
        c.c1 = {edge1[i + 1].re - edge1[i].re, edge1[i + 1].im - edge1[i].im};
        c.m0 = magnitude(c.c0);
        c.m1 = magnitude(c.c1);
        c.level = std::max(c.m0 * unit0, c.m1 * unit1);
        c.llr = 0;
    }
    for (int i = 0; i < byteCells; i++) {
        double a = cells[i > 0 ? i - 1 : i].level, b = cells[i].level;
        double c = cells[i < byteCells - 1 ? i + 1 : i].level;
        double median = std::max(std::min(a, b), std::min(std::max(a, b), c));
        double g = std::min(std::max(median, 0.02), 4.0);
        double loud = std::max(a, c);
        judge(d, &cells[i], length, g, loud > 2 * g ? std::min(loud, 4.0) : g);
    }
}

// How likely a byte's framing is: the cell before it and the stop bits
// are 1, the start bit 0, and each data bit the likelier reading.
double framing(const Cell cells[byteCells])
{
    double score = cells[0].l1 + cells[1].l0 + cells[10].l1 + cells[11].l1;
    for (int i = 2; i < 10; i++)
        score += std::max(cells[i].l0, cells[i].l1);
    return score;
}

Measured evaluate(const RecoveryDecoder *d, double bestStart, double bestLength, bool settle = false,
                  const Cell *weighed = nullptr);

// The best reading of a byte near start: its start bit found within reach
// cells. The cell length is the clock's, which follows the bytes: a longer
// window would always hold more of the tones, so it is not searched.
Measured readByte(const RecoveryDecoder *d, double start, double length, double reach)
{
    Cell cells[byteCells], bestCells[byteCells];
    double bestStart = start, best = -1e300;
    auto consider = [&](double s) {
        weighByte(d, s, length, cells);
        double score = framing(cells);
        if (score > best) {
            best = score;
            bestStart = s;
            std::copy(cells, cells + byteCells, bestCells);
        }
    };
    int steps = static_cast<int>(std::ceil(reach * 4));
    std::vector<double> scores;
    for (int j = -steps; j <= steps; j++) {
        consider(start + j * length / 4);
        scores.push_back(framing(cells));
    }
    // Near its best the likelihood is a parabola in the place: its top,
    // then by halves, each step to the better side.
    int k = static_cast<int>(std::lround((bestStart - start) / (length / 4))) + steps;
    if (k > 0 && k < 2 * steps) {
        double a = scores[static_cast<std::size_t>(k - 1)], b = scores[static_cast<std::size_t>(k)],
               c = scores[static_cast<std::size_t>(k + 1)];
        double curve = a - 2 * b + c;
        if (curve < 0)
            consider(bestStart + std::max(-0.5, std::min(0.5, (a - c) / (2 * curve))) * length / 4);
    }
    for (double step = length / 32; step > length / 100; step /= 2) {
        double coarse = bestStart;
        consider(coarse - step);
        consider(coarse + step);
    }
    return evaluate(d, bestStart, length, true, bestCells);
}

// Reads the byte whose start bit begins at start, and how far its cells
// can be trusted; settling it also weighs the other readings of it nearby,
// which costs twenty times as much and is done once, with its final place.
Measured evaluate(const RecoveryDecoder *d, double bestStart, double bestLength, bool settle, const Cell *weighed)
{
    Cell cells[byteCells];
    if (weighed != nullptr)
        std::copy(weighed, weighed + byteCells, cells);
    else
        weighByte(d, bestStart, bestLength, cells);
    Measured m{};
    m.start = bestStart;
    m.cell = bestLength;
    m.value = 0;
    double frame = std::min(std::min(cells[0].llr, -cells[1].llr), std::min(cells[10].llr, cells[11].llr));
    double trust = frame;
    double level = 0;
    for (int i = 2; i < 10; i++) {
        if (cells[i].llr > 0)
            m.value |= static_cast<unsigned char>(1 << (i - 2));
        m.bits[i - 2] = static_cast<float>(cells[i].llr);
        trust = std::min(trust, std::fabs(cells[i].llr));
    }
    for (int i = 1; i < byteCells; i++)
        level += cells[i].level / (byteCells - 1);
    m.level = level;
    m.settled = settle;
    // A byte whose every cell is far clearer than noise leaves a misplaced
    // one needs no more (measured over the damages: misplaced readings came
    // near only below half of this); one in doubt does.
    if (!settle || trust > 60) {
        m.framing = frame;
        m.trust = trust;
        return m;
    }
    // A byte that reads otherwise a little earlier or later is only as sure
    // as its reading is likelier than that one; one that reads otherwise
    // a little faster or slower hangs on where its cells are thought to
    // lie: however clear they look, it is not to be trusted.
    double here = framing(cells);
    for (int j = -16; j <= 16; j++) {
        if (j == 0 || (std::abs(j) > 8 && std::abs(j) % 4 != 0))
            continue;
        weighByte(d, bestStart + j * bestLength / 16, bestLength, cells);
        unsigned char value = 0;
        for (int i = 2; i < 10; i++)
            if (cells[i].llr > 0)
                value |= static_cast<unsigned char>(1 << (i - 2));
        if (value != m.value) {
            // As sure as its framing is likelier than the other's; the
            // difference counts twice, since following each cell's level
            // from its neighbours flattens the framing's likelihood.
            double gap = 2 * std::max(here - framing(cells), 0.0);
            trust = std::min(trust, gap);
            frame = std::min(frame, gap);
        }
    }
    for (double stretch : {0.985, 1.015}) {
        weighByte(d, bestStart, bestLength * stretch, cells);
        unsigned char value = 0;
        for (int i = 2; i < 10; i++)
            if (cells[i].llr > 0)
                value |= static_cast<unsigned char>(1 << (i - 2));
        if (value != m.value) {
            trust = std::min(trust, recoveryTrusted / 2);
            frame = std::min(frame, recoveryTrusted / 2);
        }
    }
    m.framing = frame;
    m.trust = trust;
    return m;
}

// Weighs the doubts of the last byte of the block, now that its place is
// final.
void settle(RecoveryDecoder *d)
{
    if (d->measured.empty() || d->measured.back().settled || d->measured.back().lost)
        return;
    Measured &last = d->measured.back();
    Measured again = evaluate(d, last.start, last.cell, true);
    again.cell = last.cell;
    last = again;
}

// Learns the levels of the tones and the noise from a byte that was read
// clearly, where the 1200 Hz cycles start, and how far they lag the 2400 Hz
// ones: the skew moves, a little at a time, the way the byte fits better.
void learn(RecoveryDecoder *d, const Measured &m)
{
    Cell cells[byteCells];
    weighByte(d, m.start, m.cell, cells);
    if (m.trust > 8) {
        Cell probe[byteCells];
        double step = m.cell / 32, skew = d->skew;
        double fit[3] = {0, framing(cells), 0};
        for (int k : {0, 2}) {
            d->skew = skew + (k - 1) * step;
            weighByte(d, m.start, m.cell, probe);
            fit[k] = framing(probe);
        }
        d->skew = skew;
        if (fit[0] > fit[1] && fit[0] > fit[2])
            d->skew -= step / 2;
        else if (fit[2] > fit[1] && fit[2] > fit[0])
            d->skew += step / 2;
        d->skew = std::max(-m.cell / 6, std::min(m.cell / 6, d->skew));
    }
    const double rate = 0.05;
    for (int i = 1; i < byteCells; i++) {
        bool one = cells[i].llr > 0;
        double present = magnitude(one ? cells[i].c1 : cells[i].c0) * 2 / m.cell;
        double absent = magnitude(one ? cells[i].c0 : cells[i].c1);
        if (!d->amp0Known && !one) {
            d->amp0 = present;
            d->amp0Known = true;
        }
        if (m.trust > 8 && cells[i].level > 0.5 && cells[i].level < 2) {
            double &amp = one ? d->amp1 : d->amp0;
            amp += (present - amp) * rate;
            d->noise += (absent * absent / m.cell - d->noise) * rate;
            d->noise = std::max(d->noise, 1e-7 * (d->amp0 * d->amp0 + d->amp1 * d->amp1));
            double s = (one ? d->amp1 : d->amp0) * m.cell / 2;
            double spread = 2 * (magnitude(one ? cells[i].c1 : cells[i].c0) - s);
            double &sent = one ? d->v11 : d->v00, &other = one ? d->v10 : d->v01;
            sent += (spread * spread / 2 / m.cell - sent) * rate;
            other += (absent * absent / m.cell - other) * rate;
            d->snrSignal += s * s;
            d->snrNoise += absent * absent;
        }
        if (!one && m.trust > 8) {
            // The phase of the 1200 Hz cycle against the cell's start,
            // less what the filters turned it by. A cycle that begins with
            // its low half, as CSAVE writes it, comes out half a turn from
            // the mixer's (the cells are found where the filtered tones
            // lie, so their delay counts too): measured at every rate.
            double w = 2 * pi * 1200 * bankSpeed[d->bank] / d->r;
            double t = m.start + (i - 1) * m.cell;
            double turned = w * t - d->filterPhase;
            Complex z = cells[i].c0;
            double along = z.re * std::cos(turned) - z.im * std::sin(turned);
            double mag = magnitude(z);
            if (mag > 0) {
                d->polaritySum -= along / mag;
                d->polarityCount++;
            }
        }
    }
}

double seconds(const RecoveryDecoder *d, double t) { return t / d->r; }

// The usual gap between bytes in the block so far: the median.
int expectedGap(const RecoveryDecoder *d)
{
    if (d->gapsSeen == 0)
        return 3;
    long seen = 0;
    for (int g = 0; g < RecoveryDecoder::gapCounts; g++) {
        seen += d->gaps[g];
        if (2 * seen > d->gapsSeen)
            return g;
    }
    return RecoveryDecoder::gapCounts - 1;
}

void endBlock(RecoveryDecoder *d, double at)
{
    // Bytes read where the block had ended are no bytes: its end is the
    // last one that is clear, or loud enough to be signal; and nothing but
    // doubt after a header or a file's end run is the carrier after it.
    settle(d);
    std::vector<Measured> &b = d->measured;
    while (!b.empty() && b.back().trust < recoveryTrusted && b.back().level < 0.6)
        b.pop_back();
    // A block is a header or a file's data: one byte alone is a start bit
    // that the end of a carrier only seemed to give.
    // A few bytes, none of them clear, are what noise in the gap between
    // blocks made of a start bit.
    bool anyClear = false;
    for (const Measured &m : b)
        anyClear = anyClear || m.trust >= recoveryTrusted;
    if (b.size() < 2 || (!anyClear && b.size() < static_cast<std::size_t>(tapeHeaderLength)))
        b.clear();
    std::size_t whole = 0;
    bool header = b.size() >= static_cast<std::size_t>(tapeHeaderLength);
    for (int k = 0; header && k < tapeMarkLength; k++)
        header = b[static_cast<std::size_t>(k)].value == 0xD3;
    if (header)
        whole = tapeHeaderLength;
    int zeros = 0;
    for (std::size_t k = 0; k < b.size(); k++) {
        zeros = b[k].value == 0 && b[k].trust >= recoveryTrusted ? zeros + 1 : 0;
        if (zeros >= tapeEndRun)
            whole = k + 1;
    }
    bool doubtful = whole > 0;
    for (std::size_t k = whole; doubtful && k < b.size(); k++)
        doubtful = b[k].trust < recoveryTrusted;
    if (doubtful)
        b.resize(whole);
    if (!d->measured.empty()) {
        RecoveredBlock &b = d->block;
        b.channel = d->channel;
        b.speed = d->speed;
        b.carrierAt = seconds(d, d->carrierStart);
        b.start = seconds(d, d->measured.front().start);
        const Measured &last = d->measured.back();
        b.end = seconds(d, last.start + (9 + expectedGap(d)) * last.cell);
        b.carrierMs = (b.start - b.carrierAt) * 1000;
        b.silenceMs = std::max(0.0, (b.carrierAt - d->lastEnd) * 1000);
        for (const Measured &m : d->measured) {
            RecoveredByte byte{m.value, static_cast<float>(m.trust), static_cast<float>(seconds(d, m.start)), {},
                               static_cast<float>(m.framing), m.lost};
            std::copy(m.bits, m.bits + 8, byte.bits);
            b.bytes.push_back(byte);
        }
        // Speed from the cells between clear bytes, from start bit to start
        // bit; wow and flutter from how the cells change: what a quarter
        // second's mean follows is wow, the rest flutter.
        double mean = 0, cells = 0, took = 0;
        for (std::size_t k = 0; k < d->measured.size(); k++) {
            const Measured &m = d->measured[k];
            mean += m.cell;
            if (k > 0 && m.trust >= recoveryTrusted && d->measured[k - 1].trust >= recoveryTrusted) {
                cells += std::round((m.start - d->measured[k - 1].start) / d->cell);
                took += m.start - d->measured[k - 1].start;
            }
        }
        mean /= static_cast<double>(d->measured.size());
        b.speed = cells > 0 && took > 0 ? d->r * cells / (1200 * took) : d->r / (1200 * mean);
        std::size_t count = d->measured.size();
        std::size_t span = std::max<std::size_t>(1, static_cast<std::size_t>(0.25 / (12 * mean / d->r)));
        std::vector<double> smooth(count);
        for (std::size_t i = 0; i < count; i++) {
            std::size_t from = i > span / 2 ? i - span / 2 : 0, to = std::min(count, i + span / 2 + 1);
            double s = 0;
            for (std::size_t k = from; k < to; k++)
                s += d->measured[k].cell;
            smooth[i] = s / static_cast<double>(to - from);
        }
        std::vector<double> slow, fast;
        for (std::size_t i = 0; i < count; i++) {
            slow.push_back(std::fabs(smooth[i] / mean - 1));
            fast.push_back(std::fabs(d->measured[i].cell / smooth[i] - 1));
        }
        auto high = [](std::vector<double> v) {
            if (v.empty())
                return 0.0;
            std::sort(v.begin(), v.end());
            return v[v.size() * 95 / 100] * 100;
        };
        b.wow = high(slow);
        b.flutter = high(fast);
        b.snrDb = d->snrNoise > 0 ? 10 * std::log10(d->snrSignal / d->snrNoise) : 99;
        double p = d->polarityCount > 0 ? d->polaritySum / d->polarityCount : 0;
        b.polarity = p > 0.7 ? 1 : p < -0.7 ? -1 : 0;
        d->blocks.push_back(b);
        d->lastEnd = b.end;
    }
    startBlockState(d);
    d->state = searching;
    d->carrierHops = 0;
    d->at = at;
}

// Looks for carrier: a steady tone near 2400 Hz. Its share of the power is
// summed over four short windows, each short enough that a tone 8 % off a
// mixer's frequency stays in step with it. Returns false when it needs
// more samples.
bool search(RecoveryDecoder *d)
{
    double hop = d->r / 1200;
    double part = 4 * hop, width = 4 * part;
    if (d->at + width + 2 > static_cast<double>(d->n))
        return false;
    double e = energyAt(d, d->at + width) - energyAt(d, d->at);
    int best = 0;
    double bestTone = 0;
    Complex bestC{0, 0};
    for (int k = 0; k < speeds; k++) {
        double power = 0;
        Complex c{0, 0};
        for (int p = 0; p < 4; p++) {
            c = window(d, 2 * k + 1, d->at + p * part, d->at + (p + 1) * part);
            power += c.re * c.re + c.im * c.im;
        }
        double tone = 2 * power / (part * std::max(e, 1e-30));
        if (tone > bestTone) {
            bestTone = tone;
            best = k;
            bestC = c;
        }
    }
    // Where there is no tone, the power in the band is the recording's
    // own noise.
    if (bestTone < 0.2)
        d->floor = std::min(d->floor, e / width);
    if (bestTone > 0.4 && e > 1e-12 * width) {
        if (d->carrierHops > 0 && best == d->previousBank) {
            double dphi = std::atan2(bestC.im * d->previous.re - bestC.re * d->previous.im,
                                     bestC.re * d->previous.re + bestC.im * d->previous.im);
            double f = 2400 * bankSpeed[best] + dphi * d->r / (2 * pi * hop);
            d->frequencySum += f;
            d->frequencyCount++;
        } else if (d->carrierHops == 0) {
            d->carrierStart = d->at;
            d->frequencySum = 0;
            d->frequencyCount = 0;
        }
        d->carrierHops++;
        d->previous = bestC;
        d->previousBank = best;
        if (d->carrierHops >= 6 && d->frequencyCount >= 4) {
            d->speed = d->frequencySum / d->frequencyCount / 2400;
            d->bank = 0;
            for (int k = 1; k < speeds; k++)
                if (std::fabs(bankSpeed[k] - d->speed) < std::fabs(bankSpeed[d->bank] - d->speed))
                    d->bank = k;
            d->cell = d->r / (1200 * d->speed);
            // The level of the carrier where it surely is: the window last
            // looked at.
            Complex c = window(d, 2 * d->bank + 1, d->at + width - 2 * d->cell, d->at + width);
            d->amp1 = 2 * magnitude(c) / (2 * d->cell);
            d->carrierCells = 0;
            // The level of 1200 Hz is learned at the first start bit, and
            // kept from block to block.
            if (!d->amp0Known)
                d->amp0 = d->amp1;
            // The noise: what the carrier leaves in the 1200 Hz window, to
            // which 2400 Hz adds nothing over whole cycles of both.
            double noise = 0;
            for (int p = 0; p < 4; p++) {
                Complex z = window(d, 2 * d->bank, d->at + p * part, d->at + (p + 1) * part);
                noise += (z.re * z.re + z.im * z.im) / part / 4;
            }
            d->noise = std::max(noise, 1e-6 * d->amp1 * d->amp1);
            if (!d->amp0Known)
                d->v00 = d->v01 = d->v10 = d->v11 = d->noise;
            d->state = onCarrier;
            d->at += width;
            return true;
        }
    } else {
        d->carrierHops = 0;
    }
    d->at += hop;
    return true;
}

// On carrier, waits for the first start bit of a block.
bool carrier(RecoveryDecoder *d)
{
    double need = d->at + (byteCells + 2) * d->cell * 1.05 + 2;
    if (need > static_cast<double>(d->n))
        return false;
    Cell c = weigh(d, d->at, d->cell);
    if (c.llr > 0 && c.level > 0.3) {
        // Carrier: its tone keeps the level of 2400 Hz up to date.
        double present = magnitude(c.c1) * 2 / d->cell;
        d->amp1 += (present - d->amp1) * 0.05;
        // What it leaves at 1200 Hz is noise, unless a start bit begins.
        if (c.m0 < 0.3 * d->amp0 * d->cell / 2 || !d->amp0Known) {
            d->noise += (c.m0 * c.m0 / d->cell - d->noise) * 0.05;
            d->noise = std::max(d->noise, 1e-6 * d->amp1 * d->amp1);
        }
        d->quiet = 0;
        d->carrierCells++;
    } else if (c.level < 0.3) {
        d->quiet += d->cell / 4;
        if (d->quiet > 0.05 * d->r) {
            endBlock(d, d->at);
            return true;
        }
    }
    // A block begins with a clear start bit after a stretch of carrier,
    // as CSAVE writes it and the machine needs it.
    // Until the level of 1200 Hz is known, a start bit is 1200 Hz far above
    // what the carrier leaves at that frequency, or, where the carrier
    // leaves much there (a square wave's harmonics folded down by a low
    // sampling rate), near the carrier's own level and well above 2400 Hz.
    double carrierLevel = d->amp1 * d->cell / 2;
    bool candidate = d->amp0Known ? c.llr < -8 && c.level > 0.3
                                  : c.m0 > c.m1 && (c.m0 * c.m0 > 30 * d->cell * d->noise ||
                                                    (c.m0 > 0.5 * carrierLevel && c.m0 > 2 * c.m1 &&
                                                     c.m0 * c.m0 > 8 * d->cell * d->noise));
    if (candidate && d->carrierCells >= 4 * 30) {
        if (!d->amp0Known) {
            // The first start bit tells the level of 1200 Hz: the window
            // around it that holds the most of it.
            double most = 0;
            for (int j = -4; j <= 4; j++) {
                Cell t = correlate(d, d->at + j * d->cell / 8, d->cell);
                most = std::max(most, t.m0);
            }
            d->amp0 = 2 * most / d->cell;
        }
        Measured m = readByte(d, d->at, d->cell, 0.5);
        if (m.trust > 2) {
            // The block may have begun earlier, where the start bit was
            // not clear enough to begin on: bytes that fit there, after the
            // carrier, are read back to where the carrier was.
            std::vector<Measured> earlier;
            double at = m.start;
            for (int k = 0; k < 4; k++) {
                double back = at - (9 + 3) * m.cell;
                if (back < d->carrierStart + 30 * m.cell)
                    break;
                Measured e = readByte(d, back, m.cell, 0.25);
                Cell before = weigh(d, e.start - m.cell, m.cell);
                if (e.framing <= 0 || before.llr <= 0 || (e.level < 0.5 && e.framing < recoveryTrusted))
                    break;
                earlier.push_back(e);
                at = e.start;
            }
            for (auto e = earlier.rbegin(); e != earlier.rend(); ++e) {
                settle(d);
                d->measured.push_back(*e);
            }
            settle(d);
            d->measured.push_back(m);
            learn(d, m);
            d->cell = m.cell;
            d->state = inData;
            d->at = m.start + 9 * m.cell;
            d->quiet = 0;
            return true;
        }
    }
    d->at += d->cell / 4;
    return true;
}


// The signal went in the middle of a block: what was read in the silence
// is no bytes. The block goes on if bytes come back without a carrier
// before them, as they do after a dropout; a carrier begins the next.
void loseSignal(RecoveryDecoder *d)
{
    settle(d);
    std::vector<Measured> &b = d->measured;
    while (!b.empty() && b.back().trust < recoveryTrusted && b.back().level < 0.6)
        b.pop_back();
    if (b.empty()) {
        endBlock(d, d->at);
        return;
    }
    d->lostAt = b.back().start + (9 + expectedGap(d)) * d->cell;
    d->lostOnes = 0;
    d->at = b.back().start + 9 * d->cell;
    d->state = lostSignal;
}

bool resync(RecoveryDecoder *d)
{
    double need = d->at + (byteCells + 4) * d->cell * 1.1 + 2;
    if (need > static_cast<double>(d->n))
        return false;
    Cell c = weigh(d, d->at, d->cell);
    bool clearOne = c.llr > 4 && c.level > 0.5, clearZero = c.llr < -8 && c.level > 0.5;
    if (clearZero && d->lostOnes >= 2) {
        Measured m = readByte(d, d->at, d->cell, 0.25);
        if (m.trust >= recoveryTrusted && m.level > 0.5) {
            // Bytes again: those that the silence took are kept as places
            // with nothing known of them, so that what follows stays where
            // it belongs in the file.
            double step = (9 + expectedGap(d)) * d->cell;
            long missing = std::lround((m.start - d->lostAt) / step);
            for (long k = 0; k < missing && k < 100000; k++) {
                Measured gap{};
                gap.start = d->lostAt + static_cast<double>(k) * step;
                gap.cell = d->cell;
                gap.value = 0xFF; // not a zero or a mark, which would end or begin a file
                gap.lost = true;
                d->measured.push_back(gap);
            }
            m.cell = d->cell;
            d->measured.push_back(m);
            d->state = inData;
            d->quiet = 0;
            return true;
        }
    }
    d->lostOnes = clearOne ? d->lostOnes + 0.25 : 0;
    // Carrier, or nothing for long: the block ended where the signal went.
    if (d->lostOnes > 30 || d->at - d->lostAt > 5 * d->r) {
        endBlock(d, d->lostOnes > 30 ? d->at - 30 * d->cell : d->at);
        return true;
    }
    d->at += d->cell / 4;
    return true;
}

// In a block: the stop bits of the last byte, then the next byte, or the
// carrier or silence that end the block.
bool data(RecoveryDecoder *d)
{
    const Measured last = d->measured.back();
    double length = d->cell;
    double first = last.start + 9 * length; // the first stop bit
    int expected = expectedGap(d);
    double need = first + (expected + 40 + byteCells) * length * 1.05 + 2;
    if (need > static_cast<double>(d->n))
        return false;
    // A header is ten 0xD3 and a name, and a file's data end with ten
    // zeros: past that, only a clear start bit goes on with the block, not
    // a dropout in the carrier that follows.
    const std::vector<Measured> &b = d->measured;
    bool complete = b.size() == static_cast<std::size_t>(tapeHeaderLength);
    for (int k = 0; complete && k < tapeMarkLength; k++)
        complete = b[static_cast<std::size_t>(k)].value == 0xD3;
    if (!complete && b.size() >= static_cast<std::size_t>(tapeEndRun)) {
        complete = true;
        for (std::size_t k = b.size() - tapeEndRun; k < b.size(); k++)
            complete = complete && b[k].value == 0 && b[k].trust >= recoveryTrusted;
    }
    int ones = 0;
    for (int i = 0;; i++) {
        double at = first + i * length;
        Cell c = weigh(d, at, length);
        bool gone = c.level < 0.2;
        // Bytes follow one another at a steady pace within a block, so the
        // next one is read where it is due unless carrier stands there; a
        // start bit comes earlier only when it is clear, and later only
        // after stop bits that are.
        bool clearOne = c.llr > 4 && c.level > 0.5;
        bool clearZero = c.llr < -8 && c.level > 0.5;
        bool early = i >= 2 && i < expected && clearZero;
        bool due = i == expected && (!clearOne || weigh(d, at - length / 2, length).llr < 0);
        bool late = i > expected && (complete ? clearZero : c.llr < -4 && c.level > 0.3);
        if (early || due || late) {
            Measured m = readByte(d, at, length, due ? 0.25 : 0.5);
            // Past a header or an end run, a byte goes on with the block only
            // if its start bit or its framing is clear.
            if (complete && !clearZero && m.framing < recoveryTrusted) {
                if (due) {
                    ones++;
                    continue;
                }
            }
            int gap = static_cast<int>(std::lround((m.start - first) / length));
            d->gaps[std::max(0, std::min(gap, RecoveryDecoder::gapCounts - 1))]++;
            d->gapsSeen++;
            // The clock follows the bytes: from start bit to start bit lie
            // 9 cells and the stop bits. That is also the best measure of the
            // cells of the byte before, which is read again with it: within
            // a byte the speed of a worn tape may differ by some percent
            // from the clock's, enough to move a bit by a cell.
            double measured = (m.start - last.start) / (9 + gap);
            if (m.trust > 2 && m.level > 0.5 && last.level > 0.5 && std::fabs(measured / d->cell - 1) < 0.06) {
                d->cell += (measured - d->cell) * 0.3;
                Measured again = evaluate(d, last.start, measured, true);
                again.cell = d->measured.back().cell;
                d->measured.back() = again;
            }
            m.cell = measured;
            settle(d);
            d->measured.push_back(m);
            if (m.trust > 8)
                learn(d, m);
            d->quiet = m.level < 0.2 ? d->quiet + m.start - last.start : 0;
            if (d->quiet > 0.06 * d->r)
                loseSignal(d);
            return true;
        }
        if (c.llr > 0 && !gone)
            ones++;
        if (ones > 40 || i > expected + 40) {
            // Carrier again, or silence: the block is over. The carrier
            // began after the last stop bit, where the next byte was due.
            endBlock(d, ones > 40 ? first + expected * length : at);
            return true;
        }
    }
}

void process(RecoveryDecoder *d)
{
    for (;;) {
        // The ring keeps the last samples only; fall no further behind.
        if (d->at < static_cast<double>(d->n - ringSize + 64))
            d->at = static_cast<double>(d->n - ringSize + 64);
        bool moved = d->state == searching   ? search(d)
                     : d->state == onCarrier ? carrier(d)
                     : d->state == inData    ? data(d)
                                             : resync(d);
        if (!moved)
            return;
    }
}

void push(RecoveryDecoder *d, double y)
{
    double *row = &d->sums[static_cast<std::size_t>((d->n & ringMask) * (2 * mixers + 1))];
    // In locals, so that the compiler knows the ring does not overlap them.
    double re[mixers], im[mixers], pr[mixers], pi[mixers];
    for (int k = 0; k < mixers; k++) {
        re[k] = d->run[k].re;
        im[k] = d->run[k].im;
        pr[k] = d->phase[k].re;
        pi[k] = d->phase[k].im;
    }
    for (int k = 0; k < mixers; k++) {
        row[2 * k] = re[k];
        row[2 * k + 1] = im[k];
        // Mixed with e^(-i w n): the phase turns back as n grows.
        re[k] += y * pr[k];
        im[k] -= y * pi[k];
        double tr = d->turn[k].re, ti = d->turn[k].im;
        double nr = pr[k] * tr - pi[k] * ti;
        pi[k] = pr[k] * ti + pi[k] * tr;
        pr[k] = nr;
    }
    for (int k = 0; k < mixers; k++) {
        d->run[k] = {re[k], im[k]};
        d->phase[k] = {pr[k], pi[k]};
    }
    row[2 * mixers] = d->energy;
    d->energy += y * y;
    d->n++;
    if ((d->n & 4095) == 0) {
        for (int k = 0; k < mixers; k++) {
            double m = magnitude(d->phase[k]);
            d->phase[k].re /= m;
            d->phase[k].im /= m;
        }
    }
}

} // namespace

RecoveryDecoder *recoveryStart(long rate, int channel)
{
    RecoveryDecoder *d = new RecoveryDecoder{};
    d->rate = rate;
    d->channel = channel;
    d->factor = static_cast<int>(std::max(1L, rate / 11025));
    d->r = static_cast<double>(rate) / d->factor;
    d->lowPass = butterworth(std::min(3800.0, 0.45 * static_cast<double>(rate)), static_cast<double>(rate), false);
    d->highPass1 = butterworth(450, d->r, true);
    d->highPass2 = butterworth(450, d->r, true);
    d->sums.assign(static_cast<std::size_t>(ringSize * (2 * mixers + 1)), 0.0);
    for (int k = 0; k < mixers; k++) {
        double f = (k % 2 == 0 ? 1200 : 2400) * bankSpeed[k / 2];
        double w = 2 * pi * f / d->r;
        d->phase[k] = {1, 0};
        d->turn[k] = {std::cos(w), std::sin(w)};
        d->run[k] = {0, 0};
    }
    // The phase the filters add at 1200 Hz: the low-pass, the mean of each
    // group of samples, and the two high-pass sections.
    auto phaseOf = [](const Biquad &q, double w) {
        double re = q.b0 + q.b1 * std::cos(w) + q.b2 * std::cos(2 * w);
        double im = -q.b1 * std::sin(w) - q.b2 * std::sin(2 * w);
        double dre = 1 + q.a1 * std::cos(w) + q.a2 * std::cos(2 * w);
        double dim = -q.a1 * std::sin(w) - q.a2 * std::sin(2 * w);
        return std::atan2(im, re) - std::atan2(dim, dre);
    };
    double win = 2 * pi * 1200 / static_cast<double>(rate);
    d->filterPhase = phaseOf(d->lowPass, win) + win * (d->factor - 1) / 2 +
                     2 * phaseOf(d->highPass1, win * d->factor);
    d->state = searching;
    d->floor = 1e300; // until silence shows it
    d->cell = d->r / 1200;
    d->speed = 1;
    d->bank = 1;
    startBlockState(d);
    return d;
}

void recoveryFeed(RecoveryDecoder *d, const float *samples, std::size_t count)
{
    for (std::size_t i = 0; i < count; i++) {
        d->sum += d->lowPass.step(samples[i]);
        if (++d->summed == d->factor) {
            double y = d->highPass2.step(d->highPass1.step(d->sum / d->factor));
            d->sum = 0;
            d->summed = 0;
            push(d, y);
            if ((d->n & 255) == 0)
                process(d);
        }
    }
}

std::vector<RecoveredBlock> recoveryFinish(RecoveryDecoder *d)
{
    // A last stretch of silence lets the state machine finish its block.
    std::vector<float> quiet(static_cast<std::size_t>(d->rate / 4), 0.0f);
    recoveryFeed(d, quiet.data(), quiet.size());
    process(d);
    if (d->state == inData || d->state == lostSignal)
        endBlock(d, static_cast<double>(d->n));
    std::vector<RecoveredBlock> blocks = d->blocks;
    delete d;
    doubtLoneBytes(&blocks);
    return blocks;
}

std::vector<unsigned char> recoveredTape(const std::vector<RecoveredBlock> &blocks)
{
    std::vector<unsigned char> tape;
    for (const RecoveredBlock &b : blocks)
        for (const RecoveredByte &byte : b.bytes)
            tape.push_back(byte.value);
    return tape;
}

bool recoverStream(WavStream *stream, RecoveryChannels which, std::vector<std::vector<RecoveredBlock>> *out,
                   RecoveryProgress progress, void *context)
{
    const WavFormat &f = stream->format;
    bool stereo = f.channels > 1;
    bool useLeft = !stereo || which != recoverRight, useRight = stereo && which != recoverLeft;
    RecoveryDecoder *left = useLeft ? recoveryStart(f.rate, 0) : nullptr;
    RecoveryDecoder *right = useRight ? recoveryStart(f.rate, 1) : nullptr;
    const long chunk = 1 << 12;
    std::vector<float> l(chunk), r(chunk);
    long n;
    while ((n = wavRead(stream, l.data(), r.data(), chunk)) > 0) {
        if (left != nullptr)
            recoveryFeed(left, l.data(), static_cast<std::size_t>(n));
        if (right != nullptr)
            recoveryFeed(right, r.data(), static_cast<std::size_t>(n));
        if (progress != nullptr)
            progress(context, f.frames, f.promised);
    }
    for (RecoveryDecoder *d : {left, right}) {
        if (d == nullptr)
            continue;
        std::vector<RecoveredBlock> blocks = recoveryFinish(d);
        if (!blocks.empty())
            out->push_back(blocks);
    }
    return n == 0;
}

long recoverFile(const char *path, std::vector<unsigned char> *tape)
{
    std::FILE *in = std::fopen(path, "rb");
    if (in == nullptr)
        return -1;
    unsigned char riff[12];
    static WavStream stream;
    std::string why;
    std::vector<std::vector<RecoveredBlock>> heard;
    bool read = std::fread(riff, 1, sizeof riff, in) == sizeof riff && wavOpen(&stream, in, riff, &why) == wavOk &&
                recoverStream(&stream, recoverBoth, &heard, nullptr, nullptr);
    std::fclose(in);
    if (!read)
        return -1;
    std::vector<RecoveredBlock> blocks = mergeRecordings(heard);
    *tape = recoveredTape(blocks);
    long suspect = 0;
    for (const RecoveredBlock &b : blocks)
        for (const RecoveredByte &byte : b.bytes)
            suspect += byte.trust < recoveryTrusted;
    TapeCheck check = checkTape(tape->data(), tape->size());
    return !tape->empty() && problemCount(check) == 0 ? suspect : -1;
}

RecoveredSpan measureSpan(const std::vector<RecoveredBlock> &blocks, std::size_t from, std::size_t to)
{
    RecoveredSpan span{0, 0, 0, 0, 0, 1e9, 2, -2};
    double weight = 0;
    std::size_t offset = 0;
    bool first = true;
    for (const RecoveredBlock &b : blocks) {
        std::size_t begin = offset, end = offset + b.bytes.size();
        offset = end;
        if (end <= from || begin >= to)
            continue;
        if (first)
            span.start = b.bytes[from - begin].seconds;
        first = false;
        std::size_t last = std::min(to, end) - 1 - begin;
        span.end = b.bytes[last].seconds + 12 / (1200 * b.speed);
        double n = static_cast<double>(b.bytes.size());
        span.speed += b.speed * n;
        weight += n;
        span.wow = std::max(span.wow, b.wow);
        span.flutter = std::max(span.flutter, b.flutter);
        span.snrDb = std::min(span.snrDb, b.snrDb);
        span.polarity = span.polarity == 2 || span.polarity == b.polarity ? b.polarity : 0;
        span.channel = span.channel == -2 || span.channel == b.channel ? b.channel : -1;
    }
    span.speed = weight > 0 ? span.speed / weight : 1;
    if (span.polarity == 2)
        span.polarity = 0;
    if (span.channel == -2)
        span.channel = -1;
    return span;
}

P6tFooter recoveredFooter(const std::vector<RecoveredBlock> &blocks, const std::vector<unsigned char> &tape)
{
    P6tFooter footer{};
    footer.valid = true;
    footer.version = 2;
    footer.offset = static_cast<uint32_t>(tape.size());
    footer.autoStart = 0;
    TapeCheck check = checkTape(tape.data(), tape.size());
    const FileCheck *first = check.files.empty() ? nullptr : &check.files[0];
    footer.mode = first != nullptr && first->loader.exec ? first->loader.mode : 2;
    footer.pages = first != nullptr && first->pageCount > 0 ? first->pages[0] : 1;
    std::vector<TapeFile> files = splitTape(tape.data(), tape.size());
    std::size_t offset = 0;
    int id = 0;
    for (const RecoveredBlock &b : blocks) {
        P6tBlock p{};
        p.id = id++;
        // A block is named after the file it belongs to.
        std::size_t header = tape.size();
        for (const TapeFile &tf : files)
            if (tf.header <= offset)
                header = tf.header;
        if (header + tapeHeaderLength <= tape.size())
            std::memcpy(p.name, tape.data() + header + tapeMarkLength, tapeNameLength);
        p.baud = static_cast<unsigned>(std::lround(1200 * b.speed));
        p.silenceMs = static_cast<unsigned>(std::min(65535.0, std::round(b.silenceMs)));
        p.carrierMs = static_cast<unsigned>(std::min(65535.0, std::round(b.carrierMs)));
        p.offset = static_cast<uint32_t>(offset);
        p.size = static_cast<uint32_t>(b.bytes.size());
        footer.blocks.push_back(p);
        offset += b.bytes.size();
    }
    footer.count = static_cast<int>(footer.blocks.size());
    return footer;
}

namespace {

// Aligns the bytes of two readings of a block by the fewest edits, within a
// band around the diagonal wide enough for the bytes one of them lost or
// gained. Gives pairs of indices, -1 where one reading has no byte; empty
// when they do not fit in the band.
std::vector<std::pair<long, long>> align(const RecoveredBlock &a, const RecoveredBlock &b)
{
    std::size_t n = a.bytes.size(), m = b.bytes.size();
    std::vector<std::pair<long, long>> path;
    long band = static_cast<long>(std::max(n, m) - std::min(n, m)) + 16;
    const int inf = 1 << 29;
    std::size_t width = static_cast<std::size_t>(2 * band + 1);
    std::vector<int> cost((n + 1) * width, inf);
    auto inside = [&](std::size_t i, std::size_t j) {
        long k = static_cast<long>(j) - static_cast<long>(i);
        return k >= -band && k <= band;
    };
    auto at = [&](std::size_t i, std::size_t j) -> int & {
        return cost[i * width + static_cast<std::size_t>(static_cast<long>(j) - static_cast<long>(i) + band)];
    };
    auto differ = [&](std::size_t i, std::size_t j) { return a.bytes[i].value != b.bytes[j].value ? 1 : 0; };
    at(0, 0) = 0;
    for (std::size_t i = 0; i <= n; i++) {
        for (std::size_t j = i > static_cast<std::size_t>(band) ? i - static_cast<std::size_t>(band) : 0;
             j <= m && inside(i, j); j++) {
            int here = at(i, j);
            if (here >= inf)
                continue;
            if (i < n && inside(i + 1, j))
                at(i + 1, j) = std::min(at(i + 1, j), here + 1);
            if (j < m && inside(i, j + 1))
                at(i, j + 1) = std::min(at(i, j + 1), here + 1);
            if (i < n && j < m)
                at(i + 1, j + 1) = std::min(at(i + 1, j + 1), here + differ(i, j));
        }
    }
    if (!inside(n, m) || at(n, m) >= inf)
        return path;
    std::size_t i = n, j = m;
    while (i > 0 || j > 0) {
        int here = at(i, j);
        if (i > 0 && j > 0 && at(i - 1, j - 1) + differ(i - 1, j - 1) == here) {
            path.push_back({static_cast<long>(--i), static_cast<long>(--j)});
        } else if (i > 0 && inside(i - 1, j) && at(i - 1, j) + 1 == here) {
            path.push_back({static_cast<long>(--i), -1});
        } else {
            path.push_back({-1, static_cast<long>(--j)});
        }
    }
    std::reverse(path.begin(), path.end());
    return path;
}

// The share of two blocks' bytes that the alignment pairs with an equal one.
double likeness(const RecoveredBlock &a, const RecoveredBlock &b)
{
    std::size_t longest = std::max(a.bytes.size(), b.bytes.size());
    if (longest == 0)
        return 0;
    std::size_t same = 0;
    for (const auto &p : align(a, b))
        same += p.first >= 0 && p.second >= 0 &&
                a.bytes[static_cast<std::size_t>(p.first)].value == b.bytes[static_cast<std::size_t>(p.second)].value;
    return static_cast<double>(same) / static_cast<double>(longest);
}

// How much of a block can be trusted, for choosing between two.
double sureness(const RecoveredBlock &block)
{
    double sum = 0;
    for (const RecoveredByte &byte : block.bytes)
        sum += std::min(static_cast<double>(byte.trust), 2 * recoveryTrusted);
    return sum;
}

// One byte from two readings of it. Where they differ, the surer stands,
// as sure as it is surer than the other. Where they agree and both found it
// in its place, the evidence of each bit adds up, as two hearings of it
// do; a reading whose framing is in doubt says nothing about the bits.
RecoveredByte choose(const RecoveredByte &a, const RecoveredByte &b)
{
    if (a.value != b.value) {
        RecoveredByte surer = a.trust >= b.trust ? a : b;
        surer.trust = std::fabs(a.trust - b.trust);
        return surer;
    }
    bool useA = a.framing >= recoveryTrusted / 2, useB = b.framing >= recoveryTrusted / 2;
    if (useA != useB)
        return useA ? a : b;
    if (!useA)
        return a.trust >= b.trust ? a : b;
    RecoveredByte both = a;
    both.framing = a.framing + b.framing;
    both.trust = both.framing;
    for (int i = 0; i < 8; i++) {
        both.bits[i] = a.bits[i] + b.bits[i];
        both.trust = std::min(both.trust, std::fabs(both.bits[i]));
    }
    // The readings' own doubts about their places stay.
    both.trust = std::min(both.trust, a.trust + b.trust);
    return both;
}

// Takes each byte of a block from the surer of two readings, aligned.
RecoveredBlock combine(const RecoveredBlock &a, const RecoveredBlock &b)
{
    std::vector<std::pair<long, long>> path = align(a, b);
    if (path.empty())
        return sureness(a) >= sureness(b) ? a : b;
    RecoveredBlock out = a.snrDb >= b.snrDb ? a : b;
    out.bytes.clear();
    if (a.channel != b.channel)
        out.channel = -1;
    if (a.polarity != b.polarity)
        out.polarity = 0;
    std::vector<std::size_t> lastLone;
    for (const auto &p : path) {
        if (p.first >= 0 && p.second >= 0) {
            out.bytes.push_back(choose(a.bytes[static_cast<std::size_t>(p.first)], b.bytes[static_cast<std::size_t>(p.second)]));
        } else {
            // A byte only one reading has: the other may have lost it, or
            // this one may have made it up.
            RecoveredByte lone = p.first >= 0 ? a.bytes[static_cast<std::size_t>(p.first)]
                                              : b.bytes[static_cast<std::size_t>(p.second)];
            lone.trust = std::min(lone.trust, static_cast<float>(recoveryTrusted / 2));
            out.bytes.push_back(lone);
            lastLone.push_back(out.bytes.size() - 1);
        }
    }
    // What only one reading heard past the end of a header or of a file's
    // end run is the carrier after it.
    auto ended = [&](std::size_t size) {
        if (size == static_cast<std::size_t>(tapeHeaderLength))
            return out.bytes[0].value == 0xD3;
        if (size < static_cast<std::size_t>(tapeEndRun))
            return false;
        for (std::size_t k = size - tapeEndRun; k < size; k++)
            if (out.bytes[k].value != 0)
                return false;
        return true;
    };
    while (!lastLone.empty() && lastLone.back() + 1 == out.bytes.size() && ended(out.bytes.size() - 1)) {
        out.bytes.pop_back();
        lastLone.pop_back();
    }
    return out;
}

} // namespace

void doubtLoneBytes(std::vector<RecoveredBlock> *blocks)
{
    // A byte among doubtful ones on both sides most likely stands where
    // the reading had lost its place: its clarity is chance.
    for (RecoveredBlock &block : *blocks) {
        std::vector<RecoveredByte> &b = block.bytes;
        std::vector<bool> sure(b.size());
        for (std::size_t i = 0; i < b.size(); i++)
            sure[i] = b[i].trust >= recoveryTrusted;
        for (std::size_t i = 0; i < b.size(); i++) {
            bool before = i == 0 || sure[i - 1], after = i + 1 == b.size() || sure[i + 1];
            if (sure[i] && !before && !after)
                b[i].trust = static_cast<float>(recoveryTrusted / 2);
        }
    }
}

namespace {

// How much later the tape runs in recording b than in a, from the blocks
// that read alike: the offset most of them agree on. False when no block
// of one is like one of the other.
bool offsetBetween(const std::vector<RecoveredBlock> &a, const std::vector<RecoveredBlock> &b, double *offset)
{
    std::vector<double> candidates;
    for (const RecoveredBlock &x : a)
        for (const RecoveredBlock &y : b) {
            double n = static_cast<double>(x.bytes.size()), m = static_cast<double>(y.bytes.size());
            if (std::fabs(n - m) <= 0.1 * std::max(n, m) + 2 && likeness(x, y) > 0.5)
                candidates.push_back(y.start - x.start);
        }
    std::size_t most = 0;
    for (double c : candidates) {
        std::size_t near = 0;
        for (double o : candidates)
            near += std::fabs(o - c) < 0.5;
        if (near > most || (near == most && std::fabs(c) < std::fabs(*offset))) {
            most = near;
            *offset = c;
        }
    }
    return most > 0;
}

// How much of the shorter of two blocks the other covers in time.
double overlap(const RecoveredBlock &x, const RecoveredBlock &y, double offset)
{
    double from = std::max(x.start, y.start - offset), to = std::min(x.end, y.end - offset);
    double shorter = std::min(x.end - x.start, y.end - y.start);
    return shorter > 0 ? std::max(0.0, to - from) / shorter : 0;
}

} // namespace

std::vector<RecoveredBlock> mergeRecordings(const std::vector<std::vector<RecoveredBlock>> &recordings)
{
    std::vector<RecoveredBlock> merged;
    for (const std::vector<RecoveredBlock> &recording : recordings) {
        if (merged.empty()) {
            merged = recording;
            continue;
        }
        // The same tape lies at the same places on both recordings, once
        // one is moved by the offset between them: blocks that overlap are
        // two readings of one, and one that a recording lacks is taken
        // from the other.
        double offset = 0;
        if (!offsetBetween(merged, recording, &offset))
            offset = 0;
        std::vector<RecoveredBlock> next;
        std::size_t i = 0, j = 0;
        const std::size_t a = merged.size(), b = recording.size();
        while (i < a || j < b) {
            if (i < a && j < b && overlap(merged[i], recording[j], offset) > 0.5) {
                next.push_back(combine(merged[i++], recording[j++]));
            } else if (j >= b || (i < a && merged[i].start <= recording[j].start - offset)) {
                next.push_back(merged[i++]);
            } else {
                next.push_back(recording[j++]);
            }
        }
        merged = next;
    }
    doubtLoneBytes(&merged);
    return merged;
}
