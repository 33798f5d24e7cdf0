// Ending a block: what of the bytes read is a block, and how sure each of
// its bytes is, by its chain, its neighbours and the edits heard in it.
#include "rescue/decoder_state.h"

#include "model/tape.h"
#include "rescue/calibration.h"
#include "rescue/chain.h"
#include "rescue/edits.h"
#include "rescue/seams.h"
#include "rescue/structure.h"

#include <algorithm>
#include <vector>

void endBlock(RecoveryDecoder *d, double at)
{
    // Bytes read where the block had ended are no bytes: its end is the
    // last one that is clear, or loud enough to be signal; and nothing but
    // doubt after a header or a file's end run is the carrier after it.
    settleLast(&d->demod, &d->measured);
    std::vector<Measured> &b = d->measured;
    dropDoubtfulTail(&b);
    // A block is a header or a file's data: one byte alone is a start bit
    // that the end of a carrier only seemed to give.
    // A few bytes, none of them clear, are what noise in the gap between
    // blocks made of a start bit.
    // Nor are many, none of them clear and most of them faint: what the
    // noise of a silence made of a start bit.
    bool anyClear = false;
    std::size_t clear = 0;
    std::vector<double> levels;
    for (const Measured &m : b) {
        anyClear = anyClear || m.trust >= recoveryTrusted;
        clear += m.trust >= recoveryTrusted;
        levels.push_back(m.level);
    }
    // A leader whose block came mostly clear is the level the next session
    // is told by; noise that made a few bytes of a start bit is not.
    if (clear >= 8 && 2 * clear >= b.size() && d->leaderLevel > 0) {
        channelConfirmsLeader(&d->demod.channel, d->leaderLevel);
        d->silenceSince = false;
    }
    d->leaderLevel = 0;
    std::sort(levels.begin(), levels.end());
    bool faint = !levels.empty() && levels[levels.size() / 2] < 0.5;
    // But a block after a leader as long as a header's, loud enough to be
    // signal, is a header heard badly: its places are kept, in doubt, so
    // that the file it begins is not taken for part of the one before.
    bool headerDue = (d->carrierCells / 4) * d->cell >= 1.0 * d->demod.r && b.size() >= 8 &&
                     b.size() <= static_cast<std::size_t>(tapeHeaderLength) + 4;
    if (b.size() < 2 || (!anyClear && ((b.size() < static_cast<std::size_t>(tapeHeaderLength) && !headerDue) || faint)))
        b.clear();
    std::size_t whole = beginsWithHeader(b) ? tapeHeaderLength : 0;
    for (std::size_t k = 1; k <= b.size(); k++)
        if (endRunAt(b, k))
            whole = k;
    bool doubtful = whole > 0;
    for (std::size_t k = whole; doubtful && k < b.size(); k++)
        doubtful = b[k].trust < recoveryTrusted;
    if (doubtful)
        b.resize(whole);
    keepPlaces(&b, d->spacing);
    std::vector<float> calibrations = calibrateEvidence(&b);
    // The carrier after a block is all 1s: a last byte whose high bits are
    // 1 may be a byte cut short, by lost samples, and the carrier after it.
    if (!b.empty() && (b.back().value & 0x80) != 0)
        b.back().doubted = true;
    doubtBrokenChains(&b);
    weighByNeighbours(&b);
    BlockEdits edits = weighEdits(&b, findSeams(b, d->leaderHeard ? &d->leader : nullptr));
    if (!d->measured.empty()) {
        HeardBlock &block = d->block;
        block.calibrations = calibrations;
        block.calibration = calibrations.empty() ? 1 : *std::min_element(calibrations.begin(), calibrations.end());
        block.edits = edits.count;
        block.clearEdits = edits.clear;
        block.dips = edits.dips;
        block.clearMarks = static_cast<int>(edits.clearMarks.size());
        block.editedThroughout = edits.throughout;
        block.firstEdit = seconds(d, edits.first);
        for (double at : edits.at)
            block.editsAt.push_back(seconds(d, at));
        for (double at : edits.marks)
            block.marks.push_back(seconds(d, at));
        for (double at : edits.fades)
            block.fades.push_back(seconds(d, at));
        block.channel = d->channel;
        block.speed = d->speed;
        block.carrierAt = seconds(d, d->carrierStart);
        block.start = seconds(d, d->measured.front().start);
        const Measured &last = d->measured.back();
        block.end = seconds(d, last.start + (9 + expectedGap(d)) * last.cell);
        block.carrierMs = (block.start - block.carrierAt) * 1000;
        block.silenceMs = std::max(0.0, (block.carrierAt - d->lastEnd) * 1000);
        for (const Measured &m : d->measured) {
            HeardByte byte{m.value, static_cast<float>(reportedTrust(m)),
                               static_cast<float>(seconds(d, m.start)), {}, static_cast<float>(m.framing), m.lost};
            std::copy(m.bits, m.bits + 8, byte.bits);
            block.bytes.push_back(byte);
        }
        measureBlock(&block, d->measured, d->demod.r, d->cell, d->stats);
        d->blocks.push_back(block);
        d->lastEnd = block.end;
    }
    startBlockState(d);
    d->state = stateSearching;
    d->carrierHops = 0;
    d->at = at;
}
