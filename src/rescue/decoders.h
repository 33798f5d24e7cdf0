// Every decoder of the family in one table, as multimon-ng keeps its
// demodulators: the machine's own, the rescue, and the survey of a
// recording that gave nothing. A program asks listen for those it needs.
#ifndef P6TAPE_RESCUE_DECODERS_H
#define P6TAPE_RESCUE_DECODERS_H

#include "signal/hearing.h"

#include <cstddef>

extern const TapeDecoder *const tapeDecoders[];
extern const std::size_t tapeDecoderCount;

// The decoder of that name, or nullptr.
const TapeDecoder *findDecoder(const char *name);

#endif
