// How far a recording's margins can be believed. A cell's margin is
// reckoned against the noise the decoder learned; a codec, or damage the
// model does not know, makes cells confidently wrong far more often than
// that noise allows. The framing cells of every byte are known (the stop
// bits 1, the start bit 0), so how often they read wrong, and how
// clearly, measures that: the margins around them are scaled to what the
// known cells bear out.
#ifndef P6TAPE_RESCUE_CALIBRATION_H
#define P6TAPE_RESCUE_CALIBRATION_H

#include <vector>

struct Measured;

// Scales each byte's evidence by its stretch's calibration, at most 1,
// and returns the least of them.
double calibrateEvidence(std::vector<Measured> *bytes);

#endif
