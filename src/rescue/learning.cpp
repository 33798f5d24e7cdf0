#include "rescue/learning.h"

#include "rescue/demod.h"
#include "rescue/filter.h"
#include "rescue/frame.h"

#include <algorithm>
#include <cmath>

void channelStart(ChannelModel *c, double filterPhase)
{
    *c = ChannelModel{};
    c->filterPhase = filterPhase;
    c->floor = 1e300; // until silence shows it
    c->residual0 = c->residual1 = 0.1;
    c->leak0 = c->leak1 = 0.1;
    c->spread0 = c->spread1 = 0.05;
}

void channelHearsSilence(ChannelModel *c, double perSample)
{
    c->floor = std::min(c->floor, perSample);
}

void channelFromCarrier(Demod *d, double from, double width, double cell)
{
    ChannelModel &c = d->channel;
    // The level of the carrier where it surely is: the end of the window.
    Phasor tone = toneWindow(d, 2 * d->bank + 1, from + width - 2 * cell, from + width);
    c.amp1 = 2 * phasorMagnitude(tone) / (2 * cell);
    // The level of 1200 Hz is learned at the first start bit, and kept from
    // block to block.
    if (!c.amp0Known)
        c.amp0 = c.amp1;
    // The noise: what the carrier leaves in the 1200 Hz window, to which
    // 2400 Hz adds nothing over whole cycles of both.
    double part = width / 4, noise = 0;
    for (int p = 0; p < 4; p++) {
        Phasor z = toneWindow(d, 2 * d->bank, from + p * part, from + (p + 1) * part);
        noise += (z.re * z.re + z.im * z.im) / part / 4;
    }
    c.noise = std::max(noise, 1e-6 * c.amp1 * c.amp1);
    if (!c.amp0Known)
        c.v00 = c.v01 = c.v10 = c.v11 = c.noise;
}

void channelFollowsCarrier(Demod *d, double m0, double m1, double cell)
{
    ChannelModel &c = d->channel;
    c.amp1 += (m1 * 2 / cell - c.amp1) * 0.05;
    if (m0 < 0.3 * c.amp0 * cell / 2 || !c.amp0Known) {
        c.noise += (m0 * m0 / cell - c.noise) * 0.05;
        c.noise = std::max(c.noise, 1e-6 * c.amp1 * c.amp1);
        // Until a byte is heard the bins' noise is the carrier's: what it
        // first measured may have held the carrier's onset (a gain control
        // catching up with it), far above it, and no byte can be clear
        // against that.
        if (!c.amp0Known)
            for (double *v : {&c.v00, &c.v01, &c.v10, &c.v11})
                *v = std::min(*v, 2 * c.noise);
    }
}

void channelFromLeader(ChannelModel *c, bool afterSilence)
{
    // A leader after silence far louder or quieter than the last one that
    // led to clear bytes is another session's, made at another level: the
    // tones keep the deck's balance, and the noise its share. Told again as
    // the leader's level settles, each time from the level last confirmed.
    double ratio = c->carrierLevel > 0 ? c->amp1 / c->carrierLevel : 1;
    double apart = std::max(ratio, 1 / ratio);
    // From 5 dB to 18: a leader far fainter than that is a fault of the
    // tape, or noise, not another session.
    double wanted = c->amp0Known && afterSilence && apart > 1.8 && apart < 8 ? ratio : 1;
    double factor = wanted / (c->sessionScale > 0 ? c->sessionScale : 1);
    c->amp0 *= factor;
    c->v00 *= factor * factor;
    c->v01 *= factor * factor;
    c->v10 *= factor * factor;
    c->v11 *= factor * factor;
    c->sessionScale = wanted;
}

void channelConfirmsLeader(ChannelModel *c, double level)
{
    c->carrierLevel = level;
    c->sessionScale = 1;
}

void channelFromStartBit(Demod *d, double loudest, double cell)
{
    d->channel.amp0 = 2 * loudest / cell;
}

void channelLearnsFraming(Demod *d, const Measured &m)
{
    Cell cells[byteCells];
    weighByte(d, m.start, m.cell, cells);
    const double rate = 0.05;
    for (int i : {0, 1, 10, 11}) {
        bool one = i != 1;
        if ((cells[i].llr > 0) != one || cells[i].level < signalLevel || cells[i].level > 2)
            return;
    }
    for (int i : {0, 1, 10, 11}) {
        bool one = i != 1;
        double absent = phasorMagnitude(one ? cells[i].c0 : cells[i].c1);
        double &other = one ? d->channel.v10 : d->channel.v01;
        double heard = absent * absent / m.cell;
        // Only ever more: what clear bytes learn lowers it again.
        if (heard > other)
            other += (heard - other) * rate;
    }
}

// The skew moves, a little at a time, the way the byte fits better.
void channelLearnsByte(Demod *d, BlockStats *stats, const Measured &m)
{
    Cell cells[byteCells];
    weighByte(d, m.start, m.cell, cells);
    // The skew drifts slowly, if at all: it is probed at every fourth byte.
    if (m.trust > learningTrust && (d->channel.bytesLearned++ & 3) == 0) {
        Cell probe[byteCells];
        double step = m.cell / 32, skew = d->channel.skew;
        double fit[3] = {0, framing(cells), 0};
        for (int k : {0, 2}) {
            d->channel.skew = skew + (k - 1) * step;
            weighByte(d, m.start, m.cell, probe);
            fit[k] = framing(probe);
        }
        d->channel.skew = skew;
        if (fit[0] > fit[1] && fit[0] > fit[2])
            d->channel.skew -= step / 2;
        else if (fit[2] > fit[1] && fit[2] > fit[0])
            d->channel.skew += step / 2;
        d->channel.skew = std::max(-m.cell / 6, std::min(m.cell / 6, d->channel.skew));
    }
    const double rate = 0.05;
    if (m.trust > learningTrust)
        d->channel.typicalTrust += (std::min(m.trust, 200.0) - d->channel.typicalTrust) * rate;
    if (m.trust > learningTrust) {
        double share[byteCells];
        residuals(d, m.start, m.cell, cells, share);
        for (int i = 1; i < byteCells; i++) {
            bool one = cells[i].llr > 0;
            double &typical = one ? d->channel.residual1 : d->channel.residual0;
            typical += (std::min(share[i], 1.0) - typical) * 0.02;
            double sent = one ? cells[i].m1 / (d->channel.amp1 * m.cell / 2) : cells[i].m0 / (d->channel.amp0 * m.cell / 2);
            double other = one ? cells[i].m0 / (d->channel.amp0 * m.cell / 2) : cells[i].m1 / (d->channel.amp1 * m.cell / 2);
            double &leak = one ? d->channel.leak1 : d->channel.leak0;
            if (sent > 0)
                leak += (std::min(other / sent, 1.0) - leak) * 0.02;
            double a = cells[i - 1].level, c = cells[i + 1 < byteCells ? i + 1 : i].level;
            double around = std::min(a, c) + 0.5 * std::fabs(a - c);
            double &spread = one ? d->channel.spread1 : d->channel.spread0;
            if (around > 0)
                spread += (std::min(std::fabs(cells[i].level / around - 1), 1.0) - spread) * 0.02;
        }
    }
    for (int i = 1; i < byteCells; i++) {
        bool one = cells[i].llr > 0;
        double present = phasorMagnitude(one ? cells[i].c1 : cells[i].c0) * 2 / m.cell;
        double absent = phasorMagnitude(one ? cells[i].c0 : cells[i].c1);
        if (!d->channel.amp0Known && !one) {
            d->channel.amp0 = present;
            d->channel.amp0Known = true;
        }
        if (m.trust > learningTrust && cells[i].level > signalLevel && cells[i].level < 2) {
            double &amp = one ? d->channel.amp1 : d->channel.amp0;
            amp += (present - amp) * rate;
            d->channel.noise += (absent * absent / m.cell - d->channel.noise) * rate;
            d->channel.noise = std::max(d->channel.noise, 1e-7 * (d->channel.amp0 * d->channel.amp0 + d->channel.amp1 * d->channel.amp1));
            double s = (one ? d->channel.amp1 : d->channel.amp0) * m.cell / 2;
            double spread = 2 * (phasorMagnitude(one ? cells[i].c1 : cells[i].c0) - s);
            double &sent = one ? d->channel.v11 : d->channel.v00, &other = one ? d->channel.v10 : d->channel.v01;
            sent += (spread * spread / 2 / m.cell - sent) * rate;
            other += (absent * absent / m.cell - other) * rate;
            stats->snrSignal += s * s;
            stats->snrNoise += absent * absent;
        }
        if (!one && m.trust > learningTrust) {
            // The phase of the 1200 Hz cycle against the cell's start,
            // less what the filters turned it by. A cycle that begins with
            // its low half, as CSAVE writes it, comes out half a turn from
            // the mixer's (the cells are found where the filtered tones
            // lie, so their delay counts too): measured at every rate.
            double w = 2 * rescuePi * 1200 * bankSpeed[d->bank] / d->r;
            double t = m.start + (i - 1) * m.cell;
            double turned = w * t - d->channel.filterPhase;
            Phasor z = cells[i].c0;
            double along = z.re * std::cos(turned) - z.im * std::sin(turned);
            double mag = phasorMagnitude(z);
            if (mag > 0) {
                stats->polaritySum -= along / mag;
                stats->polarityCount++;
            }
        }
    }
}

