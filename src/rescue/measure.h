// What the recovery decoder measures of a recording, block by block: the
// speed of the tape, its wow and flutter, the signal against the noise and
// the polarity; and the same over any stretch of the recovered tape.
#ifndef P6TAPE_RESCUE_MEASURE_H
#define P6TAPE_RESCUE_MEASURE_H

#include "rescue/frame.h"
#include "rescue/recover.h"

#include <vector>

// Fills in a block's speed, wow, flutter, signal-to-noise and polarity
// from its bytes, read at r samples a second with cells of cell samples.
void measureBlock(HeardBlock *block, const std::vector<Measured> &bytes, double r, double cell,
                  const BlockStats &stats);

#endif
