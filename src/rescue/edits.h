// Where a recording was edited: a pitch-keeping change of tempo, a splice,
// samples the capture lost. Between the bytes of a block CSAVE leaves
// exactly its stop cells, so a byte found off that grid marks an edit.
// Bytes may have been cut out or doubled there, so that no byte after it is
// sure of its place: trust does not reach across an edit, and a block
// edited again and again is edited throughout, and trusts nothing. A tempo
// change splices the sound at a steady beat, most often where the grid
// holds: it is told by the splices heard in clear stretches (two sounds
// faded into one another) falling on that beat.
#ifndef P6TAPE_RESCUE_EDITS_H
#define P6TAPE_RESCUE_EDITS_H

#include "rescue/frame.h"
#include "signal/hearing.h"

#include <vector>

struct BlockEdits {
    int count;       // edits apart from one another
    int clear;       // of them, those in stretches heard clearly all around
    double first;    // where the first lies, in samples
    bool throughout; // edited more than once where the sound is clear:
                     // nothing in it is trusted
    std::vector<double> marks; // edits and splices heard, in samples
    std::vector<double> fades; // of them, the splices heard in pristine stretches
};

// Puts in doubt every byte of a block from the first edit the state
// machine marked where the pace broke, all of them where the block is
// edited throughout, and lists the edits and the splices heard.
BlockEdits weighEdits(std::vector<Measured> *bytes);

// The beat, in seconds, on which a recording's splices fall, or 0 where
// they fall on none: a tempo change's.
double spliceBeat(const std::vector<HeardBlock> &blocks);

// Trusts nothing of a recording that was edited as a whole: one with a
// block edited throughout, two edits where the sound is clear, or whose
// splices fall on a beat. Marks each
// block so, and its tempo change where there is one.
void distrustEditedRecording(std::vector<HeardBlock> *blocks);

#endif
