// How the recovery decoder learns its channel model: from silence, from
// the carrier, from the first start bit and from every byte read clearly.
// The only place that writes the model.
#ifndef P6TAPE_RESCUE_LEARNING_H
#define P6TAPE_RESCUE_LEARNING_H

#include "rescue/channel.h"

struct Demod;
struct Measured;
struct BlockStats;

// Before anything is heard.
void channelStart(ChannelModel *c, double filterPhase);

// A stretch with no tone in it: the recording's own noise.
void channelHearsSilence(ChannelModel *c, double perSample);

// The carrier found over the window from..to of width samples, in four
// parts, with cells of cell samples: the level of 2400 Hz, and the noise
// the carrier leaves at 1200 Hz. Until a start bit tells it, 1200 Hz is
// taken as loud as 2400 Hz.
void channelFromCarrier(Demod *d, double from, double width, double cell);

// The leader before a block, at its level so far: after silence it may be
// another session's, at another level than the last whose block was heard
// clearly.
void channelFromLeader(ChannelModel *c, bool afterSilence);

// A block heard clearly after a leader at level: the level the next
// session is told by.
void channelConfirmsLeader(ChannelModel *c, double level);

// One more cell of carrier while a block is awaited: the level of 2400 Hz
// follows it, and what it leaves at 1200 Hz is noise unless a start bit
// begins.
void channelFollowsCarrier(Demod *d, double m0, double m1, double cell);

// The first start bit: the loudest 1200 Hz found around it, in a cell.
void channelFromStartBit(Demod *d, double loudest, double cell);

// Learns from a byte not clear enough to learn from as a whole, but whose
// framing reads as framing: its start and stop cells are known, so what
// they hold of the tone not sent is what this channel leaks between the
// tones (a gain control that pumps with the tones, a codec), which the
// model must expect before any byte can be clear.
void channelLearnsFraming(Demod *d, const Measured &m);

// Learns from a byte read clearly: where its 1200 Hz cycles start, how far
// they lag the 2400 Hz ones, the levels, the noise and the misfits of its
// cells; and adds to the block's polarity and signal-to-noise.
void channelLearnsByte(Demod *d, BlockStats *stats, const Measured &m);

#endif
