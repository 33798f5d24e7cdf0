// What a block's bytes, read one after another, tell of each: a byte is
// only as sure as the chain of bytes around it keeps the block's pace and
// framing, and a stretch read astray keeps the places of the bytes it
// stood for.
#ifndef P6TAPE_RESCUE_CHAIN_H
#define P6TAPE_RESCUE_CHAIN_H

#include "rescue/frame.h"

#include <vector>

// The place of a byte of which nothing was heard.
Measured lostPlace(double start, double cell);

// Puts in doubt the bytes within two of a break in the pace or the
// framing.
void doubtBrokenChains(std::vector<Measured> *bytes);

// Replaces bytes whose framing clearly failed by as many lost places as
// their time holds, where that is not how many were read; spacing is the
// block's cells from one start bit to the next, on average.
void keepPlaces(std::vector<Measured> *bytes, double spacing);

// Raises the margin a byte's evidence must clear with the share of its
// neighbours in doubt.
void weighByNeighbours(std::vector<Measured> *bytes);

#endif
