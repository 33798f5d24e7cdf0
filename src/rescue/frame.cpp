#include "rescue/frame.h"

#include "model/tape.h"
#include "rescue/channel.h"
#include "rescue/filter.h"
#include "rescue/recover.h"

#include <algorithm>
#include <cmath>

double framing(const Cell cells[byteCells])
{
    double score = cells[0].l1 + cells[1].l0 + cells[10].l1 + cells[11].l1;
    for (int i = 2; i < 10; i++)
        score += std::max(cells[i].l0, cells[i].l1);
    return score;
}

unsigned char valueOf(const Cell cells[byteCells])
{
    unsigned char value = 0;
    for (int i = 2; i < 10; i++)
        if (cells[i].llr > 0)
            value |= static_cast<unsigned char>(1 << (i - 2));
    return value;
}

// The cell length is the clock's, which follows the bytes: a longer window
// would always hold more of the tones, so it is not searched.
Measured readByte(const Demod *d, double start, double length, double reach)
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

// The phase of each cell's tone against the mixer's at its window's start:
// CSAVE begins every cell with the low half of its first cycle, so this is
// the same for every cell of a tone wherever the windows lie on the cells,
// and moves by a turn for every cycle's worth they lie aside.
static void notePhases(const Demod *d, double start, double length, const Cell cells[byteCells], Measured *m)
{
    // The mixers' turn at each cell's start, a cell at a time from the
    // first: one rotation each, however far into the recording.
    Phasor turn[2], step[2];
    for (int tone = 0; tone < 2; tone++) {
        double w = 2 * rescuePi * (tone == 1 ? 2400 : 1200) * bankSpeed[d->bank] / d->r;
        double at = start - length + (tone == 1 ? 0 : d->channel.skew);
        double a = std::fmod(w * at, 2 * rescuePi), b = w * length;
        turn[tone] = {std::cos(a), std::sin(a)};
        step[tone] = {std::cos(b), std::sin(b)};
    }
    m->ones = 0;
    for (int i = 0; i < byteCells; i++) {
        bool one = cells[i].llr > 0;
        m->ones = static_cast<unsigned short>(m->ones | (one ? 1u << i : 0u));
        const Phasor &z = one ? cells[i].c1 : cells[i].c0;
        const Phasor &t = turn[one ? 1 : 0];
        double re = z.re * t.re - z.im * t.im, im = z.re * t.im + z.im * t.re;
        double power = z.re * z.re + z.im * z.im, size = std::sqrt(power);
        m->phaseRe[i] = static_cast<float>(size > 0 ? re / size : 1);
        m->phaseIm[i] = static_cast<float>(size > 0 ? im / size : 0);
        m->clarity[i] = static_cast<float>(power / (std::max(d->channel.noise, 1e-30) * length));
        for (int tone = 0; tone < 2; tone++) {
            Phasor &u = turn[tone];
            double nr = u.re * step[tone].re - u.im * step[tone].im;
            u.im = u.re * step[tone].im + u.im * step[tone].re;
            u.re = nr;
        }
    }
    m->phased = true;
    m->phasedStart = start;
    m->phasedCell = length;
}

double lagBehind(const Measured &a, const Measured &b)
{
    if (!a.phased || !b.phased)
        return 0;
    // Each tone's mean phase in each byte, weighed by clarity.
    double re[2][2] = {}, im[2][2] = {}, weight[2][2] = {};
    const Measured *bytes[2] = {&a, &b};
    for (int k = 0; k < 2; k++)
        for (int i = 1; i < byteCells; i++) {
            int tone = bytes[k]->ones >> i & 1;
            double w = std::min(static_cast<double>(bytes[k]->clarity[i]), 1e4);
            re[k][tone] += w * bytes[k]->phaseRe[i];
            im[k][tone] += w * bytes[k]->phaseIm[i];
            weight[k][tone] += w;
        }
    if (weight[0][0] <= 0 || weight[1][0] <= 0)
        return 0;
    auto apart = [&](int tone) {
        return std::remainder(std::atan2(im[1][tone], re[1][tone]) - std::atan2(im[0][tone], re[0][tone]),
                              2 * rescuePi);
    };
    double slow = apart(0) / (2 * rescuePi);
    if (weight[0][1] <= 0 || weight[1][1] <= 0)
        return slow;
    double fast = apart(1) / (4 * rescuePi);
    fast += 0.5 * std::round((slow - fast) / 0.5);
    double ws = std::min(weight[0][0], weight[1][0]), wf = 4 * std::min(weight[0][1], weight[1][1]);
    return (slow * ws + fast * wf) / (ws + wf);
}

Measured evaluate(const Demod *d, double bestStart, double bestLength, bool settle, const Cell *weighed)
{
    Cell cells[byteCells];
    if (weighed != nullptr)
        std::copy(weighed, weighed + byteCells, cells);
    else
        weighByte(d, bestStart, bestLength, cells);
    Measured m{};
    m.start = bestStart;
    m.cell = bestLength;
    m.value = valueOf(cells);
    m.known[0] = static_cast<float>(cells[0].llr);
    m.known[1] = static_cast<float>(-cells[1].llr);
    m.known[2] = static_cast<float>(cells[10].llr);
    m.known[3] = static_cast<float>(cells[11].llr);
    double frame = std::min(std::min(cells[0].llr, -cells[1].llr), std::min(cells[10].llr, cells[11].llr));
    double trust = frame;
    double level = 0;
    for (int i = 2; i < 10; i++)
        trust = std::min(trust, std::fabs(cells[i].llr));
    m.quietest = cells[0].level;
    for (int i = 1; i < byteCells; i++) {
        level += cells[i].level / (byteCells - 1);
        m.quietest = std::min(m.quietest, cells[i].level);
    }
    m.level = level;
    m.settled = settle;
    // A click, a break in the recording or anything else that is no tone
    // leaves energy that neither explains: a cell that holds more of it
    // than the recording's clear cells do is heard only as clearly as that
    // share allows, however its likelihoods come out, and not at all where
    // most of it is unexplained. The decoder finds its way by the
    // likelihoods; what it says of a byte rests on this.
    double share[byteCells];
    residuals(d, bestStart, bestLength, cells, share);
    double scaled[byteCells];
    double surprise = 0;
    for (int i = 0; i < byteCells; i++) {
        bool one = cells[i].llr > 0;
        double allowed = 1.5 * (one ? d->channel.residual1 : d->channel.residual0) + 0.05;
        if (i > 0)
            m.misfit = std::max(m.misfit, share[i] / allowed);
        scaled[i] = share[i] > allowed ? cells[i].llr * allowed / share[i] : cells[i].llr;
        // What neither reading explains counts against both alike.
        if (cells[i].surprise > 25)
            scaled[i] *= 25 / cells[i].surprise;
        surprise = std::max(surprise, cells[i].surprise);
        // A cell holds one tone: where the other is strong in it as well,
        // a click or a misplaced window stands there, and it says little.
        double zero = cells[i].m0 / (d->channel.amp0 * bestLength / 2), other = cells[i].m1 / (d->channel.amp1 * bestLength / 2);
        if (one)
            std::swap(zero, other);
        double weaker = zero > 0 ? other / zero : 0;
        if (i > 0)
            m.leak = std::max(m.leak, weaker);
        double usual = std::max(0.3, 3 * (one ? d->channel.leak1 : d->channel.leak0));
        if (weaker > usual)
            scaled[i] *= std::pow(usual / weaker, 4);
        // The cells of a byte are as loud as one another, but for slopes:
        // a level between its neighbours' is one (a dropout's, a wandering
        // gain's); one far above both or under both holds something else.
        double a = cells[i > 0 ? i - 1 : i].level, c = cells[i + 1 < byteCells ? i + 1 : i].level;
        double low = std::min(a, c), high = std::max(a, c), level = cells[i].level;
        double off = level > high && high > 0 ? level / high - 1 : level < low && low > 0 ? 1 - level / low : 0;
        double spread = std::max(0.25, 4 * (one ? d->channel.spread1 : d->channel.spread0));
        if (off > spread)
            scaled[i] *= (spread / off) * (spread / off);
    }
    double evidence = std::min(std::min(scaled[0], -scaled[1]), std::min(scaled[10], scaled[11]));
    for (int i = 2; i < 10; i++) {
        m.bits[i - 2] = static_cast<float>(scaled[i]);
        evidence = std::min(evidence, std::fabs(scaled[i]));
    }
    m.surprise = surprise;
    if (settle)
        notePhases(d, bestStart, bestLength, cells, &m);
    // A byte with a click in it is heard on the click's word.
    m.clicked = clicksBetween(d, bestStart - bestLength, bestStart + (byteCells - 1) * bestLength) > 0;
    if (m.misfit > 8 || surprise > 100 || m.clicked)
        evidence = std::min(evidence, recoveryTrusted / 2);
    // A byte whose every cell is far clearer than noise leaves a misplaced
    // one needs no more (measured over the damages: misplaced readings came
    // near only below half of this), nor one as clear as the recording's
    // bytes are where that is well clear (a square wave at a low rate folds
    // its harmonics into the band, and no byte of it is clearer); one in
    // doubt does.
    if (!settle || trust > 60 || (d->channel.typicalTrust > 40 && trust > 0.9 * d->channel.typicalTrust)) {
        m.framing = frame;
        m.trust = m.clearness = trust;
        m.evidence = std::min(evidence, trust);
        return m;
    }
    // A byte that reads otherwise a little earlier or later is only as sure
    // as its reading is likelier than that one; one that reads otherwise
    // a little faster or slower hangs on where its cells are thought to
    // lie: however clear they look, it is not to be trusted.
    m.clearness = trust;
    double here = framing(cells);
    for (int j = -16; j <= 16; j++) {
        if (j == 0 || (std::abs(j) > 8 && std::abs(j) % 4 != 0))
            continue;
        if (dataValue(d, bestStart + j * bestLength / 16, bestLength) == m.value)
            continue;
        weighByte(d, bestStart + j * bestLength / 16, bestLength, cells);
        if (valueOf(cells) != m.value) {
            // As sure as its framing is likelier than the other's; the
            // difference counts twice, since following each cell's level
            // from its neighbours flattens the framing's likelihood.
            double gap = 2 * std::max(here - framing(cells), 0.0);
            trust = std::min(trust, gap);
            frame = std::min(frame, gap);
        }
    }
    for (double stretch : {0.985, 1.015}) {
        if (dataValue(d, bestStart, bestLength * stretch) == m.value)
            continue;
        weighByte(d, bestStart, bestLength * stretch, cells);
        if (valueOf(cells) != m.value) {
            double gap = 2 * std::max(here - framing(cells), 0.0);
            trust = std::min(trust, gap);
            frame = std::min(frame, gap);
        }
    }
    m.framing = frame;
    m.trust = trust;
    m.evidence = std::min(evidence, trust);
    return m;
}

// With two stop bits, a run of the header's mark frames as well three
// cells later, as 0x7A: where a byte is found off the pace, as a block
// begins or after a break, the mark is the reading the tape holds.
Measured asMark(const Demod *d, const Measured &m)
{
    if (m.value != 0x7A)
        return m;
    Measured mark = readByte(d, m.start - 3 * m.cell, m.cell, 0.25);
    return mark.value == tapeMarkByte && mark.framing > 0 ? mark : m;
}

double reportedTrust(const Measured &m)
{
    // A framing that says there was no byte there is no trust either.
    double trust = std::max(m.evidence, 0.0);
    return m.doubted ? std::min(trust, recoveryTrusted / 2) : trust;
}

void settleLast(const Demod *d, std::vector<Measured> *bytes)
{
    if (bytes->empty() || bytes->back().settled || bytes->back().lost)
        return;
    Measured &last = bytes->back();
    Measured again = evaluate(d, last.start, last.cell, true);
    again.cell = last.cell;
    again.regular = last.regular;
    again.stops = last.stops;
    again.doubted = last.doubted;
    again.edit = last.edit;
    last = again;
}

void dropDoubtfulTail(std::vector<Measured> *bytes)
{
    // A header is sixteen bytes whatever the signal did to its last: a
    // dropout there keeps the byte's place, in doubt. (Its mark may have a
    // byte or two misread.)
    int marks = 0;
    for (std::size_t k = 0; k < static_cast<std::size_t>(tapeMarkLength) && k < bytes->size(); k++)
        marks += (*bytes)[k].value == tapeMarkByte;
    bool header = marks >= tapeMarkLength - 2;
    while (!bytes->empty() && bytes->back().trust < recoveryTrusted && bytes->back().level < 0.6 &&
           !(header && bytes->size() <= static_cast<std::size_t>(tapeHeaderLength)))
        bytes->pop_back();
}

// The values of the bytes from from to end, those not trusted as 0xFF,
// which is neither a zero nor a mark.
static bool trustedValues(const std::vector<Measured> &bytes, std::size_t from, std::size_t end,
                          unsigned char *values)
{
    if (end > bytes.size() || from > end)
        return false;
    for (std::size_t k = from; k < end; k++)
        values[k - from] = bytes[k].trust >= recoveryTrusted ? bytes[k].value : 0xFF;
    return true;
}

bool beginsWithHeader(const std::vector<Measured> &bytes)
{
    unsigned char values[tapeMarkLength];
    if (bytes.size() < static_cast<std::size_t>(tapeHeaderLength))
        return false;
    for (int k = 0; k < tapeMarkLength; k++)
        values[k] = bytes[static_cast<std::size_t>(k)].value;
    return isTapeMark(values, tapeMarkLength);
}

bool endRunAt(const std::vector<Measured> &bytes, std::size_t end)
{
    unsigned char values[tapeEndRun];
    return end >= static_cast<std::size_t>(tapeEndRun) &&
           trustedValues(bytes, end - tapeEndRun, end, values) && endsWithEndRun(values, tapeEndRun);
}

// A byte at full level, in every cell, whose known cells read as clearly
// the other way as the recording's known cells read their own: its framing
// lies off the grid the bytes around it keep, where cells were cut out or
// doubled. In a recording whose cells are heard less clearly noise does the
// same, and a dropout inside the byte explains it too.
bool offTheGrid(const Measured &m, double typicalKnown)
{
    if (m.lost || m.clicked || m.level < 0.8 || m.quietest < signalLevel || typicalKnown < 4 * recoveryTrusted)
        return false;
    return *std::min_element(m.known, m.known + 4) < -0.5 * typicalKnown;
}

double typicalKnown(const std::vector<Measured> &bytes)
{
    std::vector<double> known;
    for (const Measured &m : bytes)
        if (!m.lost)
            known.insert(known.end(), m.known, m.known + 4);
    if (known.empty())
        return 0;
    std::nth_element(known.begin(), known.begin() + static_cast<long>(known.size() / 2), known.end());
    return known[known.size() / 2];
}
