// P6T tapes, version 2: the raw tape bytes, then a footer that tells an
// emulator how to start the machine (BASIC mode, pages, keys to type) and
// where each block of the tape lies, then the footer's offset as a 4-byte
// value. All numbers are little-endian.
#ifndef P6TAPE_FORMATS_P6T_H
#define P6TAPE_FORMATS_P6T_H

#include "model/tape.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

const int p6tBlockRecord = 33;
const std::size_t p6tMaxKeys = 63;

struct P6tBlock {
    int id;
    char name[17]; // NUL-terminated
    unsigned baud;
    unsigned silenceMs;
    unsigned carrierMs;
    uint32_t offset;
    uint32_t size;
};

struct P6tFooter {
    bool valid;      // the footer could be read; else why says what is wrong
    uint32_t offset; // of the footer: the tape is the bytes before it
    int version;
    int count;       // block count as the footer gives it
    int autoStart;
    int mode;
    int pages;
    std::string keys;
    std::vector<P6tBlock> blocks;
    std::vector<std::string> broken; // format rules the footer breaks
};

// Whether bytes end with a P6T footer: the last four bytes point at "P6"
// inside the file. When they do, *footer is filled; footer->valid is false
// (and why says why) when the footer cannot be read.
bool findP6t(const unsigned char *bytes, std::size_t size, P6tFooter *footer, std::string *why);

// The footer for a tape that starts by itself: two blocks for each file
// the tape model finds, the keys to type, the BASIC mode and the pages.
P6tFooter p6tFor(const unsigned char *tape, std::size_t size, int mode, int pages,
                 const std::string &keys);

// The tape bytes with the footer behind them.
std::vector<unsigned char> p6tBytes(const unsigned char *tape, std::size_t size,
                                    const P6tFooter &footer);

// The keys typed by default: CLOAD, Return (and wait for the motor), RUN,
// Return.
extern const char p6tDefaultKeys[];

// The stretches of tape that a P6T's blocks describe.
std::vector<TapeStretch> p6tStretches(const P6tFooter &footer);

// The problems of a footer against the tape before it: its broken rules,
// a mode that is not the loader line's, pages that do not fit.
std::vector<Problem> p6tProblems(const P6tFooter &footer, const TapeCheck &tape);

// What a block holds, as the tape model splits the tape into files: "file
// 2 header", "file 2 data", or "block 5" for neither.
std::string p6tBlockLabel(const P6tBlock &block, const std::vector<TapeFile> &files);

#endif
