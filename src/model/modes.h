// The BASIC modes the family writes tapes for and runs, and the answers to
// "How Many Pages?" each takes: one table, asked by every program, so that
// no two of them can disagree on what a mode holds.
#ifndef P6TAPE_MODEL_MODES_H
#define P6TAPE_MODEL_MODES_H

#include <string>

// The mode a tape is made for and started in where nothing tells another.
const int defaultMode = 2;

// The most answers to "How Many Pages?" any mode takes.
const int mostPages = 4;

struct BasicMode {
    int mode;            // 1, 2 or 5
    const char *machine; // which machine and memory it needs
    long base;           // the text area's base: a BASIC program's link words count from it
    long codeStart;      // where code built for the mode begins, past p6tape's loader line
    int pages;           // the answers it takes: 1 to this
    long textStart[mostPages]; // where BASIC's text begins, for each answer
    long textEnd[mostPages];   // the last address of BASIC's text area, for each answer
};

// The mode's row; nullptr for a mode the family does not run.
const BasicMode *basicMode(int mode);

// The mode whose text area has that base, or 0.
int modeOfBase(long base);

// Whether a mode and an answer to "How Many Pages?" go together; why not,
// in words, where they do not ("mode 1 has only 1 or 2 pages, not 3").
bool pagesFit(int mode, int pages);
std::string pagesFault(int mode, int pages);

#endif
