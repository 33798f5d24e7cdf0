// What a run asks of the machine, as plain values (the tape's start, the
// keys, what to watch for), and the plan that the machine follows: every
// check of what the machine can do is made here, once.
#ifndef P6TAPE_MACHINE_PLAN_H
#define P6TAPE_MACHINE_PLAN_H

#include "machine/mame.h"

#include <cstddef>
#include <string>
#include <vector>

struct RunRequest {
    int mode;                      // 1, 2 or 5
    int pages;                     // the answer to "How Many Pages?"
    std::string system;            // pc6001 or pc6001mk2; empty for the mode's own
    std::string keys;              // typed from the start: "\n" is Return and a wait
    std::string run;               // typed in place of the last command (RUN); empty for none
    std::string after;             // typed once the program runs
    std::string untilText;         // UTF-8; empty for none
    long untilPc;                  // -1 for none
    double seconds;                // emulated, from RUN
    std::size_t tapeBytes;
    bool machineCode;              // the tape's first file is code behind an EXEC loader
    bool fastTape;                 // CLOAD may be given the tape at once: it reads
                                   // all the tape holds
    long cartridge = -1;           // the address a cartridge image gives to call; -1 for a tape
    bool cartridgeRuns;            // its start-up ends in RUN
    std::vector<Expectation> expects;
    bool window;
    bool allowError;
    bool snapshot;
};

// Why a request cannot be run.
struct PlanRefusal {
    std::string why;   // empty where the plan was made
    bool tapeKeys;     // the keys the tape itself asks for are the cause,
                       // not the command line
};

// Makes the plan for request, or says why the machine cannot follow it.
PlanRefusal planRun(const RunRequest &request, RunPlan *plan);

#endif
