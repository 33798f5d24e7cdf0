// Where a recording was cut and joined, or had sound doubled: CSAVE starts
// every cell with the low half of its first cycle, on one grid of whole
// cells, so the phase of each cell's tone tells to a small part of a cell
// where the cell truly begins. Along a block those beginnings follow a
// smooth clock (wow and flutter bend it slowly, far too slowly to matter
// over a few cells); where samples were cut out or doubled by anything but
// whole cells, it steps. A real machine's bytes stray a little from the
// grid where the line waited for them, so a step where a byte begins must
// stand out from how far its bytes stray.
#ifndef P6TAPE_RESCUE_SEAMS_H
#define P6TAPE_RESCUE_SEAMS_H

#include "rescue/frame.h"

#include <cstddef>
#include <vector>

struct Seam {
    std::size_t byte; // the byte whose cells it lies in
    double at;        // where, in samples
    double step;      // how far the grid stepped, in cells
    bool plain;       // far past what the recording's own noise makes
};

// The seams among a block's bytes, each where the grid steps most; leader,
// where given, is the last cells of the carrier before its bytes, heard as
// a byte of 1s whose start bit would have lain a byte before the first.
std::vector<Seam> findSeams(const std::vector<Measured> &bytes, const Measured *leader);

#endif
