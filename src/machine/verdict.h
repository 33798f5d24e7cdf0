// What a run in MAME comes to: the status a script can trust and the words
// that say it, from what the Lua script reported and what the plan asked.
#ifndef P6TAPE_MACHINE_VERDICT_H
#define P6TAPE_MACHINE_VERDICT_H

#include "machine/mame.h"

#include <string>
#include <vector>

struct RunVerdict {
    int status;             // 0 to 4, as p6run's table of statuses says
    std::string said;       // the status in words
    std::string stopped;    // why the run stopped, in words: "until ..."
    std::vector<bool> held; // each expectation
    bool started;           // the machine came to BASIC
    bool ran;               // and the program was started
};

RunVerdict judgeRun(const RunPlan &plan, const RunReport &report);

// Why a run that MAME did not finish failed, with what to do; empty when
// the script reported.
std::string runProblem(const MameRun &run, const std::string &mame, const std::string &system,
                       const std::string &rompath);

#endif
