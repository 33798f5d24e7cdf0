// One byte as the recovery decoder reads it: its start bit placed where
// the framing of the whole byte (the cell before it and the stop bits 1,
// the start bit 0) is likeliest, its bits read, and how far it can be
// trusted: no further than its least clear cell, nor than any other
// reading of it a little earlier, later, faster or slower comes near.
#ifndef P6TAPE_RESCUE_FRAME_H
#define P6TAPE_RESCUE_FRAME_H

#include "rescue/demod.h"

#include <cstddef>
#include <vector>

struct Measured {
    double start; // samples
    double cell;  // samples a cell
    double trust;
    double clearness; // the trust of its cells alone, before other readings
                      // of it are weighed
    unsigned char value;
    double level;
    double quietest; // the level of its quietest cell
    float bits[8];
    double framing;
    bool lost;    // a byte's place in a silence: nothing was heard of it
    bool settled; // its doubts were weighed, as they are once it is followed
    bool regular; // it follows the byte before at the block's pace
    int stops;    // the stop cells before it: 0 where none were counted, -1
                  // where they were no whole count
    double misfit;   // the most energy that no tone explains in a cell,
                     // against what the recording's clear cells hold
    double surprise; // of its worst cell
    double leak;     // the most of the tone not sent in a cell, against the one sent
    bool clicked;    // a click stands in it
    double evidence; // the trust that the byte's sound supports
    bool doubted;    // the pace or the shape of the tape has put it in doubt
    bool edit;       // the recording was edited here: bytes may be gone or doubled
    double slip;     // cells: how far from where the pace put it the byte was found
    // The framing cells' log-likelihood ratios, each signed so that above 0
    // reads as the framing is: known cells, by which the trust is calibrated.
    float known[4];
    // Each cell's tone as heard once the byte's place is final: the phase of
    // the tone it reads as, against where its window began (a unit phasor),
    // and how far that tone stands above the noise (its power against the
    // noise's, in the cell). Where the recording was cut and joined, the
    // phases step.
    float phaseRe[byteCells], phaseIm[byteCells];
    float clarity[byteCells];
    unsigned short ones; // the cells that read as 2400 Hz, a bit each
    bool phased;         // they were taken
    double phasedStart, phasedCell; // where the windows they were taken in lay
};

// The header's mark where a byte found off the pace reads as 0x7A: with
// two stop bits a run of 0xD3 frames as well three cells later.
Measured asMark(const Demod *d, const Measured &m);

// How much further its windows lay behind its cells in byte b than in byte
// a, in cells, from the phase of each tone in the cells of both from their
// start bits on: on one grid every cell of a tone begins at the same phase,
// so this tells two bytes' places apart far more finely than their
// framing, 1200 Hz to within half a cell either way and 2400 Hz which
// quarter. 0 where either was not phased.
double lagBehind(const Measured &a, const Measured &b);

// What is said of a byte: the trust its sound supports, unless it is in
// doubt.
double reportedTrust(const Measured &m);

// How likely a byte's framing is: the cell before it and the stop bits
// are 1, the start bit 0, and each data bit the likelier reading.
double framing(const Cell cells[byteCells]);

// The byte its data cells spell.
unsigned char valueOf(const Cell cells[byteCells]);

// The best reading of a byte near start: its start bit found within reach
// cells, at the clock's cell length.
Measured readByte(const Demod *d, double start, double length, double reach);

// Reads the byte whose start bit begins at start, and how far its cells
// can be trusted; settling it also weighs the other readings of it nearby,
// which costs twenty times as much and is done once, with its final place.
Measured evaluate(const Demod *d, double start, double length, bool settle = false,
                  const Cell *weighed = nullptr);

// Weighs the doubts of the last byte read, now that its place is final.
void settleLast(const Demod *d, std::vector<Measured> *bytes);

// Drops the bytes at the end that are neither clear nor loud enough to be
// signal: what was read where the signal had gone.
void dropDoubtfulTail(std::vector<Measured> *bytes);

// What a block's clear bytes tell of the recording: the phase of its
// 1200 Hz cycles, and the signal against the noise in a cell.
struct BlockStats {
    double polaritySum;
    int polarityCount;
    double snrSignal, snrNoise;
};

// A byte at full level whose known cells read as clearly the other way as
// the block's known cells (typically typicalKnown) read their own: its
// framing lies off the grid the bytes around it keep.
bool offTheGrid(const Measured &m, double typicalKnown);

// The median margin of the known cells of a block's bytes.
double typicalKnown(const std::vector<Measured> &bytes);

// Whether a block's bytes begin with a whole file header.
bool beginsWithHeader(const std::vector<Measured> &bytes);

// Whether the bytes before end are the end run of a file, every zero of it
// trusted.
bool endRunAt(const std::vector<Measured> &bytes, std::size_t end);

#endif
