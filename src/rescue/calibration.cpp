#include "rescue/calibration.h"

#include "model/tape.h"
#include "rescue/channel.h"
#include "rescue/frame.h"
#include "rescue/recover.h"

#include <algorithm>
#include <cmath>

namespace {

const std::size_t stretch = calibrationStretch;

// The scale k under which the known cells' margins s are calibrated: a
// cell of margin k s reads as its framing with probability 1 / (1 + e^-ks),
// and k is the likeliest such scale (the root of the likelihood's slope).
// Where no known cell reads wrong, the learned noise stands.
double likeliestScale(const std::vector<float> &known)
{
    auto slope = [&](double k) {
        double sum = 0;
        for (float s : known) {
            double ks = std::min(50.0, std::max(-50.0, k * s));
            sum += s / (1 + std::exp(ks));
        }
        return sum;
    };
    if (known.empty() || slope(1) >= 0)
        return 1;
    double low = 0, high = 1;
    for (int i = 0; i < 30; i++) {
        double k = (low + high) / 2;
        (slope(k) > 0 ? low : high) = k;
    }
    return std::max(low, 0.02);
}

// A byte whose cells tell of its framing: heard in its place at the pace,
// with signal in it and in each of its cells, nothing else known to stand
// there. Where the signal stops, the cells say so, and not how far the
// noise misleads; where a cut put the reading off the grid, its known cells
// read the other way as clearly as they read their own elsewhere, which no
// noise does.
bool tellsOfFraming(const Measured &m, double usualKnown)
{
    return !m.lost && m.regular && !m.edit && !m.clicked && m.level >= signalLevel && m.quietest >= goneLevel &&
           !offTheGrid(m, usualKnown);
}

float medianOf(std::vector<float> v)
{
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

} // namespace

std::vector<float> calibrateEvidence(std::vector<Measured> *bytes)
{
    std::vector<Measured> &b = *bytes;
    // A header's mark is known as well, bit for bit: a header alone is too
    // short to tell much by its framing.
    std::size_t marks = 0;
    for (std::size_t k = 0; k < b.size() && k < static_cast<std::size_t>(tapeMarkLength); k++)
        marks += b[k].value == tapeMarkByte;
    bool header = 2 * marks >= static_cast<std::size_t>(tapeMarkLength);
    std::size_t stretches = (b.size() + stretch - 1) / stretch;
    std::vector<double> scale(stretches, 1);
    std::vector<float> known;
    const double usualKnown = typicalKnown(b);
    for (std::size_t c = 0; c < stretches; c++) {
        known.clear();
        std::size_t from = c > 0 ? (c - 1) * stretch : 0, to = std::min(b.size(), (c + 2) * stretch);
        int wrong = 0; // bytes with a known cell that reads wrong
        for (std::size_t k = from; k < to; k++)
            if (tellsOfFraming(b[k], usualKnown)) {
                std::size_t before = known.size();
                known.insert(known.end(), b[k].known, b[k].known + 4);
                for (int i = 0; header && k < static_cast<std::size_t>(tapeMarkLength) && i < 8; i++)
                    known.push_back((tapeMarkByte >> i & 1) != 0 ? b[k].bits[i] : -b[k].bits[i]);
                wrong += std::any_of(known.begin() + static_cast<long>(before), known.end(), [](float s) { return s < 0; });
            }
        // One byte read wrong among cells far clearer than a codec leaves
        // them (measured: their median margin under 80 nats wherever a codec
        // made one read wrong, 90 and more on a worn tape) is what happened
        // there (a cut, a click), and its own margins say so; how the
        // recording's margins bear out is told by more than one.
        scale[c] = wrong >= 2 || medianOf(known) < 80 ? likeliestScale(known) : 1;
    }
    for (std::size_t k = 0; k < b.size(); k++)
        b[k].evidence *= scale[k / stretch];
    return std::vector<float>(scale.begin(), scale.end());
}

void calibrateRecording(std::vector<HeardBlock> *blocks)
{
    std::vector<float> all;
    for (const HeardBlock &b : *blocks)
        all.insert(all.end(), b.calibrations.begin(), b.calibrations.end());
    if (all.empty())
        return;
    // The stretches are many where a codec troubles them all, and few where
    // damage comes and goes: the quarter least sure tells the first, and
    // the second's clear stretches lose at most half their margins.
    std::nth_element(all.begin(), all.begin() + static_cast<long>(all.size() / 4), all.end());
    float typical = std::max(0.5f, all[all.size() / 4]);
    // Where the known cells bore out less than half their margins, the
    // margins themselves are in doubt: a byte only just over the line there
    // is not trusted.
    for (HeardBlock &b : *blocks)
        for (std::size_t k = 0; k < b.bytes.size(); k++) {
            std::size_t c = k / stretch;
            if (c < b.calibrations.size() && b.calibrations[c] > typical)
                b.bytes[k].trust *= typical / b.calibrations[c];
            float scale = c < b.calibrations.size() ? std::min(b.calibrations[c], std::max(typical, 0.0f)) : 1;
            if (scale < 0.5f && b.bytes[k].trust < 2 * recoveryTrusted)
                b.bytes[k].trust = std::min(b.bytes[k].trust, static_cast<float>(recoveryTrusted / 2));
        }
}
