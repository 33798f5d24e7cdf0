/*
 * Turns a run request into the plan the MAME script follows, or into a refusal with its reason.
 * The mode, system and pages are settled first, then the keys are built, and only the finished key
 * strings are checked against the keyboard. The first failed check returns at once and leaves the
 * plan partly filled, so it is usable only when the refusal's text is empty.
 */
#include "machine/plan.h"

#include "model/charset.h"
#include "model/problem.h"
#include "model/tape.h"

#include <cstdio>

namespace {

PlanRefusal refuse(const std::string &why, bool tapeKeys = false)
{
    return {why, tapeKeys};
}

} // namespace

PlanRefusal planRun(const RunRequest &r, RunPlan *plan)
{
    *plan = RunPlan{};
    std::string why = machineSetup(r.mode, r.system, r.pages, &plan->setup);
    if (!why.empty())
        return refuse(why);
    if (!pagesFit(r.mode, r.pages))
        return refuse(pagesFault(r.mode, r.pages));
    // Machine code is built for the mode's usual text start; a pages answer that moves that start
    // is refused, while a BASIC-only tape may run with it.
    long moved = basicTextStart(r.mode, r.pages);
    if (r.machineCode && moved != textStart(r.mode)) {
        // The model's words for it, as p6check and p6auto say it.
        Problem p = problemOf(problemPagesShort);
        addNumber(&p, pv::given, r.pages);
        addNumber(&p, pv::mode, r.mode);
        addNumber(&p, pv::moved, static_cast<double>(moved));
        addNumber(&p, pv::built, static_cast<double>(textStart(r.mode)));
        int answers[4];
        // The first and last fitting answers go into the message; when none fits, both fall back
        // to 1 and the array is not read.
        int count = fittingPages(r.mode, static_cast<long>(textStart(r.mode)), answers);
        addNumber(&p, pv::answer, count > 0 ? answers[0] : 1);
        addNumber(&p, pv::most, count > 0 ? answers[count - 1] : 1);
        return refuse(describe(p, wordedAsWarning));
    }
    plan->cartridge = r.cartridge;
    plan->cartridgeRuns = r.cartridgeRuns;
    if (r.cartridge >= 0 && !r.run.empty())
        return refuse("--run is typed at Ok in place of RUN after CLOAD; a cartridge starts by itself "
                      "(give the keys to type with --keys)");
    plan->keys = r.cartridge >= 0 ? std::string() : r.keys;
    // The last command starts the program: its Return is typed, and the run
    // begins; a wait after it for Ok would take the run for a load.
    if (!plan->keys.empty() && plan->keys.back() == '\n')
        plan->keys.back() = '\r';
    if (!r.run.empty()) {
        // The last command is the one that starts the program.
        std::size_t load = plan->keys.rfind('\n');
        // With keys "CLOAD\nRUN\r" and run "GOTO 10", the cut after the last "\n" gives
        // "CLOAD\nGOTO 10\r". Without any "\n" the whole string is replaced.
        plan->keys = (load == std::string::npos ? std::string() : plan->keys.substr(0, load + 1)) + r.run + "\r";
    }
    plan->after = r.after;
    for (const std::string *keys : {&plan->keys, &plan->after}) {
        int c = untypeable(*keys);
        if (c != 0) {
            char text[200];
            std::snprintf(text, sizeof text,
                          c >= 0x20 && c < 0x7F ? "the keys hold '%c', which MAME's PC-6001 keyboard cannot type"
                                                : "the keys hold the byte 0x%02X, which MAME's PC-6001 keyboard cannot type",
                          c);
            return refuse(text, keys == &plan->keys);
        }
    }
    if (!r.untilText.empty() && !pc6001Codes(r.untilText, &plan->untilText))
        return refuse("the text to wait for holds a character the machine cannot show: " + r.untilText);
    plan->untilPc = r.untilPc;
    plan->seconds = r.seconds;
    // The limit grows with the tape: 8000 bytes give 30 + 120 = 150 seconds.
    plan->loadSeconds = 30 + 1.5 * static_cast<double>(r.tapeBytes) / 100;
    plan->expects = r.expects;
    plan->window = r.window;
    plan->allowError = r.allowError;
    plan->snapshot = r.snapshot;
    plan->fastTape = r.fastTape && r.cartridge < 0;
    return refuse("");
}
