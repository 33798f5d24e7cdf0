// How far a recording's margins can be believed. A cell's margin is
// reckoned against the noise the decoder learned; a codec, or damage the
// model does not know, makes cells confidently wrong far more often than
// that noise allows. The framing cells of every byte are known (the stop
// bits 1, the start bit 0), so how often they read wrong, and how
// clearly, measures that: the margins around them are scaled to what the
// known cells bear out.
#ifndef P6TAPE_RESCUE_CALIBRATION_H
#define P6TAPE_RESCUE_CALIBRATION_H

#include "signal/hearing.h"

#include <cstddef>
#include <vector>

struct Measured;

// Bytes are weighed in stretches of this many, each with the stretches on
// either side: a second or so of tape, long enough to hold a few hundred
// known cells, short enough to follow damage that comes and goes.
const std::size_t calibrationStretch = 64;

// Scales each byte's evidence by its stretch's calibration, at most 1, and
// returns each stretch's.
std::vector<float> calibrateEvidence(std::vector<Measured> *bytes);

// A codec or a channel that troubles a whole recording troubles most of
// its stretches: where they mostly bore out less than their noise allows,
// that holds for the stretches whose few known cells happened to read
// right as well. Lowers the trust of every byte to the recording's typical
// calibration, where its own stretch's was higher.
void calibrateRecording(std::vector<HeardBlock> *blocks);

#endif
