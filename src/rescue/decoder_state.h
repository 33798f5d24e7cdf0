// The recovery decoder's state, shared by the parts of its state machine
// (decoder.cpp reads the signal, block.cpp ends a block and judges it).
#ifndef P6TAPE_RESCUE_DECODER_STATE_H
#define P6TAPE_RESCUE_DECODER_STATE_H

#include "rescue/filter.h"
#include "rescue/frame.h"
#include "rescue/learning.h"
#include "rescue/measure.h"
#include "rescue/recover.h"

#include <vector>

enum DecoderState { stateSearching, stateOnCarrier, stateInData, stateLostSignal };

struct RecoveryDecoder {
    long rate;
    int channel;
    int factor;      // input samples to one decimated sample
    Biquad lowPass, highPass1, highPass2;
    double sum;
    int summed;
    double rawPeak; // the loudest input sample of those summed
    Demod demod;     // at the decimated rate

    DecoderState state;
    double at;        // where the state machine stands, in decimated samples
    double cell;      // samples a cell
    double slope;     // how much longer each byte's cells are than the last's
    double speed;
    // The carrier search.
    int carrierHops;
    double carrierStart;
    double frequencySum;
    int frequencyCount;
    Phasor previous;
    int previousBank;
    // The carrier followed until the block begins, so that its first byte
    // is read at the tape's speed of that moment: the 2400 Hz correlation
    // of the last four quarter-cell steps, and where they were taken.
    Phasor toneHistory[4];
    double toneAt[4];
    int toneSteps;
    double frequency; // of the carrier, in Hz
    // The block under way.
    HeardBlock block;
    std::vector<Measured> measured;
    // The carrier's last cells before the block, heard as a byte of 1s: the
    // block's first byte lies on their grid.
    Measured leader;
    bool leaderHeard;
    BlockStats stats;
    // The least count of stop cells between two bytes: CSAVE writes at least
    // as many after every byte of a block (a real machine one more now and
    // then, while its next byte is not ready), so the count is taken from
    // its first bytes and kept.
    int gap;
    bool gapKnown;
    int toldGap;           // the least count the first bytes came after
    int toldCount;         // and how many told it
    double spacing;        // cells from one start bit to the next, on average
                           // (a real machine waits a cell more now and then)
    double lastEnd;        // end of the last block, seconds
    bool silenceSince;     // a stretch with no tone has been heard since the
                           // last block heard clearly
    bool leaderAfterSilence; // the carrier being followed came after one
    ChannelModel channelBefore; // the model as it was before that carrier
    BeforeHeader forgotten; // of signal read as bytes and then found to be none
    double firstTone;       // where a tone was first heard, -1 before
    int carrierZeros;      // steps of it that read 0 before it was long enough
    double leaderLevel;    // of 2400 Hz, followed over the leader of this block
    double quiet;          // samples with no signal, in a block
    // Where the signal went in the middle of a block: the end of the last
    // byte heard, and how many cells of clear 1s have come since.
    double lostAt;
    double lostOnes;
    int carrierCells;      // of the carrier before the block
    std::vector<HeardBlock> blocks;
};


// Starts the state of a new block.
void startBlockState(RecoveryDecoder *d);

// A time in samples of the decoder, in seconds of the recording.
double seconds(const RecoveryDecoder *d, double t);

// The stop cells between two bytes of the block.
int expectedGap(const RecoveryDecoder *d);

// Ends the block at at: keeps its bytes if they are a block, judges them,
// and goes back to stateSearching for carrier.
void endBlock(RecoveryDecoder *d, double at);

#endif
