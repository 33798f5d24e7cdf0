// The recovery decoder's state machine: it searches for carrier, waits on
// it for the first start bit of a block, reads the block's bytes one after
// another with a clock that follows them, and keeps the places of bytes
// that a dropout took until the signal comes back.
#include "rescue/decoder_state.h"

#include "model/tape.h"
#include "rescue/calibration.h"
#include "rescue/chain.h"
#include "rescue/edits.h"
#include "rescue/filter.h"
#include "rescue/frame.h"
#include "rescue/learning.h"
#include "rescue/measure.h"
#include "rescue/structure.h"
#include "rescue/survey.h"

#include <algorithm>
#include <cmath>
#include <vector>

void startBlockState(RecoveryDecoder *d)
{
    d->block = HeardBlock{};
    d->measured.clear();
    d->leaderHeard = false;
    d->gap = 3;
    d->gapKnown = false;
    d->slope = 0;
    d->toldGap = -1;
    d->toldCount = 0;
    d->spacing = 9 + 3;
    d->stats = BlockStats{};
    d->quiet = 0;
}

double seconds(const RecoveryDecoder *d, double t) { return t / d->demod.r; }

// The stop cells between two bytes of the block.
int expectedGap(const RecoveryDecoder *d)
{
    return d->gap;
}

namespace {


// Looks for carrier: a steady tone near 2400 Hz. Its share of the power is
// summed over four short windows, each short enough that a tone 8 % off a
// mixer's frequency stays in step with it. Returns false when it needs
// more samples.
bool searchCarrier(RecoveryDecoder *d)
{
    double hop = d->demod.r / 1200;
    double part = 4 * hop, width = 4 * part;
    if (d->at + width + 2 > static_cast<double>(d->demod.n))
        return false;
    double e = energyAt(&d->demod, d->at + width) - energyAt(&d->demod, d->at);
    int best = 0;
    double bestTone = 0;
    Phasor bestC{0, 0};
    for (int k = 0; k < toneBanks; k++) {
        double power = 0;
        Phasor c{0, 0};
        for (int p = 0; p < 4; p++) {
            c = toneWindow(&d->demod, 2 * k + 1, d->at + p * part, d->at + (p + 1) * part);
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
    if (bestTone < 0.2) {
        channelHearsSilence(&d->demod.channel, e / width);
        d->silenceSince = true;
    }
    if (bestTone > 0.3 && e > 1e-12 * width) {
        if (d->firstTone < 0)
            d->firstTone = d->at;
        if (d->carrierHops > 0 && best == d->previousBank) {
            double dphi = std::atan2(bestC.im * d->previous.re - bestC.re * d->previous.im,
                                     bestC.re * d->previous.re + bestC.im * d->previous.im);
            double f = 2400 * bankSpeed[best] + dphi * d->demod.r / (2 * rescuePi * hop);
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
            d->demod.bank = 0;
            for (int k = 1; k < toneBanks; k++)
                if (std::fabs(bankSpeed[k] - d->speed) < std::fabs(bankSpeed[d->demod.bank] - d->speed))
                    d->demod.bank = k;
            d->cell = d->demod.r / (1200 * d->speed);
            d->channelBefore = d->demod.channel;
            d->carrierZeros = 0;
            channelFromCarrier(&d->demod, d->at, width, d->cell);
            d->leaderAfterSilence = d->silenceSince;
            d->carrierCells = 0;
            d->state = stateOnCarrier;
            d->frequency = 2400 * d->speed;
            d->toneSteps = 0;
            d->at += width;
            return true;
        }
    } else {
        d->carrierHops = 0;
    }
    d->at += hop;
    return true;
}

// Follows the carrier's frequency from how far the phase of its tone turns
// in a cell, and with it the cell length and the mixers nearest to it: wow
// moves the speed by some percent in the seconds a leader lasts.
void followCarrier(RecoveryDecoder *d, Phasor tone)
{
    int slot = d->toneSteps % 4;
    if (d->toneSteps >= 4) {
        Phasor then = d->toneHistory[slot];
        double dt = d->at - d->toneAt[slot];
        double turned = std::atan2(tone.im * then.re - tone.re * then.im, tone.re * then.re + tone.im * then.im);
        double f = 2400 * bankSpeed[d->demod.bank] + turned * d->demod.r / (2 * rescuePi * dt);
        // Anywhere in the speeds read: a carrier first found at the wrong
        // speed (noise in a silence that ran into a leader) is drawn to the
        // leader's own.
        if (dt > 0 && f / 2400 > recoverySlowest && f / 2400 < recoveryFastest)
            d->frequency += (f - d->frequency) * 0.03;
        d->speed = d->frequency / 2400;
        d->cell = d->demod.r / (1200 * d->speed);
        int nearest = d->demod.bank;
        for (int k = 0; k < toneBanks; k++)
            if (std::fabs(bankSpeed[k] - d->speed) + 0.02 < std::fabs(bankSpeed[nearest] - d->speed))
                nearest = k;
        if (nearest != d->demod.bank) {
            d->demod.bank = nearest;
            d->toneSteps = 0;
            return;
        }
    }
    d->toneHistory[slot] = tone;
    d->toneAt[slot] = d->at;
    d->toneSteps++;
}

// Keeps where signal was heard that turned out to hold no block: before the
// first header, it is the rest of a file whose start was not recorded.
void forget(RecoveryDecoder *d, double from, double to)
{
    BeforeHeader &f = d->forgotten;
    if (f.from < 0)
        f.from = seconds(d, from);
    f.to = std::max(f.to, seconds(d, to));
    f.speed = (f.speed * static_cast<double>(f.runs) + d->speed) / static_cast<double>(f.runs + 1);
    f.runs++;
}

// On carrier, waits for the first start bit of a block.
bool awaitStartBit(RecoveryDecoder *d)
{
    double need = d->at + (byteCells + 2) * d->cell * 1.05 + 2;
    if (need > static_cast<double>(d->demod.n))
        return false;
    Cell c = weigh(&d->demod, d->at, d->cell);
    if (c.llr > 0 && c.level > 0.3) {
        channelFollowsCarrier(&d->demod, c.m0, c.m1, d->cell);
        d->quiet = 0;
        d->carrierCells++;
        followCarrier(d, c.c1);
        // Once the leader's level is known, before its start bit is looked
        // for, and again where it changes: a faint carrier may lead into a
        // leader.
        double level = d->demod.channel.amp1;
        if (d->measured.empty() && (d->carrierCells == 4 * 30 ||
                                    (d->carrierCells > 4 * 30 && (level > 1.8 * d->leaderLevel ||
                                                                  level < d->leaderLevel / 1.8)))) {
            channelFromLeader(&d->demod.channel, d->leaderAfterSilence);
            d->leaderLevel = level;
        }
    } else if (c.level < 0.3) {
        d->toneSteps = 0;
        d->quiet += d->cell / 4;
        if (d->quiet > 0.05 * d->demod.r) {
            endBlock(d, d->at);
            return true;
        }
    } else if (d->carrierCells < 4 * 30) {
        // A leader holds no 0 before its start bit: a "carrier" that does
        // was a run of 1s in the middle of a file's data, where a recording
        // that starts inside one found it.
        if (++d->carrierZeros > 4 * 4) {
            forget(d, d->carrierStart, d->at);
            d->demod.channel = d->channelBefore;
            d->state = stateSearching;
            d->carrierHops = 0;
            return true;
        }
    }
    // A block begins with a clear start bit after a stretch of carrier,
    // as CSAVE writes it and the machine needs it.
    // Until the level of 1200 Hz is known, a start bit is 1200 Hz far above
    // what the carrier leaves at that frequency, or, where the carrier
    // leaves much there (a square wave's harmonics folded down by a low
    // sampling rate), near the carrier's own level and well above 2400 Hz.
    double carrierLevel = d->demod.channel.amp1 * d->cell / 2;
    bool candidate = d->demod.channel.amp0Known ? c.llr < -8 && c.level > 0.3
                                  : c.m0 > c.m1 && (c.m0 * c.m0 > 30 * d->cell * d->demod.channel.noise ||
                                                    (c.m0 > 0.5 * carrierLevel && c.m0 > 2 * c.m1 &&
                                                     c.m0 * c.m0 > 8 * d->cell * d->demod.channel.noise));
    if (candidate && d->carrierCells >= 4 * 30) {
        if (!d->demod.channel.amp0Known) {
            // The first start bit tells the level of 1200 Hz: the window
            // around it that holds the most of it. A faint carrier tells of
            // the start bit as soon as it begins, a cell before it lies whole
            // in the window.
            double most = 0;
            for (int j = -4; j <= 12; j++) {
                Cell t = correlate(&d->demod, d->at + j * d->cell / 8, d->cell);
                most = std::max(most, t.m0);
            }
            channelFromStartBit(&d->demod, most, d->cell);
        }
        Measured m = asMark(&d->demod, readByte(&d->demod, d->at, d->cell, 0.5));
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
                Measured e = readByte(&d->demod, back, m.cell, 0.25);
                Cell before = weigh(&d->demod, e.start - m.cell, m.cell);
                if (e.framing <= 0 || before.llr <= 0 || (e.level < 0.5 && e.framing < recoveryTrusted))
                    break;
                earlier.push_back(e);
                at = e.start;
            }
            // CSAVE's carrier runs up to the block's first start bit: a
            // clear 0 in the byte's time before the earliest byte found is
            // the start bit of one that was missed, read where it stands, or
            // kept as a place, in doubt.
            double earliest = earlier.empty() ? m.start : earlier.back().start;
            for (int c = 12; c >= 1; c--) {
                double cellAt = earliest - c * m.cell;
                Cell z = weigh(&d->demod, cellAt, m.cell);
                if (cellAt < d->carrierStart + 30 * m.cell || !isClearZero(z.llr, z.level))
                    continue;
                Measured missed = readByte(&d->demod, cellAt, m.cell, 0.25);
                if (missed.framing <= 0)
                    missed = lostPlace(cellAt, m.cell);
                missed.doubted = true;
                earlier.push_back(missed);
                break;
            }
            d->leader = evaluate(&d->demod, earliest - byteCells * m.cell, m.cell, true);
            d->leaderHeard = d->leader.ones == (1u << byteCells) - 1 && d->leader.level > signalLevel;
            // The carrier before a block keeps its pace as a byte would; a
            // byte read back into it has no byte before it to keep pace with
            // and is not trusted.
            for (auto e = earlier.rbegin(); e != earlier.rend(); ++e) {
                settleLast(&d->demod, &d->measured);
                d->measured.push_back(*e);
                d->measured.back().regular = true;
                d->measured.back().doubted = true;
            }
            settleLast(&d->demod, &d->measured);
            m.regular = true;
            d->measured.push_back(m);
            channelLearnsByte(&d->demod, &d->stats, m);
            if (m.trust <= learningTrust && m.framing > 0)
                channelLearnsFraming(&d->demod, m);
            d->cell = m.cell;
            d->state = stateInData;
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
    settleLast(&d->demod, &d->measured);
    std::vector<Measured> &b = d->measured;
    dropDoubtfulTail(&b);
    if (b.empty()) {
        endBlock(d, d->at);
        return;
    }
    d->lostAt = b.back().start + (9 + expectedGap(d)) * d->cell;
    d->lostOnes = 0;
    d->at = b.back().start + 9 * d->cell;
    d->state = stateLostSignal;
}

bool resynchronise(RecoveryDecoder *d)
{
    double need = d->at + (byteCells + 4) * d->cell * 1.1 + 2;
    if (need > static_cast<double>(d->demod.n))
        return false;
    Cell c = weigh(&d->demod, d->at, d->cell);
    bool clearOne = isClearOne(c.llr, c.level), clearZero = isClearZero(c.llr, c.level);
    if (clearZero && d->lostOnes >= 2) {
        Measured m = asMark(&d->demod, readByte(&d->demod, d->at, d->cell, 0.25));
        if (m.trust >= recoveryTrusted && m.level > 0.5) {
            // Bytes again: those that the silence took are kept as places
            // with nothing known of them, so that what follows stays where
            // it belongs in the file.
            // As many as the time holds at the block's pace.
            double heard = d->measured.back().start, step = d->spacing * d->cell;
            long missing = std::max(0L, std::lround((m.start - heard) / step) - 1);
            for (long k = 1; k <= missing && k <= 100000; k++)
                d->measured.push_back(lostPlace(heard + static_cast<double>(k) * step, d->cell));
            m.cell = d->cell;
            m.regular = false;
            d->measured.push_back(m);
            d->state = stateInData;
            d->quiet = 0;
            return true;
        }
    }
    d->lostOnes = clearOne ? d->lostOnes + 0.25 : 0;
    // Carrier, or nothing for long: the block ended where the signal went.
    if (d->lostOnes > 30 || d->at - d->lostAt > 5 * d->demod.r) {
        endBlock(d, d->lostOnes > 30 ? d->at - 30 * d->cell : d->at);
        return true;
    }
    d->at += d->cell / 4;
    return true;
}

// A byte out of pace with the one before may keep the pace of the last
// well framed byte, those between having been read astray (late, or as
// a break): then they are read again where the pace puts them, in doubt,
// and the byte is in its place. False where no pace from a framed byte
// fits it.
bool placeAgain(RecoveryDecoder *d, Measured &m, double pace)
{
    // Over a few bytes the clock's small error and two start bits' jitter
    // add up to more than a byte's own tolerance.
    const double tolerance = 0.12 * pace;
    std::vector<Measured> &b = d->measured;
    std::size_t j = b.size();
    while (j > 0 && b.size() - j < 8 && (b[j - 1].lost || b[j - 1].framing < recoveryTrusted))
        j--;
    if (j == b.size() || j == 0)
        return false;
    const double from = b[j - 1].start;
    long places = std::lround((m.start - from) / pace);
    if (places < 1 || std::fabs(m.start - from - static_cast<double>(places) * pace) > tolerance)
        return false;
    b.resize(j);
    for (long k = 1; k < places; k++) {
        settleLast(&d->demod, &b);
        Measured again = readByte(&d->demod, from + static_cast<double>(k) * pace, d->cell, 0.25);
        again.cell = d->cell;
        again.regular = true;
        again.doubted = true;
        b.push_back(again);
    }
    m.doubted = true;
    return true;
}

// The first byte that frames well after at, within a byte's cells: one
// found off the grid where the one due framed as no byte. Gives due where
// there is none.
Measured relock(const RecoveryDecoder *d, double at, double length, const Measured &due)
{
    for (int c = 1; c < byteCells; c++) {
        double from = at + (c - 0.5) * length;
        for (double t = from; t < from + length; t += length / 4) {
            Cell z = weigh(&d->demod, t, length);
            if (!isClearZero(z.llr, z.level))
                continue;
            Measured m = readByte(&d->demod, t, length, 0.25);
            if (m.framing >= 2 * recoveryTrusted)
                return m;
            break;
        }
    }
    return due;
}

// Whether the cells from from to to are all clear 1s: stop bits.
bool onesBetween(const RecoveryDecoder *d, double from, double to, double length)
{
    for (double at = from; at + 0.5 * length < to; at += length) {
        Cell c = weigh(&d->demod, at, length);
        if (!isClearOne(c.llr, c.level))
            return false;
    }
    return true;
}

// In a block: the stop bits of the last byte, then the next byte, or the
// carrier or silence that end the block.
// Two dozen bytes and not one clear, after a leader far shorter than
// CSAVE's: what began the block was no start bit of one (a recording that
// starts inside a file's data finds a run of 1s there, and a start bit out
// of step), and reading on at that pace would read the next file's leader
// and header as bytes too.
bool noBlock(const RecoveryDecoder *d)
{
    const std::size_t some = 24;
    if (d->measured.size() < some || d->measured.size() > 2 * some || d->carrierCells > 4 * 100)
        return false;
    for (const Measured &m : d->measured)
        if (m.trust >= recoveryTrusted)
            return false;
    return true;
}

// Forgets the bytes of a block that was none, and what its carrier and
// start bit seemed to teach of the channel, and looks for carrier again from
// just after where it seemed to begin.
void searchAgain(RecoveryDecoder *d)
{
    double from = d->measured.front().start + byteCells * d->cell;
    forget(d, d->carrierStart, d->measured.back().start + byteCells * d->cell);
    d->demod.channel = d->channelBefore;
    d->measured.clear();
    startBlockState(d);
    d->state = stateSearching;
    d->carrierHops = 0;
    d->at = from;
}

bool readData(RecoveryDecoder *d)
{
    const Measured last = d->measured.back();
    double length = d->cell;
    double first = last.start + 9 * length; // the first stop bit
    int expected = expectedGap(d);
    double need = first + (expected + 40 + byteCells) * length * 1.05 + 2;
    if (need > static_cast<double>(d->demod.n))
        return false;
    // A header is ten 0xD3 and a name, and a file's data end with ten
    // zeros: past that, only a clear start bit goes on with the block, not
    // a dropout in the carrier that follows.
    const std::vector<Measured> &b = d->measured;
    bool complete = (b.size() == static_cast<std::size_t>(tapeHeaderLength) && beginsWithHeader(b)) ||
                    endRunAt(b, b.size());
    int ones = 0;
    for (int i = 0;; i++) {
        double at = first + i * length;
        Cell c = weigh(&d->demod, at, length);
        bool gone = c.level < goneLevel;
        // Bytes follow one another at a steady pace within a block, so the
        // next one is read where it is due unless carrier stands there; a
        // start bit comes earlier only when it is clear, and later only
        // after stop bits that are.
        bool clearOne = isClearOne(c.llr, c.level);
        bool clearZero = isClearZero(c.llr, c.level);
        bool early = i >= 2 && i < expected && clearZero;
        bool due = i == expected && (!clearOne || weigh(&d->demod, at - length / 2, length).llr < 0);
        bool late = i > expected && (complete ? clearZero : c.llr < -4 && c.level > 0.3);
        if (early || due || late) {
            Measured m = readByte(&d->demod, at, length, due ? 0.25 : 0.5);
            if (!due)
                m = asMark(&d->demod, m);
            // A byte due where the sound is clear but that frames as no byte
            // at all: the grid moved under it, as where samples were cut
            // out. The next byte is found where it now lies, a clear start
            // bit within a byte's cells that frames well, and the block goes
            // on from there.
            if (due && !complete && m.framing < -recoveryTrusted && m.level > 0.8 && last.trust >= 2 * recoveryTrusted) {
                m = relock(d, at, length, m);
                // Found off the grid of whole cells: sound was cut out or
                // doubled there, by other than whole cells. (A byte misread
                // in noise leaves the grid where it was.)
                double cells = (m.start - at) / length;
                m.edit = m.framing >= 2 * recoveryTrusted && std::fabs(cells - std::round(cells)) > 0.25;
            }
            // Past a header or an end run, a byte goes on with the block only
            // if its start bit or its framing is clear.
            if (complete && !clearZero && m.framing < recoveryTrusted) {
                if (due) {
                    ones++;
                    continue;
                }
            }
            // The clock follows the bytes: from start bit to start bit lie
            // 9 cells and the stop bits. That is also the best measure of the
            // cells of the byte before, which is read again with it: within
            // a byte the speed of a worn tape may differ by some percent
            // from the clock's, enough to move a bit by a cell. The count of
            // stop cells is the block's, once its first bytes told it, so
            // that a clock that has gone wrong cannot count a cell more or
            // less and stay wrong.
            // Flutter and the jitter of a start bit's place move a byte by a
            // third of a cell at most; a break moves it by whole cells too.
            const double tolerance = 0.45;
            // Where the two bytes lie, finely, by the phases of their cells:
            // a byte of one tone throughout frames loosely.
            double told = (m.start - first) / length - lagBehind(last, m);
            int whole = static_cast<int>(std::lround(told));
            bool wholeCells = std::fabs(told - whole) < tolerance && whole >= 1 && whole <= 12;
            m.stops = wholeCells ? whole : -1;
            double apart = m.start - last.start;
            // A real machine keeps the line at mark until its next byte is
            // ready: a byte comes after the block's least count of stop
            // cells or after a cell or two more, each of them a clear 1.
            // Fewer than the least are no machine's; far more, a byte of
            // 1s may have been cut out between.
            bool waited = wholeCells && whole > d->gap && whole <= d->gap + 2 &&
                          onesBetween(d, first + d->gap * length, m.start, length);
            if (!d->gapKnown) {
                // The least count of the block's first clear bytes: a real
                // machine waits a cell more now and then, never less.
                m.regular = wholeCells;
                if (wholeCells && m.trust > learningTrust && last.trust > learningTrust) {
                    d->toldGap = d->toldGap > 0 ? std::min(d->toldGap, whole) : whole;
                    if (++d->toldCount >= 6) {
                        d->gap = d->toldGap;
                        d->gapKnown = true;
                        for (Measured &before : d->measured)
                            before.regular = before.regular && (before.stops <= 0 || before.stops >= d->gap);
                    }
                }
            }
            // Until the count is known, each byte's own tells the clock; and
            // a byte that waited tells its own.
            int count = (d->gapKnown && !waited) || !wholeCells ? d->gap : whole;
            double pace = (9 + count) * length;
            // The byte before may itself lie a little aside (a square wave
            // at a low rate moves some bytes' framing by a quarter of a
            // cell): the one before it tells the pace as well.
            std::size_t n = d->measured.size();
            const Measured *twoBack = n >= 2 && d->measured[n - 2].regular && !d->measured[n - 2].lost && last.regular
                                          ? &d->measured[n - 2]
                                          : nullptr;
            double before = twoBack != nullptr ? (9 + (last.stops > 0 ? last.stops : d->gap)) * length : 0;
            if (d->gapKnown)
                m.regular = std::fabs(apart - pace) < tolerance * length ||
                            (twoBack != nullptr && std::fabs(m.start - twoBack->start - before - pace) < tolerance * length);
            double measured = apart / (9 + count);
            bool replaced = !m.regular && d->gapKnown && placeAgain(d, m, pace);
            if (replaced) {
                m.regular = true;
                measured = d->cell;
            } else if (!m.regular && apart > pace && wholeCells && onesBetween(d, last.start + pace, m.start, length)) {
                // Far more stop cells than the block's: a long wait, or a
                // byte that is mostly 1s cut out between with a part of its
                // neighbours' stop cells; the bytes on both sides are in
                // doubt.
                m.regular = true;
                m.doubted = true;
                measured = d->cell;
                for (std::size_t k = d->measured.size(), n = 0; k-- > 0 && n < 2; n++)
                    d->measured[k].doubted = true;
            } else if (!m.regular && complete) {
                // Past a header or an end run nothing is missing: what came
                // out of place is the noise after the block.
                endBlock(d, first + expected * length);
                return true;
            } else if (!m.regular) {
                // Samples are missing, or the reading lost its place: the
                // byte before is in doubt, and the places of those that the
                // break took are kept. (A break shorter than a byte is the
                // likelier: the count is taken so.) Whether it was an edit,
                // the grid of the cells tells.
                measured = d->cell;
                d->measured.back().doubted = true;
                // The places of the bytes the break took, as many as its
                // time holds at the block's pace.
                long missing = std::max(0L, std::lround(apart / (d->spacing * length)) - 1);
                settleLast(&d->demod, &d->measured);
                for (long k = 1; k <= missing && k < 1000; k++) {
                    d->measured.push_back(lostPlace(last.start + static_cast<double>(k) * apart / static_cast<double>(missing + 1), d->cell));
                }
            }
            // Where the pace holds, the byte must read the same where the
            // clock says it lies, as told by the last byte and by the one
            // before it: a click or a flaw that drew the framing aside reads
            // otherwise there.
            double predicted = last.start + (9 + count) * length;
            m.slip = m.regular && !replaced ? (m.start - predicted) / length : 0;
            if (m.regular && !replaced && std::fabs(m.start - predicted) > 0.05 * length &&
                evaluate(&d->demod, predicted, length).value != m.value) {
                double steadier = twoBack != nullptr ? twoBack->start + before + pace : 0;
                m.doubted = m.doubted || twoBack == nullptr || (std::fabs(m.start - steadier) > 0.05 * length &&
                                                   evaluate(&d->demod, steadier, length).value != m.value);
            }
            if (m.regular && !replaced && wholeCells && m.trust > learningTrust)
                d->spacing += (9 + whole - d->spacing) * 0.02;
            if (m.regular && !replaced && m.trust > 2 && m.level > 0.5 && last.level > 0.5 &&
                std::fabs(measured / d->cell - 1) < 0.06) {
                d->cell += (measured - d->cell) * 0.3;
                // Kept only where it reads the byte more surely: a byte whose
                // start was found a little aside tells a length that is off.
                // Weighed as a whole only where it is kept.
                Measured again = evaluate(&d->demod, last.start, measured, false);
                if (again.clearness >= d->measured.back().clearness) {
                    again = evaluate(&d->demod, last.start, measured, true);
                    again.cell = d->measured.back().cell;
                    again.regular = d->measured.back().regular;
                    again.stops = d->measured.back().stops;
                    again.doubted = d->measured.back().doubted;
                    again.edit = d->measured.back().edit;
                    d->measured.back() = again;
                }
            }
            m.cell = measured;
            settleLast(&d->demod, &d->measured);
            d->measured.push_back(m);
            if (m.trust > learningTrust)
                channelLearnsByte(&d->demod, &d->stats, m);
            else if (m.framing > 0)
                channelLearnsFraming(&d->demod, m);
            d->quiet = m.level < goneLevel ? d->quiet + m.start - last.start : 0;
            if (d->quiet > 0.06 * d->demod.r)
                loseSignal(d);
            else if (noBlock(d))
                searchAgain(d);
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

void follow(RecoveryDecoder *d)
{
    for (;;) {
        // The ring keeps the last samples only; fall no further behind.
        if (d->at < static_cast<double>(d->demod.n - ringSize + 64))
            d->at = static_cast<double>(d->demod.n - ringSize + 64);
        // A block's bytes are read with the bank of its leader; looking for
        // carrier needs every bank.
        demodMixBankOnly(&d->demod, d->state == stateInData || d->state == stateLostSignal,
                         static_cast<long>(d->at) - 64);
        bool moved = d->state == stateSearching   ? searchCarrier(d)
                     : d->state == stateOnCarrier ? awaitStartBit(d)
                     : d->state == stateInData    ? readData(d)
                                             : resynchronise(d);
        if (!moved)
            return;
    }
}

} // namespace

RecoveryDecoder *recoveryStart(long rate, int channel)
{
    RecoveryDecoder *d = new RecoveryDecoder{};
    d->rate = rate;
    d->channel = channel;
    d->factor = static_cast<int>(std::max(1L, rate / 11025));
    demodStart(&d->demod, static_cast<double>(rate) / d->factor);
    d->lowPass = butterworth(std::min(3800.0, 0.45 * static_cast<double>(rate)), static_cast<double>(rate), false);
    d->highPass1 = butterworth(450, d->demod.r, true);
    d->highPass2 = butterworth(450, d->demod.r, true);
    // The phase the filters add at 1200 Hz: the low-pass, the mean of each
    // group of samples, and the two high-pass sections.
    double win = 2 * rescuePi * 1200 / static_cast<double>(rate);
    channelStart(&d->demod.channel, phaseAt(d->lowPass, win) + win * (d->factor - 1) / 2 +
                                        2 * phaseAt(d->highPass1, win * d->factor));
    d->state = stateSearching;
    d->firstTone = -1;
    d->cell = d->demod.r / 1200;
    d->speed = 1;
    startBlockState(d);
    return d;
}

void recoveryFeed(RecoveryDecoder *d, const float *samples, std::size_t count)
{
    // The decoder follows every 256 filtered samples; up to then they go to
    // the correlators together.
    double filtered[256], peaks[256];
    std::size_t held = 0;
    // The filters' state in locals: the sections run on every sample, and
    // their state kept in the decoder would be stored and loaded each time.
    Biquad low = d->lowPass, high1 = d->highPass1, high2 = d->highPass2;
    double sum = d->sum, rawPeak = d->rawPeak;
    int summed = d->summed;
    const int factor = d->factor;
    for (std::size_t i = 0; i < count; i++) {
        sum += low.step(samples[i]);
        // A click is told by the samples as they were: filtered, its edge
        // spreads and falls under the signal's peak.
        rawPeak = std::max(rawPeak, static_cast<double>(std::fabs(samples[i])));
        if (++summed == factor) {
            filtered[held] = high2.step(high1.step(sum / factor));
            peaks[held++] = rawPeak;
            sum = 0;
            summed = 0;
            rawPeak = 0;
            if (((d->demod.n + static_cast<long>(held)) & 255) == 0) {
                demodPush(&d->demod, filtered, peaks, held);
                held = 0;
                follow(d);
            }
        }
    }
    d->lowPass = low;
    d->highPass1 = high1;
    d->highPass2 = high2;
    d->sum = sum;
    d->rawPeak = rawPeak;
    d->summed = summed;
    demodPush(&d->demod, filtered, peaks, held);
}

std::vector<HeardBlock> recoveryFinish(RecoveryDecoder *d, BeforeHeader *before, bool alone)
{
    // A last stretch of silence lets the state machine finish its block.
    std::vector<float> quiet(static_cast<std::size_t>(d->rate / 4), 0.0f);
    recoveryFeed(d, quiet.data(), quiet.size());
    follow(d);
    if (d->state == stateInData || d->state == stateLostSignal)
        endBlock(d, static_cast<double>(d->demod.n));
    std::vector<HeardBlock> blocks = d->blocks;
    BeforeHeader forgotten = d->forgotten;
    double firstTone = d->firstTone < 0 ? 0 : seconds(d, d->firstTone);
    delete d;
    calibrateRecording(&blocks);
    if (alone)
        distrustEditedRecording(&blocks);
    std::vector<HeardBlock> dropped = dropHeaderless(&blocks);
    if (before != nullptr) {
        // Only what lies before the first header counts (all of it where
        // there is none); where it began is where a tone was first heard,
        // and its bytes are counted by its length, as not all of it was
        // read as bytes.
        *before = BeforeHeader{};
        if (forgotten.from >= 0 && (blocks.empty() || forgotten.from < blocks.front().carrierAt))
            *before = forgotten;
        for (const HeardBlock &b : dropped) {
            before->from = before->from < 0 ? b.start : std::min(before->from, b.start);
            before->to = std::max(before->to, b.end);
            for (const HeardByte &byte : b.bytes)
                before->clear += byte.trust >= recoveryTrusted;
        }
        if (before->from >= 0) {
            before->from = std::min(before->from, firstTone);
            double speed = !blocks.empty()    ? blocks.front().speed
                           : !dropped.empty() ? dropped.front().speed
                           : before->runs > 0 ? before->speed
                                              : 1;
            before->bytes = std::lround((before->to - before->from) * 1200 * speed / byteCells);
        }
    }
    doubtByStructure(&blocks);
    doubtLoneBytes(&blocks);
    return blocks;
}
